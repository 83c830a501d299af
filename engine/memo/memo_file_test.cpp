#include "engine/memo/memo_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/table/dbf_creator.h"
#include "platform/dos_errors.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "testsupport/child_process.h"
#include "testsupport/recording_errors.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::Child;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;
using Errors = testsupport::ErrorList;

constexpr uint8_t kV83 = 0x83;
constexpr uint8_t kV8B = 0x8B;

// A memo file whose Error records (code, info) and returns.
template <class Base>
class Recording : public testsupport::RecordingErrors<Base> {
 public:
  Recording(const std::string& table, uint8_t version)
      : testsupport::RecordingErrors<Base>(table, version, typename Base::DeferPresenceCheck{}) {
    this->CheckPresence();
  }
};

// File services, installed while the object lives, that count the lock requests reaching the
// file system. With `noLockService` every lock is answered 1, as by a file system without locks.
class CountedLocks final : public platform::FileSystemWrapper {
 public:
  explicit CountedLocks(bool noLockService = false)
      : FileSystemWrapper(platform::PosixFileSystem()), noLockService_(noLockService) {
    platform::InstallFileSystem(*this);
  }
  ~CountedLocks() override { platform::FileSystems().Reset(); }
  CountedLocks(const CountedLocks&) = delete;
  CountedLocks& operator=(const CountedLocks&) = delete;

  int Lock(platform::FileHandle handle, uint64_t offset, uint64_t length) override {
    ++Calls;
    if (noLockService_) return platform::dos::kInvalidFunction;
    return FileSystemWrapper::Lock(handle, offset, length);
  }
  int Calls = 0;

 private:
  bool noLockService_;
};
using Memo83 = Recording<MemoFile83>;
using Memo8B = Recording<MemoFile8B>;

struct Trapped {
  int code;
};

// A line as the tests compare it.
struct Line {
  int Ending;
  std::string Text;
  friend bool operator==(const Line&, const Line&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Line& l) {
    return os << "{" << l.Ending << ", \"" << l.Text << "\"}";
  }
};

// --- files and texts ---------------------------------------------------------------------------

Bytes Read(const std::string& path) {
  return testsupport::ReadBytes(path);
}

void Write(const std::string& path, const Bytes& bytes) {
  testsupport::WriteText(path, std::string(bytes.begin(), bytes.end()));
}

Bytes Str(const std::string& s) {
  return Bytes(s.begin(), s.end());
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Bytes U32(uint32_t v) {
  return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 24)};
}

uint32_t U32At(const Bytes& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

Bytes PadToBlock(Bytes b) {
  b.resize((b.size() + 511) / 512 * 512, 0);
  return b;
}

// A whole header block whose bytes 0 to 3 are `word` (next free block, or free list head).
Bytes HeaderBlock(uint32_t word) {
  Bytes b = U32(word);
  b.resize(512, 0);
  return b;
}

// A second-format memo start: FFh FFh, offset 8, `length`, then `text`, padded to whole blocks.
Bytes Memo8BBlocks(const std::string& text, uint32_t length) {
  return PadToBlock(Cat({{0xFF, 0xFF, 0x08, 0x00}, U32(length), Str(text)}));
}
Bytes Memo8BBlocks(const std::string& text) {
  return Memo8BBlocks(text, static_cast<uint32_t>(text.size() + 8));
}

// A free run's first block: link, length.
Bytes FreeRun(uint32_t link, uint32_t length) {
  Bytes b = Cat({U32(link), U32(length)});
  b.resize(512, 0);
  return b;
}

Bytes Slice(const Bytes& b, std::size_t from, std::size_t count) {
  return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + count));
}

Bytes BlockOf(const Bytes& file, int32_t block) {
  return Slice(file, block * 512u, 512);
}

std::vector<Line> LinesOf(MemoFile& memo) {
  std::vector<Line> lines;
  for (int i = 0; i < memo.Lines().Count(); ++i) {
    const TextLine* l = memo.Lines().ItemAt(i);
    lines.push_back({l->Ending, l->Text});
  }
  return lines;
}

std::vector<std::string> TextsOf(MemoFile& memo) {
  std::vector<std::string> texts;
  for (const Line& l : LinesOf(memo)) texts.push_back(l.Text);
  return texts;
}

void SetLines(MemoFile& memo, const std::vector<Line>& lines) {
  memo.ClearLines();
  for (const Line& l : lines) memo.Lines().AddLine(static_cast<uint8_t>(l.Ending), l.Text);
}

void SetHardLines(MemoFile& memo, const std::vector<std::string>& texts) {
  memo.ClearLines();
  for (const std::string& t : texts) memo.Lines().AddLine(kHardLineEnd, t);
}

// Hard-ended lines of up to 255 characters whose TextSize is exactly `size` (size >= 2).
std::vector<std::string> TextOfSize(int32_t size, char fill = 'x') {
  std::vector<std::string> lines;
  while (size > 0) {
    int32_t len = std::min<int32_t>(size - 2, 255);
    if (size - (len + 2) == 1) --len;  // never leave a single byte over
    lines.push_back(std::string(static_cast<std::size_t>(len), fill));
    size -= len + 2;
  }
  return lines;
}

// Memo text bytes: the characters a line may hold (no line end, no 1Ah, no 8Dh), with blanks and
// hyphens often enough to give word wrap something to do.
std::string RandomLine(std::mt19937& rng, std::size_t length) {
  static const std::string kCommon = "abcdefghij KLMNOP-qrstuvwxyz 0123456789 .,;:!?\"'()";
  std::string s;
  for (std::size_t i = 0; i < length; ++i) {
    auto r = static_cast<uint32_t>(rng() % 100);
    if (r < 85) {
      s.push_back(kCommon[rng() % kCommon.size()]);
    } else {
      uint8_t c = 0;
      do {
        c = static_cast<uint8_t>(rng());
      } while (c == 0x0D || c == 0x0A || c == 0x1A || c == 0x8D);
      s.push_back(static_cast<char>(c));
    }
  }
  return s;
}

std::size_t RandomLength(std::mt19937& rng) {
  switch (rng() % 6) {
    case 0:
      return 0;
    case 1:
      return 255;
    case 2:
      return 1 + rng() % 10;
    default:
      return rng() % 256;
  }
}

class MemoTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::FileServices().Reset();
    MemoWork().Reset();
    alarm(60);  // a hang fails the test instead of stopping the run
  }
  void TearDown() override {
    alarm(0);
    platform::Runtime().ErrorTrap = nullptr;
  }

  // A new table with a memo field: its 24-byte memo file in the format of `version`.
  std::string NewTable(uint8_t version, const std::string& name = "T") {
    std::string table = dir_ / name;
    if (version == kV8B) {
      DbfCreator creator(InitMemo8B, table);
      creator.AddField("NOTES", 'M', 10, 0);
      creator.Done();
    } else {
      DbfCreator creator(table);
      creator.AddField("NOTES", 'M', 10, 0);
      creator.Done();
    }
    return table;
  }
  std::string MemoPath(const std::string& name = "T") { return dir_ / (name + ".DBT"); }
  // A memo object of the format of `version` on the memo file of `table`; `errors`, when given,
  // is pointed at the list of the errors it records.
  static std::unique_ptr<MemoFile> MemoOf(const std::string& table, uint8_t version,
                                          Errors** errors = nullptr) {
    auto made = [&](auto memo) -> std::unique_ptr<MemoFile> {
      if (errors != nullptr) *errors = &memo->Errors;
      return memo;
    };
    if (version == kV83) return made(std::make_unique<Memo83>(table, version));
    return made(std::make_unique<Memo8B>(table, version));
  }

  TempDir dir_;
};

// --- construction and lines --------------------------------------------------------------------

TEST_F(MemoTest, ConstructionOpenAndClose) {
  std::string table = NewTable(kV8B);
  Memo8B memo(table, kV8B);
  EXPECT_TRUE(memo.Errors.empty());
  EXPECT_EQ(memo.MemoState(), MemoFileState::kClosed);
  EXPECT_EQ(memo.Version(), kV8B);
  EXPECT_EQ(memo.LineWidth(), 70);
  EXPECT_EQ(memo.Name(), table + ".DBT");
  EXPECT_TRUE(memo.Shared());
  EXPECT_EQ(memo.OpenMode(), kSharedReadWrite);
  EXPECT_FALSE(memo.IsOpen());
  memo.EnsureOpen();
  EXPECT_EQ(memo.MemoState(), MemoFileState::kOpen);
  EXPECT_TRUE(memo.IsOpen());
  EXPECT_EQ(memo.RecordSize(), 512);
  memo.EnsureOpen();  // already open: nothing happens
  EXPECT_EQ(memo.MemoState(), MemoFileState::kOpen);
  memo.StoreLine(-1, "text");
  memo.Close();
  EXPECT_EQ(memo.MemoState(), MemoFileState::kClosed);
  EXPECT_FALSE(memo.IsOpen());
  EXPECT_EQ(memo.LineCount(), 0);  // Close empties the lines
  memo.SetLineWidth(40);
  EXPECT_EQ(memo.LineWidth(), 40);
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, AMissingMemoFileIsReported) {
  Memo83 memo(dir_ / "NONE", kV83);
  EXPECT_EQ(memo.Errors, (Errors{{2, 6101}}));
  EXPECT_EQ(memo.MemoState(), MemoFileState::kMissing);
  EXPECT_EQ(memo.LineCount(), 0);  // the lines exist all the same
  // With the default Error the program ends with run-time error 2.
  platform::Runtime().ErrorTrap = [](int code) { throw Trapped{code}; };
  try {
    MemoFile8B plain(dir_ / "NONE", kV8B);
    ADD_FAILURE() << "no error";
  } catch (const Trapped& t) {
    EXPECT_EQ(t.code, 2);
  }
}

TEST_F(MemoTest, StoreLineGetLineAndLineCount) {
  Memo83 memo(NewTable(kV83), kV83);
  memo.StoreLine(-1, "b");
  memo.StoreLine(-1, "d");
  memo.StoreLine(0, "a");  // before line 0
  memo.StoreLine(2, "c");  // before line 2
  memo.StoreLine(4, "e");  // at the count: nothing
  memo.StoreLine(9, "f");  // beyond it: nothing
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(memo.LineCount(), 4);
  memo.Lines().AddLine(kSoftLineEnd, "soft");
  EXPECT_EQ(memo.GetLine(4), "soft");
  EXPECT_EQ(memo.LastEnding(), kSoftLineEnd);
  EXPECT_EQ(memo.GetLine(0), "a");
  EXPECT_EQ(memo.LastEnding(), kHardLineEnd);
  for (const Line& l : LinesOf(memo)) {
    if (l.Text != "soft") {
      EXPECT_EQ(l.Ending, kHardLineEnd);
    }
  }
  memo.ClearLines();
  EXPECT_EQ(memo.LineCount(), 0);
  memo.ClearLines();  // nothing to clear
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, GetLineOutOfRangeIsTheCollectionsError) {
  Memo83 memo(NewTable(kV83), kV83);
  memo.StoreLine(-1, "one");
  platform::Runtime().ErrorTrap = [](int code) { throw Trapped{code}; };
  for (int16_t index : {int16_t{1}, int16_t{-1}, int16_t{500}}) {
    try {
      memo.GetLine(index);
      ADD_FAILURE() << "no error for " << index;
    } catch (const Trapped& t) {
      EXPECT_EQ(t.code, 213);
    }
  }
  platform::Runtime().ErrorTrap = nullptr;
  EXPECT_EQ(memo.GetLine(0), "one");
}

