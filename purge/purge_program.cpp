#include "purge/purge_program.h"

#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/owners.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/search.h"
#include "platform/walk.h"
#include "screen/toolkit/framed_window.h"
#include "screen/toolkit/palette.h"
#include "screen/toolkit/screen_texts.h"

namespace purge {
namespace {

constexpr uint8_t kLeft = 1, kTop = 1, kRight = 80, kBottom = 5;
constexpr int kRepeatedPasses = 3;

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// What the error's line adds about a read-only file that stopped the deletion: that no one's
// rerun gets past it, and who can make it writable.
std::string ReadOnlyNote(platform::DirHandle dir, const std::string& name) {
  std::string note =
      "it is read-only, and purge deletes no read-only file, whoever runs it (a rerun as its "
      "owner stops here too): ";
  platform::User owner;
  platform::User me = platform::RunningUser();
  if (platform::OwnerOf(dir, name, owner) != platform::dos::kOk || owner == me ||
      platform::MayChangeAnyFile(me)) {
    return note + "make it writable (chmod u+w), then run purge again";
  }
  std::string who = "uid " + std::to_string(owner.Uid);
  if (!owner.Name.empty()) who += ", " + owner.Name;
  return note + "its owner (" + who + ") or root can make it writable (chmod u+w), then run " +
         "purge again";
}

// Deletes what the walk meets: files and links where the listing has them, each subdirectory
// right after its own contents, and counts what it deleted. An entry that is already gone is
// passed over. Mount points are left, and so is every directory on the way down to one (it cannot
// be emptied).
class Purger : public platform::TreeVisitor {
 public:
  explicit Purger(PurgeResult& result) : result_(result) {}
  void File(platform::DirHandle dir, const std::string& dirPath,
            const platform::DirEntry& entry) override {
    // The listing's attributes decide, as they would if asked again: no second look at the entry.
    bool removed = false;
    int rc = platform::DeleteListedEntry(dir, entry, &removed);
    constexpr uint8_t kReadOnlyFile = platform::attr::kReadOnly | platform::attr::kArchive;
    if (rc == platform::dos::kAccessDenied && (entry.Attr & kReadOnlyFile) == kReadOnlyFile &&
        (entry.Attr & platform::attr::kDirectory) == 0) {
      Stop(rc, dirPath + "/" + entry.Name, ReadOnlyNote(dir, entry.Name));
    }
    CheckEntry(rc, dirPath, entry.Name);
    if (removed) ++result_.Files;
  }
  void DirectoryDone(platform::DirHandle parent, const std::string& parentPath,
                     const std::string& name) override {
    if (HoldsMountPoint(parentPath + "/" + name)) return;
    bool removed = false;
    int rc = platform::RemoveSubdirectory(parent, name, &removed);
    // Not empty: entries came into it while it was emptied (moved in, created). They are below
    // the target too, and are emptied in turn, a few times at most.
    for (int pass = 0; rc == platform::dos::kAccessDenied && pass < kRepeatedPasses; ++pass) {
      platform::DirHandle sub = 0;
      if (platform::OpenSubdirectory(parent, name, sub) != platform::dos::kOk) break;
      std::size_t mounts = result_.MountsLeft.size();
      EmptyInto(sub, parentPath + "/" + name, result_);
      CheckEntry(platform::CloseDirectory(sub), parentPath, name);
      if (result_.MountsLeft.size() != mounts) return;  // a mount came in: the directory stays
      rc = platform::RemoveSubdirectory(parent, name, &removed);
    }
    if (rc == platform::dos::kPathNotFound) {
      // A link or a file took the emptied directory's name: it goes like any other entry.
      rc = platform::DeleteEntry(parent, name, &removed);
      CheckEntry(rc, parentPath, name);
      if (removed) ++result_.Files;
      return;
    }
    CheckEntry(rc, parentPath, name);
    if (removed) ++result_.Directories;
  }
  void Unreadable(const std::string& path, int code) override {
    if (code != platform::dos::kOk) Stop(code, path);
  }
  void MountPoint(platform::DirHandle, const std::string& parentPath,
                  const std::string& name) override {
    std::string path = parentPath + "/" + name;
    // Said at once: the line stays even when a later failure ends the program.
    platform::ReportOnExit(path + ": left as it is: a mount point");
    result_.MountsLeft.push_back(std::move(path));
  }

  // Walks the tree below `dir` with a Purger that adds to `result`.
  static void EmptyInto(platform::DirHandle dir, const std::string& dirPath, PurgeResult& result) {
    Purger purger(result);
    platform::WalkOptions options;
    options.StopAtMounts = true;
    int rc = platform::WalkTree(dir, dirPath == "/" ? std::string() : dirPath, purger, options);
    if (rc != platform::dos::kOk) purger.Stop(rc, dirPath);
  }

