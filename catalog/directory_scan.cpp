#include "catalog/directory_scan.h"

#include <algorithm>

#include "engine/commands/commands.h"
#include "platform/cp437.h"
#include "platform/dos_errors.h"
#include "platform/files.h"
#include "platform/module_state.h"
#include "platform/screen.h"
#include "platform/search.h"
#include "platform/walk.h"

namespace catalog {
namespace {

const char* const kAllFiles = "/*.*";
constexpr std::size_t kPatternTail = 4;  // "/*.*"
constexpr std::size_t kNameWidth = 12;
constexpr int kDotsPerLine = 76;
constexpr std::size_t kNamedUnreadable = 3;
// A character field holds at most 255 characters; a character of the path takes at most 4 bytes.
constexpr std::size_t kFieldChars = 255;
constexpr std::size_t kPathBytesOfFieldChars = 4 * (kFieldChars + 1) + 2;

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

// A directory that could not be read is counted, and the first few are named.
void NoteUnreadable(const std::string& dirPath) {
  ScanState& state = Scan();
  ++state.Unreadable;
  if (state.FirstUnreadable.size() < kNamedUnreadable) {
    state.FirstUnreadable.push_back(DirectoryText(dirPath + kAllFiles));
  }
}

// One record per file the walk meets, where the listing of its directory has it.
class Scanner : public platform::TreeVisitor {
 public:
  explicit Scanner(std::size_t rootLength) : rootLength_(rootLength) {}
  void File(platform::DirHandle, const std::string& dirPath,
            const platform::DirEntry& entry) override {
    // The attribute of the entry itself, as the listing delivered it.
    const std::string attr = AttributeText(entry.Attr);
    ShowProgress();
    // The directory's text is made once per directory, not once per file.
    if (!shownTextMade_) {
      shownText_ = CheminText(dirPath);
      shownTextMade_ = true;
    }
    StoreRecord(PaddedName(platform::Utf8ToCp437(entry.Name)), attr, shownText_);
  }
  void InDirectory(platform::DirHandle, const std::string&) override { shownTextMade_ = false; }
  void Unreadable(const std::string& path, int) override { NoteUnreadable(path); }

 private:
  // The CHEMIN text of a directory: what DirectoryText and the conversion make of its path, as
  // far as a field can hold it. Only the part of the path that gives those characters is
  // converted, so that the cost per directory does not grow with the depth of the tree. The cut
  // keeps the whole root and the byte after it, where the "." part that DirectoryText removes
  // can be (the walk's own names are never "."); a character cut in two, or a "." part at the
  // cut, lands past the characters kept.
  std::string CheminText(const std::string& dirPath) const {
    std::size_t keep = rootLength_ + kPathBytesOfFieldChars;
    std::string cut = dirPath.size() > keep ? dirPath.substr(0, keep) : dirPath;
    std::string text = platform::Utf8ToCp437(DirectoryText(cut + kAllFiles));
    if (text.size() > kFieldChars) text.resize(kFieldChars);
    return text;
  }

  std::size_t rootLength_;      // the length of the root's path text
  bool shownTextMade_ = false;  // shownText_ is the CHEMIN text of the walk's directory
  std::string shownText_;
};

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
  if (name.size() >= kNameWidth) return name;
  // Blanks go before the first dot while it stands before column 9, the rest at the end.
  constexpr std::size_t kDotColumn = 8;
  std::size_t room = kNameWidth - name.size();
  std::string::size_type dot = name.find('.');
  std::size_t before =
      dot != std::string::npos && dot < kDotColumn ? std::min(kDotColumn - dot, room) : 0;
  std::string padded;
  padded.reserve(kNameWidth);
  if (before == 0) {
    padded = name;
  } else {
    padded.append(name, 0, dot).append(before, ' ').append(name, dot, std::string::npos);
  }
  padded.resize(kNameWidth, ' ');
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
  std::string dir = pattern.substr(0, pattern.size() - kPatternTail);
  platform::DirHandle handle = 0;
  int rc = platform::OpenDirectory(dir, handle);
  if (rc == platform::dos::kOk) {
    Scanner scanner(dir.size());
    // What the walk could not read, it has reported to the scanner, which counts it.
    (void)platform::WalkTree(handle, dir, scanner);
    (void)platform::CloseDirectory(handle);  // a directory only read: nothing to lose
  } else if (rc != platform::dos::kFileNotFound && rc != platform::dos::kPathNotFound) {
    NoteUnreadable(dir);  // a root that does not exist is no failure: nothing to catalogue
  }
}

std::string UnreadableReport() {
  const ScanState& state = Scan();
  if (state.Unreadable == 0) return std::string();
  std::string report = std::to_string(state.Unreadable) +
                       (state.Unreadable == 1 ? " directory" : " directories") +
                       " could not be read: ";
  for (std::size_t i = 0; i < state.FirstUnreadable.size(); ++i) {
    if (i > 0) report += ", ";
    report += state.FirstUnreadable[i];
  }
  if (state.Unreadable > static_cast<int>(state.FirstUnreadable.size())) {
    report += " and " +
              std::to_string(state.Unreadable - static_cast<int>(state.FirstUnreadable.size())) +
              " more";
  }
  return report;
}

}  // namespace catalog