// --- byte layouts ------------------------------------------------------------------------------

TEST_F(MemoTest, AThreeCharacterMemoInTheFirstFormat) {
  std::string table = NewTable(kV83);
  Bytes creatorHeader = Read(MemoPath());
  ASSERT_EQ(creatorHeader.size(), 24u);
  Memo83 memo(table, kV83);
  memo.EnsureOpen();
  SetHardLines(memo, {"abc"});
  EXPECT_EQ(memo.WriteMemo(0), 1);
  EXPECT_EQ(memo.MemoBlock(), 1);
  EXPECT_EQ(memo.BlockCount(), 1);
  memo.Close();
  Bytes file = Read(MemoPath());
  ASSERT_EQ(file.size(), 1024u);
  // Block 0: the next free block 2, the rest of the creator's header, then zeros.
  Bytes header = Cat({U32(2), Slice(creatorHeader, 4, 20)});
  header.resize(512, 0);
  EXPECT_EQ(BlockOf(file, 0), header);
  Bytes text = Str("abc\r\n\x1a\x1a");
  text.resize(512, 0);  // 505 zeros
  EXPECT_EQ(BlockOf(file, 1), text);
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, AThreeCharacterMemoInTheSecondFormat) {
  std::string table = NewTable(kV8B);
  Bytes creatorHeader = Read(MemoPath());
  Memo8B memo(table, kV8B);
  memo.EnsureOpen();
  SetHardLines(memo, {"abc"});
  EXPECT_EQ(memo.WriteMemo(0), 1);
  memo.Close();
  Bytes file = Read(MemoPath());
  ASSERT_EQ(file.size(), 1024u);
  Bytes header = Cat({U32(2), Slice(creatorHeader, 4, 20)});  // the free list ends at block 2
  header.resize(512, 0);
  EXPECT_EQ(BlockOf(file, 0), header);
  Bytes text = Cat({{0xFF, 0xFF, 0x08, 0x00, 0x0D, 0x00, 0x00, 0x00}, Str("abc\r\n")});
  text.resize(512, 0);  // 499 zeros
  EXPECT_EQ(BlockOf(file, 1), text);
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, SoftLineEndsAreWrittenAs8Dh) {
  Memo83 memo(NewTable(kV83), kV83);
  memo.EnsureOpen();
  SetLines(memo, {{kSoftLineEnd, "one "}, {kHardLineEnd, "two"}, {0, "odd"}});
  memo.WriteMemo(0);
  Bytes file = Read(MemoPath());
  EXPECT_EQ(Slice(file, 512, 18), Str("one \x8d\ntwo\r\nodd\r\n\x1a\x1a"));
}

struct SizeCase {
  uint8_t Version;
  int32_t TextSize;
  int32_t Blocks;
};

TEST_F(MemoTest, BlocksTakenByTextSize) {
  const SizeCase cases[] = {
      {kV83, 2, 1},    {kV83, 509, 1},  {kV83, 510, 1},  {kV83, 511, 1},   {kV83, 512, 2},
      {kV83, 1022, 2}, {kV83, 1024, 3}, {kV8B, 2, 1},    {kV8B, 503, 1},   {kV8B, 504, 2},
      {kV8B, 505, 2},  {kV8B, 1015, 2}, {kV8B, 1016, 3}, {kV8B, 5000, 10},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << int(c.Version) << std::dec << " size " << c.TextSize);
    std::string name = "S" + std::to_string(c.Version) + "_" + std::to_string(c.TextSize);
    std::string table = NewTable(c.Version, name);
    std::vector<std::string> text = TextOfSize(c.TextSize);
    Bytes file;
    if (c.Version == kV83) {
      Memo83 memo(table, c.Version);
      memo.EnsureOpen();
      SetHardLines(memo, text);
      ASSERT_EQ(memo.Lines().TextSize(), c.TextSize);
      EXPECT_EQ(memo.WriteMemo(0), 1);
      EXPECT_EQ(memo.BlockCount(), c.Blocks);
      EXPECT_EQ(memo.CountBlocks(1), c.Blocks);
      memo.SetLineWidth(255);
      memo.ReadMemo(1);
      EXPECT_EQ(TextsOf(memo), text);
      EXPECT_EQ(memo.BlockCount(), c.Blocks);
      EXPECT_TRUE(memo.Errors.empty());
    } else {
      Memo8B memo(table, c.Version);
      memo.EnsureOpen();
      SetHardLines(memo, text);
      EXPECT_EQ(memo.WriteMemo(0), 1);
      EXPECT_EQ(memo.BlockCount(), c.Blocks);
      EXPECT_EQ(memo.CountBlocks(1), c.Blocks);
      memo.SetLineWidth(255);
      memo.ReadMemo(1);
      EXPECT_EQ(TextsOf(memo), text);
      EXPECT_TRUE(memo.Errors.empty());
    }
    file = Read(MemoPath(name));
    ASSERT_EQ(file.size(), 512u * (1 + c.Blocks));
    EXPECT_EQ(U32At(file, 0), static_cast<uint32_t>(1 + c.Blocks));  // in both formats
    std::size_t textEnd = 512 + c.TextSize + (c.Version == kV8B ? 8 : 0);
    if (c.Version == kV83) {
      // 1Ah 1Ah after the text, the second one only when it falls inside the block
      EXPECT_EQ(file[textEnd], 0x1A);
      if ((textEnd + 1) % 512 != 0) {
        EXPECT_EQ(file[textEnd + 1], 0x1A);
      }
      textEnd += 2;
    }
    if (textEnd < file.size()) {
      EXPECT_TRUE(std::all_of(file.begin() + static_cast<long>(textEnd), file.end(),
                              [](uint8_t b) { return b == 0; }));
    }
  }
}

// The second format's blocks are as long as the header's bytes 20-21 say (0: 512): memos are
// placed, counted, read, freed and reused in blocks of that size.
struct BlockSizeCase {
  uint16_t HeaderSize;  // bytes 20-21 as the file holds them
  int32_t BlockSize;    // the block size read from them
  int32_t TextSize;
  int32_t Blocks;  // (TextSize + 8) div BlockSize + 1
};

TEST_F(MemoTest, TheSecondFormatHasTheBlockSizeOfItsHeader) {
  const BlockSizeCase cases[] = {
      {0, 512, 503, 1},         {512, 512, 504, 2},       {1024, 1024, 1015, 1},
      {1024, 1024, 1016, 2},    {1024, 1024, 5000, 5},    {1536, 1536, 3063, 2},
      {2048, 2048, 5000, 3},    {16384, 16384, 40000, 3}, {32768, 32768, 32759, 1},
      {32768, 32768, 32760, 2},
  };
  for (const BlockSizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "block size " << c.HeaderSize << " text " << c.TextSize);
    std::string name = "B" + std::to_string(c.HeaderSize) + "_" + std::to_string(c.TextSize);
    std::string table = NewTable(kV8B, name);
    Bytes header = Read(MemoPath(name));
    header[20] = static_cast<uint8_t>(c.HeaderSize);
    header[21] = static_cast<uint8_t>(c.HeaderSize >> 8);
    Write(MemoPath(name), header);
    const auto bs = static_cast<std::size_t>(c.BlockSize);
    std::vector<std::string> text = TextOfSize(c.TextSize, 'p');
    std::vector<std::string> other = TextOfSize(10, 'q');
    {
      Memo8B memo(table, kV8B);
      memo.EnsureOpen();
      EXPECT_EQ(memo.BlockSize(), c.BlockSize);
      SetHardLines(memo, text);
      ASSERT_EQ(memo.WriteMemo(0), 1);
      EXPECT_EQ(memo.BlockCount(), c.Blocks);
      EXPECT_EQ(memo.CountBlocks(1), c.Blocks);
      SetHardLines(memo, other);
      EXPECT_EQ(memo.WriteMemo(0), 1 + c.Blocks);  // behind the first
      memo.SetLineWidth(255);
      memo.ReadMemo(1);
      EXPECT_EQ(TextsOf(memo), text);
      memo.ReadMemo(1 + c.Blocks);
      EXPECT_EQ(TextsOf(memo), other);
      EXPECT_TRUE(memo.Errors.empty());
    }
    Bytes file = Read(MemoPath(name));
    ASSERT_EQ(file.size(), bs * static_cast<std::size_t>(2 + c.Blocks));
    EXPECT_EQ(Slice(file, 20, 2), Slice(header, 20, 2)) << "the block size stays as it was";
    EXPECT_EQ(U32At(file, 0), static_cast<uint32_t>(2 + c.Blocks));  // the list ends at the end
    EXPECT_EQ(Slice(file, bs, 8),
              Cat({{0xFF, 0xFF, 0x08, 0x00}, U32(static_cast<uint32_t>(c.TextSize + 8))}));
    EXPECT_EQ(Slice(file, bs * static_cast<std::size_t>(1 + c.Blocks), 8),
              Cat({{0xFF, 0xFF, 0x08, 0x00}, U32(10 + 8)}));
    {
      // Freed, the first memo's run is the list's head and the next memo that fits takes it.
      Memo8B memo(table, kV8B);
      memo.EnsureOpen();
      memo.FreeBlocks(1);
      SetHardLines(memo, other);
      EXPECT_EQ(memo.WriteMemo(0), 1);
      EXPECT_TRUE(memo.Errors.empty());
    }
    file = Read(MemoPath(name));
    EXPECT_EQ(file.size(), bs * static_cast<std::size_t>(2 + c.Blocks)) << "no block added";
    if (c.Blocks > 1) {  // the rest of the run stays free, as a run of its own
      EXPECT_EQ(U32At(file, 0), 2u);
      EXPECT_EQ(U32At(file, bs * 2 + 4), static_cast<uint32_t>(c.Blocks - 1));
    }
  }
}

// A block size that no writer gives is damage: the file is not opened, nothing is read or
// written, and the error says which size it found.
struct Memo8BWithNotes : Memo8B {
  using Memo8B::Memo8B;
  using MemoFile::ErrorNote;
};

TEST_F(MemoTest, ABlockSizeOutOfRangeIsADamagedMemoFile) {
  for (int size : {1, 2, 8, 64, 100, 511, 513, 1000, 33280, 40000, 65535}) {
    SCOPED_TRACE(size);
    std::string name = "Z" + std::to_string(size);
    std::string table = NewTable(kV8B, name);
    Bytes file = Read(MemoPath(name));
    file[20] = static_cast<uint8_t>(size);
    file[21] = static_cast<uint8_t>(size >> 8);
    file.resize(2048, 0);
    file[512] = file[513] = 0xFF;
    file[514] = 8;
    Write(MemoPath(name), file);
    Memo8BWithNotes memo(table, kV8B);
    memo.EnsureOpen();
    EXPECT_EQ(memo.Errors, (Errors{{1005, 6105}}));
    EXPECT_NE(memo.MemoState(), MemoFileState::kOpen);
    EXPECT_NE(memo.ErrorNote(1005, 6105).find("block size of " + std::to_string(size)),
              std::string::npos)
        << memo.ErrorNote(1005, 6105);
    EXPECT_EQ(Read(MemoPath(name)), file);
  }
}

// --- reading: line ends and word wrap ----------------------------------------------------------