 private:
  // Ends the program with a run-time error about an entry of a directory when a step on it
  // failed; its path text is only made when it is reported.
  void CheckEntry(int dosCode, const std::string& dirPath, const std::string& name) {
    if (dosCode != platform::dos::kOk) Stop(dosCode, dirPath + "/" + name);
  }
  // Says what was deleted so far, then ends the program with the run-time error `code` about
  // `subject`.
  [[noreturn]] void Stop(int code, const std::string& subject, const std::string& note = "") {
    platform::ReportOnExit(Summary(result_, true));
    platform::ErrorSubject about(subject, note);
    platform::RunError(code);
  }
  // Whether a mount point left so far lies below the directory `dirPath`. The walk reports every
  // mount point below a directory before that directory is done.
  bool HoldsMountPoint(const std::string& dirPath) const {
    for (const std::string& mount : result_.MountsLeft) {
      if (mount.size() > dirPath.size() && mount[dirPath.size()] == '/' &&
          mount.compare(0, dirPath.size(), dirPath) == 0) {
        return true;
      }
    }
    return false;
  }
  PurgeResult& result_;
};

}  // namespace

std::string Summary(const PurgeResult& result, bool stopped) {
  std::string text;
  if (result.Files != 0) text = Counted(result.Files, "file", "files");
  if (result.Directories != 0) {
    if (!text.empty()) text += " and ";
    text += Counted(result.Directories, "directory", "directories");
  }
  text = text.empty() ? "nothing deleted" : text + " deleted";
  if (stopped) text += " before it stopped";
  if (!result.MountsLeft.empty()) {
    text += "; " + Counted(result.MountsLeft.size(), "mount point", "mount points") + " left as " +
            (result.MountsLeft.size() == 1 ? "it is" : "they are");
  }
  return text;
}

PurgeResult PurgeDirectory(platform::DirHandle dir, const std::string& dirPath) {
  PurgeResult result;
  Purger::EmptyInto(dir, dirPath, result);
  return result;
}

platform::DirHandle OpenTarget(const std::string& target, std::string& real) {
  platform::DirHandle dir = 0;
  platform::RunErrorUnlessOk(platform::OpenDirectory(target, dir), target);
  platform::RunErrorUnlessOk(platform::DirectoryPath(dir, platform::ResolveName(target), real));
  bool root = false;
  platform::RunErrorUnlessOk(platform::IsRootDirectory(dir, root), target);
  if (root) {
    platform::ErrorSubject about(target);
    platform::RunErrorDetailed(platform::dos::kAccessDenied, "the root directory is never emptied");
  }
  return dir;
}

void ShowWarning(const std::string& dirText) {
  screen::OpenFramedWindow(kLeft, kTop, kRight, kBottom, screen::texts::kPurgeTitle,
                           screen::palette::kWarningBack, screen::palette::kWarningFore);
  platform::WriteText(screen::texts::kPurgeWarning);
  platform::WriteText("\r\n");
  // A directory's name is a value: a line feed or a bell in it shows as its glyph and moves
  // nothing, so the question stays on its row.
  platform::WriteGlyphs(platform::Utf8ToCp437(dirText));
  platform::WriteText("\r\n");
  platform::WriteText(screen::texts::kPurgeQuestion);
  platform::Present();
}

void RunPurge(const std::vector<std::string>& args) {
  std::string startDir;
  platform::RunErrorUnlessOk(platform::GetCurrentDir(startDir));
  platform::SetTextColor(screen::palette::kProgramFore);
  platform::SetTextBackground(screen::palette::kProgramBack);
  platform::ClearWindow();

  // The directory as the user named it, made absolute against the start directory.
  std::string target = platform::AbsolutePath(args.empty() ? startDir : args[0]);
  if (args.empty()) platform::RunErrorUnlessOk(platform::ChangeDir("/"));

  // The target is opened once, before the question: whatever is renamed or replaced from here on,
  // the directory emptied is this one, and the warning shows where it really is (links and the
  // case of its names resolved). A target that does not exist, or is the root directory, ends the
  // program here. While deleting, no directory of the tree is current.
  std::string real;
  platform::DirHandle dir = OpenTarget(target, real);
  ShowWarning(WithSlash(real));
  platform::RunErrorUnlessOk(platform::ChangeDir("/"));
  uint8_t answer = static_cast<uint8_t>(platform::ReadKey() & 0xFF);
  // The mount points left are named on standard error at the end; the run is a normal one.
  PurgeResult result;
  if (answer == 'o' || answer == 'O') result = PurgeDirectory(dir, real);
  platform::ReportOnExit(Summary(result, false));

  platform::RunErrorUnlessOk(platform::ChangeToDirectory(dir));
  platform::RunErrorUnlessOk(platform::CloseDirectory(dir));
  screen::CloseFramedWindow(kLeft, kTop, kRight, kBottom);
}

}  // namespace purge
