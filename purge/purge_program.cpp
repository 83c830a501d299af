#include "purge/purge_program.h"

#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/walk.h"
#include "screen/toolkit/framed_window.h"
#include "screen/toolkit/palette.h"
#include "screen/toolkit/screen_texts.h"

namespace purge {
namespace {

constexpr uint8_t kLeft = 1, kTop = 1, kRight = 80, kBottom = 5;
constexpr int kRepeatedPasses = 3;

// Ends the program with a run-time error about an entry of a directory when a step on it failed;
// its path text is only made when it is reported.
void CheckEntry(int dosCode, const std::string& dirPath, const std::string& name) {
  if (dosCode != platform::dos::kOk) platform::RunError(dosCode, dirPath + "/" + name);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

// Deletes what the walk meets: files and links where the listing has them, each subdirectory
// right after its own contents. An entry that is already gone counts as deleted. Mount points are
// left, and so is every directory on the way down to one (it cannot be emptied).
class Purger : public platform::TreeVisitor {
 public:
  explicit Purger(std::vector<std::string>& left) : left_(left) {}
  void File(platform::DirHandle dir, const std::string& dirPath,
            const platform::DirEntry& entry) override {
    // The listing's attributes decide, as they would if asked again: no second look at the entry.
    CheckEntry(platform::DeleteListedEntry(dir, entry), dirPath, entry.Name);
  }
  void DirectoryDone(platform::DirHandle parent, const std::string& parentPath,
                     const std::string& name) override {
    if (HoldsMountPoint(parentPath + "/" + name)) return;
    int rc = platform::RemoveSubdirectory(parent, name);
    // Not empty: entries came into it while it was emptied (moved in, created). They are below
    // the target too, and are emptied in turn, a few times at most.
    for (int pass = 0; rc == platform::dos::kAccessDenied && pass < kRepeatedPasses; ++pass) {
      platform::DirHandle sub = 0;
      if (platform::OpenSubdirectory(parent, name, sub) != platform::dos::kOk) break;
      std::vector<std::string> mounts = PurgeDirectory(sub, parentPath + "/" + name);
      CheckEntry(platform::CloseDirectory(sub), parentPath, name);
      if (!mounts.empty()) {
        left_.insert(left_.end(), mounts.begin(), mounts.end());
        return;  // a mount came in meanwhile: the directory stays with it
      }
      rc = platform::RemoveSubdirectory(parent, name);
    }
    // A link or a file took the emptied directory's name: it goes like any other entry.
    if (rc == platform::dos::kPathNotFound) rc = platform::DeleteEntry(parent, name);
    CheckEntry(rc, parentPath, name);
  }
  void Unreadable(const std::string& path, int code) override {
    platform::RunErrorUnlessOk(code, path);
  }
  void MountPoint(platform::DirHandle, const std::string& parentPath,
                  const std::string& name) override {
    std::string path = parentPath + "/" + name;
    // Said at once: the line stays even when a later failure ends the program.
    platform::ReportOnExit(path + ": left as it is: a mount point");
    left_.push_back(std::move(path));
  }

 private:
  // Whether a mount point left so far lies below the directory `dirPath`. The walk reports every
  // mount point below a directory before that directory is done.
  bool HoldsMountPoint(const std::string& dirPath) const {
    for (const std::string& mount : left_) {
      if (mount.size() > dirPath.size() && mount[dirPath.size()] == '/' &&
          mount.compare(0, dirPath.size(), dirPath) == 0) {
        return true;
      }
    }
    return false;
  }
  std::vector<std::string>& left_;
};

}  // namespace

std::vector<std::string> PurgeDirectory(platform::DirHandle dir, const std::string& dirPath) {
  std::vector<std::string> left;
  Purger purger(left);
  platform::WalkOptions options;
  options.StopAtMounts = true;
  platform::RunErrorUnlessOk(
      platform::WalkTree(dir, dirPath == "/" ? std::string() : dirPath, purger, options), dirPath);
  return left;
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
  platform::WriteText(platform::Utf8ToCp437(dirText));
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
  if (answer == 'o' || answer == 'O') (void)PurgeDirectory(dir, real);

  platform::RunErrorUnlessOk(platform::ChangeToDirectory(dir));
  platform::RunErrorUnlessOk(platform::CloseDirectory(dir));
  screen::CloseFramedWindow(kLeft, kTop, kRight, kBottom);
}

}  // namespace purge