struct ReadCase {
  const char* Name;
  std::string Text;  // the memo text as stored (without the first format's 1Ah 1Ah)
  std::vector<Line> Lines;
};

std::string Repeat(const std::string& s, int times) {
  std::string r;
  for (int i = 0; i < times; ++i) r += s;
  return r;
}

TEST_F(MemoTest, ReadingTurnsLineEndsIntoLinesAndWrapsAt70) {
  const std::string word100(100, 'w');
  const std::string words = Repeat("abcdefghi ", 10);  // 100 characters, a blank every 10th
  const std::string hyphens = Repeat("abcdefghi-", 10);
  const std::string blank71 = std::string(70, 'y') + " tail";  // the 71st character is a blank
  const std::string lastBlank = "start " + std::string(70, 'z');
  const ReadCase cases[] = {
      {"hard ends", "one\r\ntwo\r\n", {{13, "one"}, {13, "two"}}},
      {"no line end at the end", "one\r\ntwo", {{13, "one"}, {13, "two"}}},
      {"empty lines", "\r\n\r\nx\r\n\r\n", {{13, ""}, {13, ""}, {13, "x"}, {13, ""}}},
      {"soft end joins with a blank", "word\x8d\nnext\r\n", {{13, "word next"}}},
      {"no blank after a hyphen", "well-\x8d\nknown\r\n", {{13, "well-known"}}},
      {"no second blank", "word \x8d\nnext\r\n", {{13, "word next"}}},
      {"soft end after an empty line", "\x8d\nnext\r\n", {{13, "next"}}},
      {"soft end at the end", "last\x8d\n", {{13, "last "}}},
      {"line feeds are ignored", "a\nb\r\n", {{13, "ab"}}},
      {"100 characters with blanks",
       words + "\r\n",
       {{141, words.substr(0, 70)}, {13, words.substr(70)}}},
      {"100 characters with hyphens",
       hyphens + "\r\n",
       {{141, hyphens.substr(0, 70)}, {13, hyphens.substr(70)}}},
      {"a word of 100 characters",
       word100 + "\r\n",
       {{141, std::string(70, 'w')}, {13, std::string(30, 'w')}}},
      {"a blank as the 71st character stays with the first part",
       blank71 + "\r\n",
       {{141, std::string(70, 'y') + " "}, {13, "tail"}}},
      {"the last blank is the break",
       lastBlank + "\r\n",
       {{141, "start "}, {13, std::string(70, 'z')}}},
      {"soft-broken lines are wrapped afresh",
       std::string(50, 'a') + "\x8d\n" + std::string(50, 'b') + "\x8d\n" + "c\r\n",
       {{141, std::string(50, 'a') + " "}, {13, std::string(50, 'b') + " c"}}},
      {"exactly 70 characters", std::string(70, 'e') + "\r\n", {{13, std::string(70, 'e')}}},
  };
  for (uint8_t version : {kV83, kV8B}) {
    for (const ReadCase& c : cases) {
      SCOPED_TRACE(testing::Message() << std::hex << int(version) << ": " << c.Name);
      Bytes file = version == kV83 ? Cat({HeaderBlock(3), PadToBlock(Str(c.Text + "\x1a\x1a"))})
                                   : Cat({HeaderBlock(3), Memo8BBlocks(c.Text)});
      Write(MemoPath(), file);
      std::unique_ptr<MemoFile> memo = MemoOf(dir_ / "T", version);
      memo->EnsureOpen();
      memo->ReadMemo(1);
      EXPECT_EQ(LinesOf(*memo), c.Lines);
      EXPECT_EQ(memo->MemoBlock(), 1);
    }
  }
}

TEST_F(MemoTest, TheLineWidthIsTheWrapWidth) {
  Write(MemoPath(), Cat({HeaderBlock(2), PadToBlock(Str("aaaa bbbb cccc dddd\r\n\x1a\x1a"))}));
  Memo83 memo(dir_ / "T", kV83);
  memo.EnsureOpen();
  memo.SetLineWidth(10);
  memo.ReadMemo(1);
  EXPECT_EQ(LinesOf(memo), (std::vector<Line>{{141, "aaaa bbbb "}, {13, "cccc dddd"}}));
  memo.SetLineWidth(1);
  memo.ReadMemo(1);
  EXPECT_EQ(memo.GetLine(0), "a");
  // Widths outside 1 to 255 wrap at the nearest of them; no line grows past 256 characters.
  Write(MemoPath("W"), Cat({HeaderBlock(2), PadToBlock(Str(std::string(600, 'q') + "\x1a"))}));
  Memo83 wide(dir_ / "W", kV83);
  wide.EnsureOpen();
  for (int16_t width : {int16_t{0}, int16_t{-1}, int16_t{300}, int16_t{255}}) {
    wide.SetLineWidth(width);
    wide.ReadMemo(1);
    std::size_t expected = width == 0 ? 1 : 255;
    EXPECT_EQ(wide.GetLine(0).size(), expected) << width;
    for (const Line& l : LinesOf(wide)) EXPECT_LE(l.Text.size(), 255u);
  }
  memo.ReadMemo(0);  // no memo
  EXPECT_EQ(memo.LineCount(), 0);
  EXPECT_EQ(memo.MemoBlock(), 0);
  memo.ReadMemo(-3);
  EXPECT_EQ(memo.LineCount(), 0);
  EXPECT_TRUE(memo.Errors.empty());
  EXPECT_TRUE(wide.Errors.empty());
}

TEST_F(MemoTest, ReadingCountsTheBlocksOfTheMemo) {
  std::string text(1000, 'k');  // 1000 + 2 bytes: two blocks in both formats
  Write(MemoPath(), Cat({HeaderBlock(3), PadToBlock(Str(text + "\r\n\x1a\x1a"))}));
  Memo83 memo(dir_ / "T", kV83);
  memo.EnsureOpen();
  memo.ReadMemo(1);
  EXPECT_EQ(memo.BlockCount(), 2);
  EXPECT_EQ(memo.LineCount(), 15);  // 14 lines of 70 and one of 20
}

// --- round trips -------------------------------------------------------------------------------

// Hard-ended lines of 0 to 255 characters come back exactly when the line width is 255.
TEST_F(MemoTest, HardEndedTextsRoundTripExactly) {
  for (uint8_t version : {kV83, kV8B}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(version));
    std::string name = version == kV83 ? "R83" : "R8B";
    std::unique_ptr<MemoFile> memo = MemoOf(NewTable(version, name), version);
    memo->EnsureOpen();
    memo->SetLineWidth(255);
    std::mt19937 rng(version);
    std::vector<std::pair<int32_t, std::vector<std::string>>> written;
    for (int i = 0; i < 120; ++i) {
      std::vector<std::string> text;
      int lines = 1 + static_cast<int>(rng() % 25);
      for (int k = 0; k < lines; ++k) text.push_back(RandomLine(rng, RandomLength(rng)));
      SetHardLines(*memo, text);
      int32_t block = 0;
      if (!written.empty() && rng() % 3 == 0) {  // rewrite an earlier memo
        std::size_t k = rng() % written.size();
        block = memo->WriteMemo(written[k].first);
        written[k] = {block, text};
      } else {
        block = memo->WriteMemo(0);
        written.push_back({block, text});
      }
      ASSERT_GT(block, 0);
      memo->ReadMemo(block);
      ASSERT_EQ(TextsOf(*memo), text) << "memo " << i;
    }
    for (const auto& [block, text] : written) {
      memo->ReadMemo(block);
      EXPECT_EQ(TextsOf(*memo), text) << "block " << block;
      for (const Line& l : LinesOf(*memo)) EXPECT_EQ(l.Ending, kHardLineEnd);
    }
  }
}

// What reading gives for written lines: the paragraphs (soft-ended lines joined, a blank between
// them unless the text so far ends with a blank or a hyphen), each cut into lines of at most the
// line width without losing a character.
std::vector<std::string> Paragraphs(const std::vector<Line>& lines, bool& lastIsOpen) {
  std::vector<std::string> paragraphs;
  std::string current;
  lastIsOpen = false;
  for (const Line& l : lines) {
    current += l.Text;
    if (l.Ending == kSoftLineEnd) {
      if (!current.empty() && current.back() != ' ' && current.back() != '-') current += ' ';
      continue;
    }
    paragraphs.push_back(current);
    current.clear();
  }
  if (!current.empty()) {
    paragraphs.push_back(current);
    lastIsOpen = true;
  }
  return paragraphs;
}

bool IsBreak(char c) {
  return c == ' ' || c == '-';
}

// Checks that `read` is `written` wrapped at `width`: grouped by hard ends, each group is one
// paragraph, and every cut is where the wrap rule puts it.
void ExpectWrapped(const std::vector<Line>& written, const std::vector<Line>& read,
                   std::size_t width) {
  bool lastIsOpen = false;
  std::vector<std::string> paragraphs = Paragraphs(written, lastIsOpen);
  std::size_t p = 0;
  std::size_t i = 0;
  while (i < read.size()) {
    ASSERT_LT(p, paragraphs.size()) << "more lines than paragraphs";
    std::string joined;
    std::size_t first = i;
    while (i < read.size() && read[i].Ending == kSoftLineEnd) joined += read[i++].Text;
    if (i < read.size()) joined += read[i++].Text;
    EXPECT_EQ(joined, paragraphs[p]) << "paragraph " << p;
    for (std::size_t k = first; k < i; ++k) {
      const std::string& t = read[k].Text;
      if (read[k].Ending == kHardLineEnd) {
        EXPECT_LE(t.size(), width);
        continue;
      }
      ASSERT_FALSE(t.empty());
      const std::string next = k + 1 < read.size() ? read[k + 1].Text : "";
      if (IsBreak(t.back())) {
        // cut after the last break of the width + 1 characters that made the line too long
        ASSERT_LE(t.size(), width + 1);
        std::size_t looked = width + 1 - t.size();
        ASSERT_LE(looked, next.size());
        EXPECT_EQ(std::count_if(next.begin(), next.begin() + static_cast<long>(looked), IsBreak),
                  0);
      } else {
        EXPECT_EQ(t.size(), width);  // no break at all: cut after the width
        EXPECT_EQ(std::count_if(t.begin(), t.end(), IsBreak), 0);
        ASSERT_FALSE(next.empty());
        EXPECT_FALSE(IsBreak(next[0]));
      }
    }
    ++p;
  }
  EXPECT_EQ(p, paragraphs.size());
}

TEST_F(MemoTest, TextsWithSoftAndHardEndsReadBackRewrapped) {
  for (uint8_t version : {kV83, kV8B}) {
    SCOPED_TRACE(testing::Message() << std::hex << int(version));
    std::string name = version == kV83 ? "W83" : "W8B";
    std::unique_ptr<MemoFile> memo = MemoOf(NewTable(version, name), version);
    memo->EnsureOpen();
    std::mt19937 rng(1000 + version);
    for (int i = 0; i < 150; ++i) {
      std::vector<Line> text;
      int lines = 1 + static_cast<int>(rng() % 30);
      for (int k = 0; k < lines; ++k) {
        int ending = rng() % 2 == 0 ? kSoftLineEnd : kHardLineEnd;
        text.push_back({ending, RandomLine(rng, RandomLength(rng))});
      }
      SetLines(*memo, text);
      int32_t block = memo->WriteMemo(0);
      ASSERT_GT(block, 0);
      memo->ReadMemo(block);
      SCOPED_TRACE(i);
      ExpectWrapped(text, LinesOf(*memo), 70);
    }
  }
}

