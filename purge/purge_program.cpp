#include "purge/purge_program.h"

#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/runtime.h"
#include "platform/screen.h"
#include "platform/search.h"
#include "screen/toolkit/framed_window.h"

namespace purge {
namespace {

constexpr uint8_t kLeft = 1, kTop = 1, kRight = 80, kBottom = 5;
const char* const kTitle = "Attention !!!";
const char* const kWarning = "Cette operation va effacer tous les fichiers et sous repertoires de";
const char* const kQuestion = "Continuer O/N ?";

void Check(int dosCode) {
  if (dosCode != platform::dos::kOk) platform::RunError(dosCode);
}

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

}  // namespace

void PurgeDirectory(const std::string& pattern) {
  std::string dir = pattern.substr(0, pattern.size() - 4);  // without "/*.*"
  platform::SearchRec rec;
  for (int rc = platform::FindFirst(pattern, platform::attr::kAnyFile, rec); rc == 0;
       rc = platform::FindNext(rec)) {
    if (rec.Attr & platform::attr::kDirectory) {
      if (rec.Name == "." || rec.Name == "..") continue;
      std::string sub = dir + "/" + rec.Name;
      PurgeDirectory(sub + "/*.*");
      Check(platform::RemoveDir(sub));
    } else if (rec.Attr & platform::attr::kVolumeLabel) {
      continue;
    } else {
      Check(platform::DeleteFile(dir + "/" + rec.Name));
    }
  }
}

void ShowWarning(const std::string& dirText) {
  screen::OpenFramedWindow(kLeft, kTop, kRight, kBottom, kTitle, 7, 4);
  platform::WriteText(kWarning);
  platform::WriteText("\r\n");
  platform::WriteText(platform::Utf8ToCp437(dirText));
  platform::WriteText("\r\n");
  platform::WriteText(kQuestion);
  platform::Present();
}

void RunPurge(const std::vector<std::string>& args) {
  std::string startDir;
  Check(platform::GetCurrentDir(startDir));
  platform::SetTextColor(15);
  platform::SetTextBackground(0);
  platform::ClearWindow();

  // The directory as the user named it, and the full path that every later step works on.
  std::string dirText = args.empty() ? startDir : args[0];
  std::string target = WithSlash(platform::AbsolutePath(dirText));
  dirText = WithSlash(dirText);
  if (args.empty()) Check(platform::ChangeDir("/"));

  ShowWarning(dirText);

  std::string targetDir = target.size() > 1 ? target.substr(0, target.size() - 1) : target;
  // Both changes come before the question is answered: a target that does not exist ends the
  // program here, before anything is deleted. While deleting, no directory of the tree is current.
  Check(platform::ChangeDir(targetDir));
  Check(platform::ChangeDir("/"));
  uint8_t answer = static_cast<uint8_t>(platform::ReadKey() & 0xFF);
  if (answer == 'o' || answer == 'O') PurgeDirectory(target + "*.*");

  if (targetDir.find('/') != std::string::npos) Check(platform::ChangeDir(targetDir));
  screen::CloseFramedWindow(kLeft, kTop, kRight, kBottom);
}

}  // namespace purge
