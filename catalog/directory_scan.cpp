#include "catalog/directory_scan.h"

#include "engine/commands/commands.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/module_state.h"
#include "platform/screen.h"
#include "platform/search.h"

namespace catalog {
namespace {

const char* const kAllFiles = "/*.*";
constexpr std::size_t kPatternTail = 4;  // "/*.*"
constexpr std::size_t kNameWidth = 12;
constexpr int kDotsPerLine = 76;

void ShowProgress() {
  ScanState& state = Scan();
  ++state.DotCount;
  platform::WriteText(".");
  platform::Present();  // before a full line is wiped, so that its last dot is seen
  if (state.DotCount > kDotsPerLine - 1) {
    state.DotCount = 0;
    platform::GoToXY(1, 2);
    platform::ClearToEndOfLine();
  }
}

void StoreRecord(const std::string& name, const std::string& attr, const std::string& dir) {
  engine::Blank();
  engine::Replace("NOM", name);
  engine::Replace("ATTR", attr);
  engine::Replace("CHEMIN", dir);
  engine::Append();
}

}  // namespace

ScanState& Scan() {
  static platform::ModuleState<ScanState> state;
  return *state;
}

std::string AttributeText(uint8_t attribute) {
  switch (attribute) {
    case 1:
      return "Read";
    case 2:
      return "Hide";
    case 3:
      return "RHid";
    case 4:
      return "Syst";
    case 6:
      return "SHid";
    case 7:
      return "SRH ";
    case 32:
      return "ATTR";
    case 34:
      return "AHid";
    case 35:
      return "ARH ";
    default:
      break;
  }
  std::string letters;
  if (attribute & platform::attr::kArchive) letters += 'A';
  if (attribute & platform::attr::kSystem) letters += 'S';
  if (attribute & platform::attr::kReadOnly) letters += 'R';
  if (attribute & platform::attr::kHidden) letters += 'H';
  letters.resize(4, ' ');
  return letters;
}

std::string PaddedName(const std::string& name) {
  std::string padded = name;
  while (padded.size() < kNameWidth) {
    std::string::size_type dot = padded.find('.');
    if (dot != std::string::npos && dot < 8) {
      padded.insert(dot, 1, ' ');
    } else {
      padded.push_back(' ');
    }
  }
  return padded;
}

std::string DirectoryText(const std::string& pattern) {
  std::string dir = pattern.size() >= kPatternTail
                        ? pattern.substr(0, pattern.size() - kPatternTail)
                        : std::string();
  for (std::string::size_type i = 0; i < dir.size(); ++i) {
    bool starts = i == 0 || dir[i - 1] == '/';
    bool ends = i + 1 == dir.size() || dir[i + 1] == '/';
    if (dir[i] == '.' && starts && ends) {
      dir.erase(i, i + 1 < dir.size() ? 2 : 1);
      break;
    }
  }
  return dir;
}

void ScanTree(const std::string& root) {
  std::string start = root;
  if (start.empty() && platform::GetCurrentDir(start) != platform::dos::kOk) return;
  while (start.size() > 1 && start.back() == '/') start.pop_back();  // "/data/" walks as "/data"
  if (!start.empty() && start.back() == '/') start += '.';
  ScanDirectory(start + kAllFiles);
}

void ScanDirectory(const std::string& pattern) {
  platform::SearchRec rec;
  std::string dir = pattern.substr(0, pattern.size() - kPatternTail);
  for (int rc = platform::FindFirst(pattern, platform::attr::kAnyFile, rec); rc == 0;
       rc = platform::FindNext(rec)) {
    if (rec.Attr & platform::attr::kDirectory) {
      if (rec.Name == "." || rec.Name == "..") continue;
      ScanDirectory(dir + "/" + rec.Name + kAllFiles);
    } else if (rec.Attr & platform::attr::kVolumeLabel) {
      continue;
    } else {
      // The attribute of the entry itself, as the search delivered it.
      Scan().AttrText = AttributeText(rec.Attr);
      ShowProgress();
      StoreRecord(PaddedName(platform::Utf8ToCp437(rec.Name)), Scan().AttrText,
                  platform::Utf8ToCp437(DirectoryText(pattern)));
    }
  }
}

}  // namespace catalog