TEST_F(MemoTest, AnEmptyLineListWritesNothing) {
  for (uint8_t version : {kV83, kV8B}) {
    std::string name = version == kV83 ? "E83" : "E8B";
    std::unique_ptr<MemoFile> memo = MemoOf(NewTable(version, name), version);
    memo->EnsureOpen();
    EXPECT_EQ(memo->WriteMemo(0), 0);
    EXPECT_EQ(Read(MemoPath(name)).size(), 24u);
    SetHardLines(*memo, {"keep"});
    int32_t block = memo->WriteMemo(0);
    Bytes before = Read(MemoPath(name));
    memo->ClearLines();
    EXPECT_EQ(memo->WriteMemo(block), 0);  // nothing written, the old memo is not freed
    EXPECT_EQ(Read(MemoPath(name)), before);
    memo->ReadMemo(block);
    EXPECT_EQ(TextsOf(*memo), (std::vector<std::string>{"keep"}));
  }
}

// --- block reuse -------------------------------------------------------------------------------

TEST_F(MemoTest, TheFirstFormatRewritesInPlaceOrMovesToTheEnd) {
  Memo83 memo(NewTable(kV83), kV83);
  memo.EnsureOpen();
  SetHardLines(memo, TextOfSize(600, 'a'));  // two blocks
  ASSERT_EQ(memo.WriteMemo(0), 1);
  SetHardLines(memo, {"x"});
  ASSERT_EQ(memo.WriteMemo(0), 3);
  EXPECT_EQ(U32At(Read(MemoPath()), 0), 4u);

  SetHardLines(memo, {"short"});  // fewer blocks: in place
  EXPECT_EQ(memo.WriteMemo(1), 1);
  EXPECT_EQ(memo.CountBlocks(1), 1);
  SetHardLines(memo, TextOfSize(1000, 'b'));  // two blocks again: the first block now holds the
  EXPECT_EQ(memo.WriteMemo(1), 3 + 1);        // end of the text, so it no longer fits
  Bytes file = Read(MemoPath());
  EXPECT_EQ(U32At(file, 0), 6u);
  EXPECT_EQ(Slice(file, 512, 8), Str("short\r\n\x1a"));  // the old blocks stay as they were

  SetHardLines(memo, TextOfSize(1000, 'c'));  // as many blocks as before: in place
  EXPECT_EQ(memo.WriteMemo(4), 4);
  SetHardLines(memo, TextOfSize(1100, 'd'));  // more: to the end of the file
  EXPECT_EQ(memo.WriteMemo(4), 6);
  EXPECT_EQ(U32At(Read(MemoPath()), 0), 9u);
  SetHardLines(memo, {"new"});  // the blocks left behind are not reused
  EXPECT_EQ(memo.WriteMemo(0), 9);
  memo.SetLineWidth(255);
  memo.ReadMemo(6);
  EXPECT_EQ(TextsOf(memo), TextOfSize(1100, 'd'));
  memo.ReadMemo(3);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"x"}));
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, TheSecondFormatRewritesIntoNewBlocksThenFreesTheOldAndReusesFirstFit) {
  Memo8B memo(NewTable(kV8B), kV8B);
  memo.EnsureOpen();
  memo.SetLineWidth(255);
  SetHardLines(memo, TextOfSize(600, 'a'));  // two blocks
  ASSERT_EQ(memo.WriteMemo(0), 1);
  SetHardLines(memo, {"bee"});
  ASSERT_EQ(memo.WriteMemo(0), 3);
  EXPECT_EQ(U32At(Read(MemoPath()), 0), 4u);

  // The same block count, yet never over the memo it replaces: that one stays whole until the
  // new one is written, then heads the free list.
  SetHardLines(memo, TextOfSize(700, 'A'));
  EXPECT_EQ(memo.WriteMemo(1), 4);
  Bytes file = Read(MemoPath());
  EXPECT_EQ(file.size(), 6u * 512);
  EXPECT_EQ(U32At(file, 0), 1u);
  EXPECT_EQ(U32At(file, 4), 0u);  // bytes 4 to 7 of block 0 are 0 after a free
  EXPECT_EQ(Slice(file, 512, 8), Cat({U32(6), U32(2)}));
  // The freed block's bytes 8 to 511 are a copy of block 0's.
  EXPECT_EQ(Slice(file, 512 + 8, 504), Slice(file, 8, 504));

  SetHardLines(memo, {"short"});  // one block: the first of the head run; its rest stays free
  EXPECT_EQ(memo.WriteMemo(4), 1);
  file = Read(MemoPath());
  EXPECT_EQ(U32At(file, 0), 4u);  // the run of the memo replaced, then the rest of the first
  EXPECT_EQ(Slice(file, 4 * 512, 8), Cat({U32(2), U32(2)}));
  EXPECT_EQ(Slice(file, 2 * 512, 8), Cat({U32(6), U32(1)}));

  SetHardLines(memo, {"fits"});  // a new one-block memo takes the head run's first block
  EXPECT_EQ(memo.WriteMemo(0), 4);
  file = Read(MemoPath());
  EXPECT_EQ(U32At(file, 0), 5u);
  EXPECT_EQ(Slice(file, 5 * 512, 8), Cat({U32(2), U32(1)}));

  std::map<int32_t, std::vector<std::string>> expected = {
      {1, {"short"}}, {3, {"bee"}}, {4, {"fits"}}};
  for (const auto& [block, text] : expected) {
    memo.ReadMemo(block);
    EXPECT_EQ(TextsOf(memo), text) << block;
  }
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, FirstFitSkipsRunsThatAreTooShort) {
  // Free list: block 1 (1 block) -> block 3 (3 blocks) -> 6, the end of the file.
  Write(MemoPath(), Cat({HeaderBlock(1), FreeRun(3, 1), Memo8BBlocks("live"), FreeRun(6, 3),
                         HeaderBlock(0), HeaderBlock(0)}));
  Memo8B memo(dir_ / "T", kV8B);
  memo.EnsureOpen();
  SetHardLines(memo, TextOfSize(600));  // two blocks: taken from the run at 3, one left at 5
  EXPECT_EQ(memo.WriteMemo(0), 3);
  Bytes file = Read(MemoPath());
  EXPECT_EQ(U32At(file, 0), 1u);
  EXPECT_EQ(Slice(file, 512, 8), Cat({U32(5), U32(1)}));
  EXPECT_EQ(Slice(file, 5 * 512, 8), Cat({U32(6), U32(1)}));
  SetHardLines(memo, TextOfSize(1100));  // three blocks: nothing fits, from the end of the file
  EXPECT_EQ(memo.WriteMemo(0), 6);
  file = Read(MemoPath());
  EXPECT_EQ(file.size(), 9u * 512);
  EXPECT_EQ(Slice(file, 5 * 512, 8), Cat({U32(9), U32(1)}));
  memo.ReadMemo(2);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"live"}));
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, CountBlocks) {
  Write(MemoPath(),
        Cat({HeaderBlock(9), Memo8BBlocks("one"), Memo8BBlocks(std::string(600, 'x')),
             FreeRun(9, 1), Memo8BBlocks("huge", 0x7FFFF000u), Memo8BBlocks("small", 3)}));
  Memo8B memo(dir_ / "T", kV8B);
  memo.EnsureOpen();
  EXPECT_EQ(memo.CountBlocks(1), 1);
  EXPECT_EQ(memo.CountBlocks(2), 2);
  EXPECT_EQ(memo.CountBlocks(3), 0);  // the second block of a memo
  EXPECT_EQ(memo.CountBlocks(4), 0);  // a free run
  EXPECT_EQ(memo.CountBlocks(5), 0);  // a length beyond the end of the file
  EXPECT_EQ(memo.CountBlocks(6), 1);  // a length below 8
  EXPECT_EQ(memo.CountBlocks(7), 0);  // beyond the end
  EXPECT_EQ(memo.CountBlocks(0), 0);
  EXPECT_TRUE(memo.Errors.empty());

  Write(MemoPath("F"), Cat({HeaderBlock(6), PadToBlock(Str("a\r\n\x1a\x1a")), Bytes(512, 'b'),
                            Bytes(512, 'c'), PadToBlock(Str("d\x1a\x1a")), Bytes(100, 'e')}));
  Memo83 first(dir_ / "F", kV83);
  first.EnsureOpen();
  EXPECT_EQ(first.CountBlocks(1), 1);
  EXPECT_EQ(first.CountBlocks(2), 3);  // up to the block with the 1Ah
  EXPECT_EQ(first.CountBlocks(4), 1);
  EXPECT_EQ(first.CountBlocks(5), 1);  // a short last block without 1Ah: the end of the file
  EXPECT_EQ(first.CountBlocks(6), 0);
  EXPECT_TRUE(first.Errors.empty());
}

// --- files written by other tools, and damaged files ------------------------------------------

TEST_F(MemoTest, AShortLastBlockReadsFine) {
  std::string text = std::string(600, 'l');  // a two-block memo whose second block is short
  Write(MemoPath(), Cat({HeaderBlock(4), PadToBlock(Str("first\r\nmemo\r\n\x1a\x1a")),
                         Str(text + "\r\n\x1a\x1a")}));
  ASSERT_EQ(Read(MemoPath()).size(), 512u + 512 + 604);
  Memo83 memo(dir_ / "T", kV83);
  memo.EnsureOpen();
  memo.SetLineWidth(255);
  memo.ReadMemo(2);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{text.substr(0, 255), text.substr(255, 255),
                                                     text.substr(510)}));
  EXPECT_EQ(memo.BlockCount(), 2);
  EXPECT_EQ(memo.CountBlocks(2), 2);
  memo.ReadMemo(1);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"first", "memo"}));
  SetHardLines(memo, {"added"});  // at the next free block
  EXPECT_EQ(memo.WriteMemo(0), 4);
  SetHardLines(memo, {"in place"});  // the short memo is rewritten in place
  EXPECT_EQ(memo.WriteMemo(2), 2);
  memo.ReadMemo(2);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"in place"}));
  memo.ReadMemo(4);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"added"}));
  EXPECT_TRUE(memo.Errors.empty());

  // A memo whose second block is short and holds no 1Ah ends at the end of the file.
  Write(MemoPath("S"), Cat({HeaderBlock(3), Bytes(510, 'a'), Str("\r\nbbb")}));
  Memo83 second(dir_ / "S", kV83);
  second.EnsureOpen();
  second.SetLineWidth(255);
  second.ReadMemo(1);
  EXPECT_EQ(TextsOf(second),
            (std::vector<std::string>{std::string(255, 'a'), std::string(255, 'a'), "bbb"}));
  EXPECT_TRUE(second.Errors.empty());

  // The same file cut right after "memo\r\n": the text ends at the end of the file.
  Write(MemoPath("C"), Cat({HeaderBlock(2), Str("first\r\nmemo\r\nto")}));
  Memo83 cut(dir_ / "C", kV83);
  cut.EnsureOpen();
  cut.ReadMemo(1);
  EXPECT_EQ(TextsOf(cut), (std::vector<std::string>{"first", "memo", "to"}));
  EXPECT_TRUE(cut.Errors.empty());
}

TEST_F(MemoTest, TheSecondFormatEndsAtTheEndOfTheFile) {
  // A length of 5000 in a file that ends after two blocks; and a short last block.
  Bytes two = Memo8BBlocks(std::string(900, 'm'), 5000);
  Write(MemoPath(), Cat({HeaderBlock(3), two}));
  Memo8B memo(dir_ / "T", kV8B);
  memo.EnsureOpen();
  memo.SetLineWidth(255);
  memo.ReadMemo(1);
  EXPECT_EQ(memo.BlockCount(), 2);
  std::string all;
  for (const std::string& t : TextsOf(memo)) all += t;
  EXPECT_EQ(all, std::string(900, 'm') + std::string(1024 - 8 - 900, '\0'));
  EXPECT_TRUE(memo.Errors.empty());

  Bytes start = Memo8BBlocks("peer\r\ntext\r\n");
  start.resize(8 + 12);
  Write(MemoPath("P"), Cat({HeaderBlock(2), start}));
  Memo8B peer(dir_ / "P", kV8B);
  peer.EnsureOpen();
  peer.ReadMemo(1);
  EXPECT_EQ(TextsOf(peer), (std::vector<std::string>{"peer", "text"}));
  EXPECT_EQ(peer.CountBlocks(1), 1);
  SetHardLines(peer, {"next"});  // the short block counts: the new memo goes after it
  EXPECT_EQ(peer.WriteMemo(0), 2);
  peer.ReadMemo(1);
  EXPECT_EQ(TextsOf(peer), (std::vector<std::string>{"peer", "text"}));
  EXPECT_TRUE(peer.Errors.empty());
}

struct DamageCase {
  const char* Name;
  uint8_t Version;
  Bytes File;
  int32_t Block;  // the memo read, or rewritten
  bool Write;     // WriteMemo(Block) of a two-block text, else ReadMemo(Block)
  Errors Expected;
  std::vector<std::string> Lines;  // after a read
};

TEST_F(MemoTest, DamagedFilesGiveAnErrorOrACleanEnd) {
  const Errors none;
  const Errors noStart = {{1005, 6199}};
  const Errors freeList = {{1005, 6103}};
  Bytes live = Memo8BBlocks("live");
  std::vector<std::string> Lines1024(14, std::string(70, 'n'));
  Lines1024.push_back(std::string(1024 - 14 * 70, 'n'));
  const DamageCase cases[] = {
      {"83 block past the end",
       kV83,
       Cat({HeaderBlock(2), PadToBlock(Str("a\x1a"))}),
       7,
       false,
       none,
       {}},
      {"8B block past the end", kV8B, Cat({HeaderBlock(2), live}), 7, false, noStart, {}},
      {"8B start without FFh FFh",
       kV8B,
       Cat({HeaderBlock(3), live, Bytes(512, 'z')}),
       2,
       false,
       noStart,
       {}},
      {"8B length below the offset",
       kV8B,
       Cat({HeaderBlock(2), Memo8BBlocks("abc", 3)}),
       1,
       false,
       none,
       {}},
      {"8B length 0", kV8B, Cat({HeaderBlock(2), Memo8BBlocks("abc", 0)}), 1, false, none, {}},
      {"8B text offset beyond the block",
       kV8B,
       Cat({HeaderBlock(2), {0xFF, 0xFF, 0x00, 0x10}, U32(20), Bytes(504, 'q')}),
       1,
       false,
       none,
       {}},
      {"83 without 1Ah", kV83, Cat({HeaderBlock(3), Bytes(1024, 'n')}), 1, false, none, Lines1024},
      {"8B looping free list",
       kV8B,
       Cat({HeaderBlock(1), FreeRun(2, 1), FreeRun(1, 1), live}),
       3,
       true,
       freeList,
       {}},
      {"8B free run linking to itself",
       kV8B,
       Cat({HeaderBlock(1), FreeRun(1, 1), live}),
       2,
       true,
       freeList,
       {}},
      // Past the end by more blocks than a memo has: no stopped write leaves that.
      {"8B free list leaving the file",
       kV8B,
       Cat({HeaderBlock(1), FreeRun(3 + kMaxMemoBlocks + 1, 1), live}),
       2,
       true,
       freeList,
       {}},
      {"8B free list head beyond the file",
       kV8B,
       Cat({HeaderBlock(2 + kMaxMemoBlocks + 1), live}),
       1,
       true,
       freeList,
       {}},
      {"8B free list head 0", kV8B, Cat({HeaderBlock(0), live}), 1, true, freeList, {}},
      {"8B link 0", kV8B, Cat({HeaderBlock(1), FreeRun(0, 1), live}), 2, true, freeList, {}},
      {"8B run length 0", kV8B, Cat({HeaderBlock(1), FreeRun(3, 0), live}), 2, true, freeList, {}},
      {"8B run past the end",
       kV8B,
       Cat({HeaderBlock(1), FreeRun(3, 10), live}),
       2,
       true,
       freeList,
       {}},
      {"8B free run over the memo",
       kV8B,
       Cat({HeaderBlock(2), Memo8BBlocks("a"), FreeRun(4, 2), live}),
       3,
       true,
       freeList,
       {}},
      {"8B short header with a free list",
       kV8B,
       Cat({U32(5), Bytes(20, 0)}),
       0,
       true,
       freeList,
       {}},
      {"83 next free block 0",
       kV83,
       Cat({HeaderBlock(0), PadToBlock(Str("a\x1a"))}),
       0,
       true,
       freeList,
       {}},
      {"83 next free block far beyond the file",
       kV83,
       Cat({HeaderBlock(0x7FFFFFF0u), PadToBlock(Str("a\x1a"))}),
       0,
       true,
       freeList,
       {}},
  };
  int n = 0;
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string name = "D" + std::to_string(n++);
    Write(MemoPath(name), c.File);
    Errors* errors = nullptr;
    std::unique_ptr<MemoFile> memo = MemoOf(dir_ / name, c.Version, &errors);
    memo->EnsureOpen();
    if (c.Write) {
      SetHardLines(*memo, TextOfSize(600));
      EXPECT_EQ(memo->WriteMemo(c.Block), c.Block);
      EXPECT_EQ(*errors, c.Expected);
      EXPECT_EQ(Read(MemoPath(name)), c.File) << "nothing is written";
      EXPECT_FALSE(memo->Locked());
    } else {
      memo->ReadMemo(c.Block);
      EXPECT_EQ(*errors, c.Expected);
      EXPECT_EQ(TextsOf(*memo), c.Lines);
    }
  }
}

TEST_F(MemoTest, AMemoLongerThanTheFileIsNeverFreed) {
  Write(MemoPath(), Cat({HeaderBlock(4), Memo8BBlocks("one"), Memo8BBlocks("long", 5000),
                         Memo8BBlocks("three")}));
  Memo8B memo(dir_ / "T", kV8B);
  memo.EnsureOpen();
  memo.ReadMemo(2);  // reads on to the end of the file
  EXPECT_EQ(memo.GetLine(0), std::string("long") + std::string(66, '\0'));
  EXPECT_EQ(memo.BlockCount(), 2);
  SetHardLines(memo, TextOfSize(800));  // two blocks: the damaged memo is not freed
  EXPECT_EQ(memo.WriteMemo(2), 4);
  EXPECT_EQ(U32At(Read(MemoPath()), 0), 6u);
  memo.FreeBlocks(2);  // nothing
  EXPECT_EQ(U32At(Read(MemoPath()), 0), 6u);
  memo.ReadMemo(3);
  EXPECT_EQ(TextsOf(memo), (std::vector<std::string>{"three"}));
  EXPECT_TRUE(memo.Errors.empty());
}

TEST_F(MemoTest, RandomBytesNeverCrashOrHang) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    uint8_t version = seed % 2 == 0 ? kV83 : kV8B;
    std::size_t size = 24 + rng() % (6 * 512);
    Bytes file(size);
    for (uint8_t& b : file) b = static_cast<uint8_t>(rng());
    // Some memo starts and free runs that look right, so that the walks go somewhere.
    for (std::size_t at = 512; at + 8 <= size; at += 512) {
      uint32_t r = rng() % 4;
      if (r == 0) {
        file[at] = file[at + 1] = 0xFF;
        file[at + 2] = 8;
        file[at + 3] = 0;
      } else if (r == 1) {
        Bytes run = Cat({U32(rng() % 8), U32(rng() % 4)});
        std::copy(run.begin(), run.end(), file.begin() + static_cast<long>(at));
      }
    }
    if (version == kV83) {  // a next free block inside the file, or just beyond it
      Bytes next = U32(static_cast<uint32_t>(1 + rng() % (size / 512 + 2)));
      std::copy(next.begin(), next.end(), file.begin());
    } else if (rng() % 2 == 0) {
      Bytes head = U32(rng() % 8);
      std::copy(head.begin(), head.end(), file.begin());
    }
    if (version == kV8B) {  // blocks of 512 bytes (bytes 20-21: 0 or 512); other sizes below
      file[20] = 0;
      file[21] = rng() % 2 == 0 ? 0 : 2;
    }
    std::string name = "X" + std::to_string(seed);
    Write(MemoPath(name), file);
    Errors* errors = nullptr;
    std::unique_ptr<MemoFile> memo = MemoOf(dir_ / name, version, &errors);
    memo->EnsureOpen();
    // Every read ends inside the file: its text is no longer than the bytes from the block's
    // start to the end of the file, holds no 1Ah, and its lines are built from it; the block
    // count stops at the end of the file (the first block holding no byte of it).
    const int64_t fileBlocks = static_cast<int64_t>((size + 511) / 512);
    for (int32_t block = 0; block <= static_cast<int32_t>(size / 512) + 2; ++block) {
      SCOPED_TRACE(block);
      const int64_t left = std::max<int64_t>(0, static_cast<int64_t>(size) - 512 * int64_t{block});
      const std::string bytes = memo->ReadMemoBytes(block);
      EXPECT_LE(static_cast<int64_t>(bytes.size()), left);
      EXPECT_EQ(bytes.find('\x1A'), std::string::npos);
      EXPECT_TRUE(block != 0 || bytes.empty()) << "block 0 reads as no memo";
      memo->ReadMemo(block);
      std::size_t built = 0;
      for (const Line& l : LinesOf(*memo)) {
        EXPECT_LE(l.Text.size(), 71u);
        built += l.Text.size();
      }
      EXPECT_LE(built, bytes.size());
      const int16_t blocks = memo->CountBlocks(block);
      EXPECT_GE(blocks, 0);
      EXPECT_LE(blocks, std::max<int64_t>(0, fileBlocks - block));
    }
    // The only error of a read is the second format's memo start without FFh FFh.
    for (const auto& [code, info] : *errors) {
      EXPECT_EQ(version, kV8B);
      EXPECT_EQ(code, 1005);
      EXPECT_EQ(info, 6199);
    }
    for (int i = 0; i < 8; ++i) {
      errors->clear();
      std::vector<std::string> text;
      int lines = 1 + static_cast<int>(rng() % 8);
      for (int k = 0; k < lines; ++k) text.push_back(RandomLine(rng, 1 + rng() % 60));
      SetHardLines(*memo, text);
      int32_t old = static_cast<int32_t>(rng() % (size / 512 + 2));
      int32_t block = memo->WriteMemo(old);
      if (errors->empty()) {
        ASSERT_GT(block, 0);
        memo->ReadMemo(block);
        EXPECT_EQ(TextsOf(*memo), text) << "written at " << block;
      } else {
        EXPECT_EQ(*errors, (Errors{{1005, 6103}}));
        EXPECT_EQ(block, old);
      }
    }
  }
}

// --- the header lock ---------------------------------------------------------------------------

// A memo that cannot be written whole (the file may not grow past a size limit) is not written at
// all: the file is as it was, blocks freed and runs taken included, the write answers the old
// block with 101, and once the file may grow again the same write lands where it would have.
TEST_F(MemoTest, AMemoThatCannotBeWrittenWholeLeavesTheFileAsItWas) {
  struct Case {
    uint8_t version;
    int32_t growth;   // bytes the file may still grow by: none, or the new memo's first block
    int32_t landing;  // the block that the rewrite takes once the file may grow
  } cases[] = {{kV83, 0, 4}, {kV83, 512, 4}, {kV8B, 0, 4}, {kV8B, 512, 4}};
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "T" + std::to_string(++n);
    std::string table = NewTable(c.version, name);
    std::string path = MemoPath(name);
    {
      auto memo = MemoOf(table, c.version);
      memo->EnsureOpen();
      memo->SetLineWidth(255);
      SetHardLines(*memo, TextOfSize(600, 'a'));  // blocks 1 and 2
      ASSERT_EQ(memo->WriteMemo(0), 1);
      SetHardLines(*memo, {"bee"});  // block 3
      ASSERT_EQ(memo->WriteMemo(0), 3);
    }
    Bytes before = Read(path);
    Child child([&](Child&) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      rlimit low = limit;
      low.rlim_cur = before.size() + static_cast<rlim_t>(c.growth);
      setrlimit(RLIMIT_FSIZE, &low);
      Errors* errors = nullptr;
      auto memo = MemoOf(table, c.version, &errors);
      memo->EnsureOpen();
      memo->SetLineWidth(255);
      // Three blocks: the old memo's two are freed (second format) and the end is taken.
      SetHardLines(*memo, TextOfSize(1200, 'b'));
      if (memo->WriteMemo(1) != 1) return 1;
      if (*errors != Errors{{platform::dos::kDiskWriteError, info::kWriteAt}}) return 2;
      if (memo->MemoBlock() != 1) return 3;
      if (Read(path) != before) return 4;
      setrlimit(RLIMIT_FSIZE, &limit);
      errors->clear();
      if (memo->WriteMemo(1) != c.landing || !errors->empty()) return 5;
      memo->ReadMemo(c.landing);
      if (TextsOf(*memo) != TextOfSize(1200, 'b')) return 6;
      memo->ReadMemo(3);
      if (TextsOf(*memo) != std::vector<std::string>{"bee"}) return 7;
      return 0;
    });
    EXPECT_EQ(child.Wait(), 0) << "version " << int(c.version) << ", growth " << c.growth;
  }
}

// A second station's body: it holds the memo header's lock (byte 0 of `path`), says "locked",
// and gives the lock back when it hears from the test.
std::function<int(Child&)> HoldsHeaderLock(const std::string& path) {
  return [path](Child& self) {
    platform::FileHandle h = 0;
    if (platform::OpenFile(path, kSharedReadWrite, h) != 0) return 1;
    if (platform::LockRegion(h, 0, 1) != 0) return 2;
    self.Tell("locked");
    self.Hear();
    EXPECT_EQ(platform::CloseFile(h), 0);
    return 0;
  };
}

TEST_F(MemoTest, ALockedHeaderMakesWriteMemoFailAfterTenAttempts) {
  std::string table = NewTable(kV8B);
  Child holder(HoldsHeaderLock(MemoPath()));
  ASSERT_EQ(holder.Await(), "locked");
  CountedLocks locks;
  Memo8B memo(table, kV8B);
  memo.EnsureOpen();
  memo.Errors.clear();  // the open probe may meet the held byte
  locks.Calls = 0;
  SetHardLines(memo, {"text"});
  EXPECT_EQ(memo.WriteMemo(0), 0);
  EXPECT_EQ(memo.Errors, (Errors{{5, 6102}}));
  EXPECT_EQ(locks.Calls, 10);
  EXPECT_FALSE(memo.Locked());
  EXPECT_EQ(Read(MemoPath()).size(), 24u);  // nothing written
  memo.Errors.clear();
  EXPECT_EQ(memo.WriteMemo(5), 5);  // a rewrite keeps its block
  EXPECT_EQ(memo.Errors, (Errors{{5, 6102}}));
  holder.Send("release");
  EXPECT_EQ(holder.Wait(), 0);
  memo.Errors.clear();
  locks.Calls = 0;
  EXPECT_EQ(memo.WriteMemo(0), 1);
  EXPECT_EQ(locks.Calls, 1);
  EXPECT_FALSE(memo.Locked());  // released at the end
  EXPECT_TRUE(memo.Errors.empty());
}

// While WriteMemo reads and writes, byte 0 is taken: another handle on the file (a second
// station) cannot lock it. Before and after, it can.
struct LockProbe : Memo83 {
  using Memo83::Memo83;
  void ReadAt(int64_t pos, void* buf, uint16_t count) override {
    int rc = platform::LockRegion(other, 0, 1);
    if (rc == 0) {
      EXPECT_EQ(platform::UnlockRegion(other, 0, 1), 0);
    }
    seen.push_back(rc);
    Memo83::ReadAt(pos, buf, count);
  }
  platform::FileHandle other = 0;
  std::vector<int> seen;
};

TEST_F(MemoTest, TheHeaderLockIsHeldWhileWriting) {
  std::string table = NewTable(kV83);
  LockProbe probe(table, kV83);
  ASSERT_EQ(platform::OpenFile(MemoPath(), kSharedReadWrite, probe.other), 0);
  platform::SetShareRetry(0, 0);
  probe.EnsureOpen();
  SetHardLines(probe, {"locked"});
  EXPECT_EQ(probe.WriteMemo(0), 1);
  ASSERT_FALSE(probe.seen.empty());
  for (int rc : probe.seen) EXPECT_EQ(rc, 33);
  EXPECT_EQ(platform::LockRegion(probe.other, 0, 1), 0);
  EXPECT_EQ(platform::UnlockRegion(probe.other, 0, 1), 0);
  probe.seen.clear();
  probe.ReadMemo(1);  // reading takes no lock
  ASSERT_FALSE(probe.seen.empty());
  for (int rc : probe.seen) EXPECT_EQ(rc, 0);
  EXPECT_EQ(platform::CloseFile(probe.other), 0);
  EXPECT_TRUE(probe.Errors.empty());
}

TEST_F(MemoTest, AnUnsharedFileIsNotLocked) {
  std::string table = NewTable(kV83);
  CountedLocks locks(/*noLockService=*/true);
  Memo83 memo(table, kV83);
  memo.EnsureOpen();
  EXPECT_FALSE(memo.Shared());  // the open probe found no lock service
  EXPECT_EQ(locks.Calls, 1);    // the probe
  locks.Calls = 0;
  SetHardLines(memo, {"unshared"});
  EXPECT_EQ(memo.WriteMemo(0), 1);
  EXPECT_EQ(locks.Calls, 0);
  EXPECT_TRUE(memo.Errors.empty());
}

// --- two stations ------------------------------------------------------------------------------

std::vector<std::string> StationText(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> text;
  int lines = 1 + static_cast<int>(rng() % (rng() % 5 == 0 ? 60 : 12));
  for (int k = 0; k < lines; ++k) text.push_back(RandomLine(rng, rng() % 256));
  return text;
}

// One station: ~200 memos, new ones and rewrites of its own, each written with WriteMemo; a
// failed header lock is tried again. Tells "block seed" for every memo it keeps, then "done".
template <class Memo>
int Station(const std::string& table, uint8_t version, uint32_t seed, Child& self) {
  Memo memo(table, version);
  memo.EnsureOpen();
  if (!memo.Errors.empty()) return 10;
  self.Tell("ready");
  if (self.Hear() != "go") return 11;
  std::mt19937 rng(seed);
  std::vector<std::pair<int32_t, uint32_t>> mine;
  int lockFailures = 0;
  for (int i = 0; i < 200; ++i) {
    uint32_t textSeed = seed * 1000 + static_cast<uint32_t>(i);
    SetHardLines(memo, StationText(textSeed));
    std::size_t k = mine.size();
    if (!mine.empty() && rng() % 3 == 0) k = rng() % mine.size();
    int32_t old = k < mine.size() ? mine[k].first : 0;
    int32_t block = 0;
    while (true) {
      memo.Errors.clear();
      block = memo.WriteMemo(old);
      if (memo.Errors.empty()) break;
      if (memo.Errors != Errors{{5, 6102}} || ++lockFailures > 1000) return 12;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (block <= 0) return 13;
    if (k < mine.size()) {
      mine[k] = {block, textSeed};
    } else {
      mine.push_back({block, textSeed});
    }
  }
  for (const auto& [block, textSeed] : mine) {
    self.Tell(std::to_string(block) + " " + std::to_string(textSeed));
  }
  self.Tell("done");
  return 0;
}

template <class Memo>
void TwoStations(const std::string& table, uint8_t version, std::string memoPath) {
  auto body = [table, version](uint32_t seed) {
    return
        [table, version, seed](Child& self) { return Station<Memo>(table, version, seed, self); };
  };
  Child a(body(1));
  Child b(body(2));
  ASSERT_EQ(a.Await(), "ready");
  ASSERT_EQ(b.Await(), "ready");
  a.Send("go");
  b.Send("go");
  std::vector<std::pair<int32_t, uint32_t>> memos;
  for (Child* c : {&a, &b}) {
    for (std::string word = c->Await(); word != "done" && !word.empty(); word = c->Await()) {
      std::istringstream in(word);
      int32_t block = 0;
      uint32_t textSeed = 0;
      in >> block >> textSeed;
      memos.push_back({block, textSeed});
    }
  }
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  ASSERT_GE(memos.size(), 100u);

  Memo memo(table, version);
  memo.EnsureOpen();
  memo.SetLineWidth(255);
  std::vector<std::pair<int32_t, int32_t>> ranges;  // [first, end) of every memo
  for (const auto& [block, textSeed] : memos) {
    memo.ReadMemo(block);
    EXPECT_EQ(TextsOf(memo), StationText(textSeed)) << "block " << block;
    ranges.push_back({block, block + memo.CountBlocks(block)});
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) {
    EXPECT_LE(ranges[i - 1].second, ranges[i].first) << "memos share a block";
  }
  EXPECT_TRUE(memo.Errors.empty());
  if (version != kV8B) return;
  // In the second format the memos and the free runs cover every block exactly once.
  Bytes file = Read(memoPath);
  ASSERT_EQ(file.size() % 512, 0u);
  int32_t fileEnd = static_cast<int32_t>(file.size() / 512);
  for (uint32_t cur = U32At(file, 0); static_cast<int32_t>(cur) != fileEnd;) {
    ASSERT_LT(static_cast<int32_t>(cur), fileEnd);
    ASSERT_LT(ranges.size(), static_cast<std::size_t>(fileEnd));
    ranges.push_back(
        {static_cast<int32_t>(cur), static_cast<int32_t>(cur + U32At(file, cur * 512 + 4))});
    cur = U32At(file, cur * 512);
  }
  std::sort(ranges.begin(), ranges.end());
  int32_t expected = 1;
  for (const auto& [first, end] : ranges) {
    EXPECT_EQ(first, expected);
    expected = end;
  }
  EXPECT_EQ(expected, fileEnd);
}

TEST_F(MemoTest, TwoStationsWriteOneSecondFormatFile) {
  alarm(240);
  TwoStations<Memo8B>(NewTable(kV8B), kV8B, MemoPath());
}

TEST_F(MemoTest, TwoStationsWriteOneFirstFormatFile) {
  alarm(240);
  TwoStations<Memo83>(NewTable(kV83), kV83, MemoPath());
}

// --- memos as their text bytes ---------------------------------------------------------------

// Texts written as bytes read back as the same bytes, whatever their lines, in both formats, at
// every boundary of the block arithmetic; the file holds them as the line write would.
TEST_F(MemoTest, BytesWrittenWholeReadBackWhole) {
  std::string lines;
  for (int n = 0; n < 20000; ++n) lines += "line " + std::to_string(n) + "\r\n";
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"one byte", "a"},
      {"83h: 1Ah 1Ah end the first block", std::string(510, 'b')},
      {"83h: the second 1Ah falls on byte 512", std::string(511, 'c')},
      {"a full block", std::string(512, 'd')},
      {"8Bh: text and header fill the block", std::string(504, 'e')},
      {"a run of 5,000 characters", std::string(5000, 'f')},
      {"20,000 lines", lines},
      {"1 MB", std::string(1 << 20, 'g')},
      {"every byte but 1Ah",
       [] {
         std::string all;
         for (int c = 0; c < 256; ++c) {
           if (c != 0x1A) all.push_back(static_cast<char>(c));
         }
         return all;
       }()},
  };
  for (uint8_t version : {kV83, kV8B}) {
    SCOPED_TRACE(version == kV83 ? "83h" : "8Bh");
    std::string name = version == kV83 ? "B83" : "B8B";
    Errors* errors = nullptr;
    auto memo = MemoOf(NewTable(version, name), version, &errors);
    memo->EnsureOpen();
    std::vector<int32_t> blocks;
    for (const auto& [label, text] : texts) {
      int32_t block = memo->WriteMemoBytes(0, text);
      EXPECT_GT(block, 0) << label;
      blocks.push_back(block);
    }
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto& [label, text] = texts[i];
      SCOPED_TRACE(label);
      const int32_t size = static_cast<int32_t>(text.size());
      const int32_t count = (version == kV83 ? size : size + 8) / 512 + 1;
      EXPECT_TRUE(memo->ReadMemoBytes(blocks[i]) == text);
      EXPECT_EQ(memo->MemoBlock(), blocks[i]);
      EXPECT_EQ(memo->CountBlocks(blocks[i]), count);
      if (i + 1 < texts.size()) {
        EXPECT_EQ(blocks[i + 1], blocks[i] + count);
      }
      // The blocks as the line write lays them out.
      Bytes file = Read(MemoPath(name));
      Bytes expected =
          version == kV83
              ? Cat({Str(text), {0x1A, 0x1A}})
              : Cat({{0xFF, 0xFF, 0x08, 0x00}, U32(static_cast<uint32_t>(size + 8)), Str(text)});
      expected.resize(static_cast<std::size_t>(count) * 512, 0);  // a second 1Ah on 512 is cut
      EXPECT_TRUE(Slice(file, blocks[i] * 512u, expected.size()) == expected);
    }
    // The lines hold the first 16,380 of them.
    EXPECT_EQ(memo->ReadMemoChecked(blocks[6]), MemoFit::kTooManyLines);
    EXPECT_EQ(memo->LineCount(), 16380);
    EXPECT_EQ(memo->GetLine(16379), "line 16379");
    EXPECT_TRUE(errors->empty());
  }
}

// A rewrite as bytes goes where a rewrite of lines goes: in place in the first format when it
// fits, after freeing the old blocks in the second; an empty text writes and frees nothing.
TEST_F(MemoTest, BytesRewriteInPlaceOrIntoNewBlocks) {
  for (uint8_t version : {kV83, kV8B}) {
    SCOPED_TRACE(version == kV83 ? "83h" : "8Bh");
    std::string name = version == kV83 ? "R83" : "R8B";
    Errors* errors = nullptr;
    auto memo = MemoOf(NewTable(version, name), version, &errors);
    memo->EnsureOpen();
    ASSERT_EQ(memo->WriteMemoBytes(0, std::string(1500, 'a')), 1);  // blocks 1 to 3
    ASSERT_EQ(memo->WriteMemoBytes(0, "tail"), 4);
    Bytes before = Read(MemoPath(name));
    EXPECT_EQ(memo->WriteMemoBytes(1, ""), 0);
    EXPECT_EQ(Read(MemoPath(name)), before) << "an empty text writes nothing";
    if (version == kV8B) {
      EXPECT_EQ(memo->WriteMemoBytes(1, "short"), 5) << "new blocks, the old memo freed after";
      EXPECT_EQ(memo->ReadMemoBytes(5), "short");
      EXPECT_EQ(U32At(Read(MemoPath(name)), 0), 1u) << "blocks 1 to 3 are a free run";
      EXPECT_EQ(memo->WriteMemoBytes(0, std::string(900, 'b')), 1);
    } else {
      EXPECT_EQ(memo->WriteMemoBytes(1, "short"), 1);
      EXPECT_EQ(memo->ReadMemoBytes(1), "short");
      EXPECT_EQ(memo->WriteMemoBytes(1, std::string(5000, 'b')), 5) << "too long: at the end";
    }
    EXPECT_EQ(memo->ReadMemoBytes(4), "tail");
    EXPECT_TRUE(errors->empty());
  }
}

TEST_F(MemoTest, ATextLongerThanAMemoCanBeIsRefusedUnwritten) {
  for (uint8_t version : {kV83, kV8B}) {
    SCOPED_TRACE(version == kV83 ? "83h" : "8Bh");
    std::string name = version == kV83 ? "L83" : "L8B";
    Errors* errors = nullptr;
    auto memo = MemoOf(NewTable(version, name), version, &errors);
    memo->EnsureOpen();
    std::string longest(static_cast<std::size_t>(kMaxMemoTextBytes), 'm');
    ASSERT_EQ(memo->WriteMemoBytes(0, longest), 1);
    EXPECT_EQ(memo->CountBlocks(1), kMaxMemoBlocks);
    Bytes before = Read(MemoPath(name));
    longest.push_back('m');
    EXPECT_EQ(memo->WriteMemoBytes(1, longest), 1);
    EXPECT_EQ(*errors, (Errors{{memo_error::kTooLong, memo_info::kTooLong}}));
    EXPECT_EQ(Read(MemoPath(name)), before);
    EXPECT_FALSE(memo->Locked());
  }
}

// Damaged files read as bytes end where the line reader ends: never past the end of the file.
TEST_F(MemoTest, BytesOfDamagedMemosEndAtTheEndOfTheFile) {
  struct Case {
    const char* Name;
    uint8_t Version;
    Bytes File;
    int32_t Block;
    std::string Text;
    Errors Expected;
  };
  const Case cases[] = {
      {"83h without 1Ah",
       kV83,
       Cat({HeaderBlock(3), Bytes(1000, 'n')}),
       1,
       std::string(1000, 'n'),
       {}},
      {"83h block past the end", kV83, Cat({HeaderBlock(2), PadToBlock(Str("a\x1a"))}), 7, "", {}},
      {"8Bh length past the end",
       kV8B,
       Cat({HeaderBlock(3), Memo8BBlocks("long", 0xFFFFFFF0u)}),
       1,
       "long" + std::string(500, '\0'),
       {}},
      {"8Bh 1Ah inside the text",
       kV8B,
       Cat({HeaderBlock(3), Memo8BBlocks("ab\x1a"
                                         "cd")}),
       1,
       "ab",
       {}},
      {"8Bh start without FFh FFh",
       kV8B,
       Cat({HeaderBlock(3), Bytes(512, 'z')}),
       1,
       "",
       {{1005, 6199}}},
      {"8Bh block past the end",
       kV8B,
       Cat({HeaderBlock(2), Memo8BBlocks("x")}),
       9,
       "",
       {{1005, 6199}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string name = "Y" + std::to_string(n++);
    Write(MemoPath(name), c.File);
    Errors* errors = nullptr;
    auto memo = MemoOf(dir_ / name, c.Version, &errors);
    memo->EnsureOpen();
    EXPECT_TRUE(memo->ReadMemoBytes(c.Block) == c.Text);
    EXPECT_EQ(*errors, c.Expected);
  }
}

TEST_F(MemoTest, RandomFilesReadAsBytesNeverPassTheirEnd) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    uint8_t version = seed % 2 == 0 ? kV83 : kV8B;
    std::size_t size = 24 + rng() % (6 * 512);
    Bytes file(size);
    for (uint8_t& b : file) b = static_cast<uint8_t>(rng());
    for (std::size_t at = 512; at + 8 <= size; at += 512) {
      if (rng() % 2 == 0) {
        Bytes start = Cat(
            {{0xFF, 0xFF, static_cast<uint8_t>(rng() % 16), 0}, U32(static_cast<uint32_t>(rng()))});
        std::copy(start.begin(), start.end(), file.begin() + static_cast<long>(at));
      }
    }
    std::string name = "Z" + std::to_string(seed);
    Write(MemoPath(name), file);
    auto memo = MemoOf(dir_ / name, version);
    memo->EnsureOpen();
    for (int32_t block = -1; block <= static_cast<int32_t>(size / 512) + 2; ++block) {
      std::string bytes = memo->ReadMemoBytes(block);
      EXPECT_LE(bytes.size(), size);
      EXPECT_EQ(bytes.find('\x1a'), std::string::npos);
      EXPECT_NE(memo->ReadMemoChecked(block), MemoFit::kTooManyLines);
    }
  }
}

// A write of bytes that cannot be written whole leaves the file as it was and answers the old
// block, as a write of lines does.
TEST_F(MemoTest, BytesThatCannotBeWrittenWholeLeaveTheFileAsItWas) {
  for (uint8_t version : {kV83, kV8B}) {
    std::string name = version == kV83 ? "U83" : "U8B";
    std::string table = NewTable(version, name);
    std::string path = MemoPath(name);
    {
      auto memo = MemoOf(table, version);
      memo->EnsureOpen();
      ASSERT_EQ(memo->WriteMemoBytes(0, std::string(600, 'a')), 1);  // blocks 1 and 2
      ASSERT_EQ(memo->WriteMemoBytes(0, "bee"), 3);
    }
    Bytes before = Read(path);
    Child child([&](Child&) {
      signal(SIGXFSZ, SIG_IGN);
      rlimit limit{};
      getrlimit(RLIMIT_FSIZE, &limit);
      rlimit low = limit;
      low.rlim_cur = before.size() + 512;  // room for one block of the three
      setrlimit(RLIMIT_FSIZE, &low);
      Errors* errors = nullptr;
      auto memo = MemoOf(table, version, &errors);
      memo->EnsureOpen();
      const std::string text(1200, 'b');
      if (memo->WriteMemoBytes(1, text) != 1) return 1;
      if (*errors != Errors{{platform::dos::kDiskWriteError, info::kWriteAt}}) return 2;
      if (Read(path) != before) return 3;
      setrlimit(RLIMIT_FSIZE, &limit);
      errors->clear();
      if (memo->WriteMemoBytes(1, text) != 4 || !errors->empty()) return 4;
      if (memo->ReadMemoBytes(4) != text || memo->ReadMemoBytes(3) != "bee") return 5;
      return 0;
    });
    EXPECT_EQ(child.Wait(), 0) << "version " << int(version);
  }
}

TEST_F(MemoTest, ALockedHeaderMakesWriteMemoBytesFail) {
  std::string table = NewTable(kV83);
  Child holder(HoldsHeaderLock(MemoPath()));
  ASSERT_EQ(holder.Await(), "locked");
  CountedLocks locks;
  Memo83 memo(table, kV83);
  memo.EnsureOpen();
  memo.Errors.clear();
  locks.Calls = 0;
  EXPECT_EQ(memo.WriteMemoBytes(7, "text"), 7);
  EXPECT_EQ(memo.Errors, (Errors{{5, 6102}}));
  EXPECT_EQ(locks.Calls, 10);
  EXPECT_EQ(Read(MemoPath()).size(), 24u);
  holder.Send("release");
  EXPECT_EQ(holder.Wait(), 0);
}

// ReadMemoChecked tells the memos whose lines are the memo from those that editing would cut or
// change.
TEST_F(MemoTest, ReadMemoCheckedSaysWhetherTheLinesHoldTheMemo) {
  std::string manyLines;
  for (int n = 0; n <= 16380; ++n) manyLines += "l\r\n";
  const std::string words =
      "a paragraph of words that wraps well past the width of seventy "
      "characters and goes on for a while";
  struct Case {
    const char* Name;
    std::string Bytes;
    MemoFit Fit;
  } cases[] = {
      {"no memo", "", MemoFit::kFits},
      {"short lines", "one\r\ntwo\r\n", MemoFit::kFits},
      {"no last line end", "one\r\ntwo", MemoFit::kFits},
      {"empty lines", "\r\n\r\nx\r\n\r\n", MemoFit::kFits},
      {"a wrapped paragraph", words + "\r\n", MemoFit::kFits},
      {"soft line ends of an editor", "soft \x8D\nends\x8D\nhere\r\n", MemoFit::kFits},
      {"16,380 lines", manyLines.substr(3), MemoFit::kFits},
      {"16,381 lines", manyLines, MemoFit::kTooManyLines},
      {"a run of 71", std::string(71, 'r'), MemoFit::kChanged},
      {"a lone carriage return", "a\rb\r\n", MemoFit::kChanged},
      {"a lone line feed", "a\nb\r\n", MemoFit::kChanged},
      {"ì", "Portofino \x8D\r\n", MemoFit::kChanged},
  };
  for (uint8_t version : {kV83, kV8B}) {
    std::string name = version == kV83 ? "C83" : "C8B";
    Errors* errors = nullptr;
    auto memo = MemoOf(NewTable(version, name), version, &errors);
    memo->EnsureOpen();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(version == kV83 ? "83h " : "8Bh ") + c.Name);
      int32_t block = memo->WriteMemoBytes(0, c.Bytes);
      EXPECT_EQ(memo->ReadMemoChecked(block), c.Fit);
      if (c.Fit == MemoFit::kTooManyLines) {
        EXPECT_EQ(memo->LineCount(), 16380);
      } else {
        std::vector<Line> checked = LinesOf(*memo);
        memo->ReadMemo(block);
        EXPECT_EQ(checked, LinesOf(*memo)) << "the lines of ReadMemo";
      }
    }
    EXPECT_TRUE(errors->empty());
  }
}

}  // namespace
}  // namespace engine

// --- stopped writers and memos given back ------------------------------------------------------

namespace engine {
namespace {

// A memo file that keeps every block it writes, in order: the writes a stopped writer had made
// are then any first few of them.
template <class Base>
class WriteLog : public Recording<Base> {
 public:
  using Recording<Base>::Recording;
  void WriteAt(int64_t pos, const void* buf, uint16_t count) override {
    const auto* bytes = static_cast<const uint8_t*>(buf);
    Writes.push_back({pos, Bytes(bytes, bytes + count * 512)});
    Base::WriteAt(pos, buf, count);
  }
  std::vector<std::pair<int64_t, Bytes>> Writes;
};

// `file` with the first `count` of `writes` made to it: the file a writer stopped after them
// (a kill, a power cut) leaves.
Bytes AfterWrites(Bytes file, const std::vector<std::pair<int64_t, Bytes>>& writes,
                  std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = static_cast<std::size_t>(writes[i].first) * 512;
    if (file.size() < at + 512) file.resize(at + 512, 0);
    std::copy(writes[i].second.begin(), writes[i].second.end(),
              file.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return file;
}

struct Kept {
  int32_t Block;
  std::vector<std::string> Lines;
};

// A memo file with memos `kept` (and, in the second format with `freeRun`, a free run left by a
// memo that moved).
std::vector<Kept> FillMemoFile(MemoFile& memo, uint8_t version, bool freeRun) {
  std::vector<Kept> kept;
  auto put = [&](int32_t old, const std::vector<std::string>& lines) {
    SetHardLines(memo, lines);
    int32_t block = memo.WriteMemo(old);
    kept.push_back({block, lines});
  };
  put(0, TextOfSize(600, 'a'));  // blocks 1 and 2
  put(0, {"bee"});               // block 3
  if (freeRun && version == kV8B) {
    put(0, TextOfSize(1100, 'c'));  // blocks 4 to 6
    put(0, {"dee"});                // block 7
    // The three-block memo moves to the end with a longer text: blocks 4 to 6 are a free run
    // and the list's last link is that run's.
    SetHardLines(memo, TextOfSize(1600, 'C'));
    kept[2].Block = memo.WriteMemo(kept[2].Block);
    kept[2].Lines = TextOfSize(1600, 'C');
  }
  return kept;
}

// A writer stopped after any of the writes of a memo write leaves a memo file whose every memo
// reads as it was and whose next write (a new memo, at the end or into a free run) is accepted
// and lands over no memo, and so does the write after it.
TEST_F(MemoTest, AWriterStoppedAtAnyWriteLeavesAFileTheNextWriteAccepts) {
  struct Case {
    const char* What;
    uint8_t Version;
    bool FreeRun;
    int32_t Size;  // of the memo whose write is stopped
  } cases[] = {
      {"83h at the end", kV83, false, 1200},
      {"8Bh at the end, the header's link", kV8B, false, 1200},
      {"8Bh at the end, a free run's link", kV8B, true, 1600},
      {"8Bh into a free run, split", kV8B, true, 400},
      {"8Bh of a new file", kV8B, false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::string name = "S" + std::to_string(++n);
    std::string table = NewTable(c.Version, name);
    std::vector<Kept> kept;
    if (c.Size > 0) {
      auto memo = MemoOf(table, c.Version);
      memo->EnsureOpen();
      memo->SetLineWidth(255);
      kept = FillMemoFile(*memo, c.Version, c.FreeRun);
    }
    const Bytes before = Read(MemoPath(name));
    std::vector<std::pair<int64_t, Bytes>> writes;
    {
      std::unique_ptr<MemoFile> memo;
      if (c.Version == kV83) {
        auto logged = std::make_unique<WriteLog<MemoFile83>>(table, c.Version);
        memo = std::move(logged);
      } else {
        auto logged = std::make_unique<WriteLog<MemoFile8B>>(table, c.Version);
        memo = std::move(logged);
      }
      memo->EnsureOpen();
      memo->SetLineWidth(255);
      SetHardLines(*memo, TextOfSize(c.Size > 0 ? c.Size : 1200, 's'));
      ASSERT_NE(memo->WriteMemo(0), 0);
      writes = c.Version == kV83 ? static_cast<WriteLog<MemoFile83>&>(*memo).Writes
                                 : static_cast<WriteLog<MemoFile8B>&>(*memo).Writes;
    }
    ASSERT_GE(writes.size(), 2u);
    for (std::size_t stop = 0; stop < writes.size(); ++stop) {
      SCOPED_TRACE("stopped after " + std::to_string(stop) + " of " +
                   std::to_string(writes.size()) + " writes");
      Write(MemoPath(name), AfterWrites(before, writes, stop));
      Errors* errors = nullptr;
      auto memo = MemoOf(table, c.Version, &errors);
      memo->EnsureOpen();
      memo->SetLineWidth(255);
      std::vector<Kept> now = kept;
      for (int more = 0; more < 2; ++more) {
        std::vector<std::string> lines =
            TextOfSize(700 + 400 * more, static_cast<char>('x' + more));
        SetHardLines(*memo, lines);
        int32_t block = memo->WriteMemo(0);
        EXPECT_TRUE(errors->empty()) << errors->front().first << " " << errors->front().second;
        ASSERT_GT(block, 0);
        now.push_back({block, lines});
      }
      for (const Kept& k : now) {
        memo->ReadMemo(k.Block);
        EXPECT_EQ(TextsOf(*memo), k.Lines) << "the memo at block " << k.Block;
      }
      EXPECT_TRUE(errors->empty());
    }
  }
}

// Memos that no record came to link are given back: the last ones of the file are cut off (the
// file is then as before they were written, byte for byte), others go on the free list (second
// format) and the next memo of their size takes them again.
TEST_F(MemoTest, MemosGivenBackLeaveTheFileAsBeforeOrFree) {
  for (uint8_t version : {kV83, kV8B}) {
    for (bool freeRun : {false, true}) {
      if (version == kV83 && freeRun) continue;  // the first format has no free run
      SCOPED_TRACE(std::to_string(version) + (freeRun ? " with a free run" : ""));
      std::string name = std::string("G") + std::to_string(version) + (freeRun ? "R" : "");
      std::string table = NewTable(version, name);
      Errors* errors = nullptr;
      auto memo = MemoOf(table, version, &errors);
      memo->EnsureOpen();
      memo->SetLineWidth(255);
      std::vector<Kept> kept = FillMemoFile(*memo, version, freeRun);
      const Bytes before = Read(MemoPath(name));
      // Two memos one after the other at the end, given back newest first.
      SetHardLines(*memo, TextOfSize(1200, 'n'));
      int32_t first = memo->WriteMemo(0);
      SetHardLines(*memo, {"second"});
      int32_t second = memo->WriteMemo(0);
      ASSERT_GT(second, first);
      EXPECT_EQ(memo->GiveBackBlocks(second), 0);
      EXPECT_EQ(memo->GiveBackBlocks(first), 0);
      EXPECT_TRUE(errors->empty());
      if (version == kV83 || !freeRun) {
        EXPECT_EQ(Read(MemoPath(name)), before);
      } else {
        // The 400-byte memo goes into the free run; given back, its blocks are free again.
        EXPECT_EQ(Read(MemoPath(name)).size(), before.size());
        SetHardLines(*memo, TextOfSize(400, 'm'));
        int32_t inRun = memo->WriteMemo(0);
        EXPECT_EQ(inRun, 4);
        EXPECT_EQ(memo->GiveBackBlocks(inRun), 0);
        SetHardLines(*memo, TextOfSize(400, 'o'));
        EXPECT_EQ(memo->WriteMemo(0), inRun) << "its blocks are free again";
        EXPECT_EQ(Read(MemoPath(name)).size(), before.size());
      }
      for (const Kept& k : kept) {
        memo->ReadMemo(k.Block);
        EXPECT_EQ(TextsOf(*memo), k.Lines) << "the memo at block " << k.Block;
      }
      EXPECT_TRUE(errors->empty());
    }
  }
}

}  // namespace
}  // namespace engine
