#include "engine/memo/fpt_memo_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "engine/memo/memo_file.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "testsupport/child_process.h"
#include "testsupport/fault_file_system.h"
#include "testsupport/recording_errors.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::Child;
using testsupport::TempDir;
using Bytes = std::vector<uint8_t>;
using Errors = testsupport::ErrorList;
// A memo file whose Error records (code, info) and returns.
class Fpt : public testsupport::RecordingErrors<FptMemoFile> {
 public:
  explicit Fpt(const std::string& table)
      : RecordingErrors<FptMemoFile>(table, FptMemoFile::DeferPresenceCheck{}) {
    CheckPresence();
  }
};

void PutBig(Bytes& b, std::size_t at, uint32_t v) {
  if (b.size() < at + 4) b.resize(at + 4, 0);
  b[at] = static_cast<uint8_t>(v >> 24);
  b[at + 1] = static_cast<uint8_t>(v >> 16);
  b[at + 2] = static_cast<uint8_t>(v >> 8);
  b[at + 3] = static_cast<uint8_t>(v);
}

uint32_t BigAt(const Bytes& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

// A header of `blockSize` and next free block `next`.
Bytes Header(uint16_t blockSize, uint32_t next) {
  Bytes b(512, 0);
  PutBig(b, 0, next);
  b[6] = static_cast<uint8_t>(blockSize >> 8);
  b[7] = static_cast<uint8_t>(blockSize);
  return b;
}

// Puts a memo of `type` and `data` at `block`, the file growing to hold it (and padded to the
// block when `pad`).
void PutMemo(Bytes& b, uint16_t blockSize, uint32_t block, uint32_t type, const std::string& data,
             bool pad = true) {
  std::size_t at = static_cast<std::size_t>(block) * blockSize;
  PutBig(b, at, type);
  PutBig(b, at + 4, static_cast<uint32_t>(data.size()));
  if (b.size() < at + 8 + data.size()) b.resize(at + 8 + data.size(), 0);
  std::copy(data.begin(), data.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
  if (pad)
    b.resize(std::max(b.size(), (at + 8 + data.size() + blockSize - 1) / blockSize * blockSize));
}

void WriteFile(const std::string& path, const Bytes& b) {
  testsupport::WriteText(path, std::string(b.begin(), b.end()));
}

class FptMemoTest : public testing::Test {
 protected:
  std::string Table() const { return dir_ / "t"; }
  std::string Path() const { return dir_ / "t.FPT"; }
  Bytes OnDisk() const { return testsupport::ReadBytes(Path()); }
  TempDir dir_;
};

// Reads of memos in files as writers leave them, and in damaged ones: what comes back and what
// is reported.
TEST_F(FptMemoTest, ReadsMemosAndReportsDamage) {
  struct Case {
    const char* Name;
    Bytes File;
    BlockNo Block;
    FptMemoPlace::Outcome Place;
    uint32_t Type;
    std::string Data;
    Errors Reported;
  };
  auto file = [](uint16_t bs, uint32_t block, uint32_t type, const std::string& data, bool pad) {
    Bytes b = Header(bs, block + 4);
    PutMemo(b, bs, block, type, data, pad);
    return b;
  };
  Bytes lengthPast = file(64, 8, 1, "abc", true);
  PutBig(lengthPast, 8 * 64 + 4, 57);  // 8 + 57 = 65 bytes: one past the block, the file's end
  Bytes shortHeader(6, 0);
  const std::vector<Case> cases = {
      {"text, block size 64",
       file(64, 8, 1, "hello\r\nworld", true),
       8,
       FptMemoPlace::kFound,
       fpt_type::kText,
       "hello\r\nworld",
       {}},
      {"picture, block 128, last block short",
       file(128, 4, 0, std::string("\0\1\xff", 3), false),
       4,
       FptMemoPlace::kFound,
       fpt_type::kPicture,
       std::string("\0\1\xff", 3),
       {}},
      {"object, block size 512",
       file(512, 1, 2, "OLE", true),
       1,
       FptMemoPlace::kFound,
       fpt_type::kObject,
       "OLE",
       {}},
      {"block size 1", file(1, 512, 1, "x", false), 512, FptMemoPlace::kFound, 1, "x", {}},
      {"empty memo", file(64, 8, 1, "", true), 8, FptMemoPlace::kFound, 1, "", {}},
      {"block 0 is none", file(64, 8, 1, "abc", true), 0, FptMemoPlace::kNone, 1, "", {}},
      {"a block inside the header",
       file(64, 8, 1, "abc", true),
       7,
       FptMemoPlace::kInHeader,
       1,
       "",
       {{1005, 6112}}},
      {"a block past the end",
       file(64, 8, 1, "abc", true),
       9,
       FptMemoPlace::kHeaderPastEnd,
       1,
       "",
       {{1005, 6112}}},
      {"a block far past the end",
       file(64, 8, 1, "abc", true),
       0x7FFFFFFF,
       FptMemoPlace::kHeaderPastEnd,
       1,
       "",
       {{1005, 6112}}},
      {"a length past the end", lengthPast, 8, FptMemoPlace::kLengthPastEnd, 1, "", {{1005, 6112}}},
      {"a length of 4 GiB",
       [&] {
         Bytes b = file(64, 8, 1, "abc", true);
         PutBig(b, 8 * 64 + 4, 0xFFFFFFFF);
         return b;
       }(),
       8,
       FptMemoPlace::kLengthPastEnd,
       1,
       "",
       {{1005, 6112}}},
      {"block size 0",
       file(64, 8, 1, "abc", true),
       8,
       FptMemoPlace::kBadFile,
       1,
       "",
       {{1005, 6111}, {1005, 6111}}},
      {"a header of 6 bytes",
       shortHeader,
       8,
       FptMemoPlace::kBadFile,
       1,
       "",
       {{1005, 6111}, {1005, 6111}}},
  };
  for (Case c : cases) {
    SCOPED_TRACE(c.Name);
    if (std::string(c.Name) == "block size 0") c.File[6] = c.File[7] = 0;
    WriteFile(Path(), c.File);
    Fpt fpt(Table());
    fpt.EnsureOpen();
    EXPECT_EQ(fpt.LocateMemo(c.Block).Result, c.Place);
    FptMemo memo = fpt.ReadMemo(c.Block);
    if (c.Place == FptMemoPlace::kFound) {
      EXPECT_EQ(memo.Type, c.Type);
    }
    EXPECT_EQ(memo.Bytes, c.Data);
    EXPECT_EQ(fpt.Errors, c.Reported);
  }
}

TEST_F(FptMemoTest, AMissingFileIsReportedAtConstruction) {
  Fpt fpt(Table());
  EXPECT_TRUE(fpt.Missing());
  EXPECT_EQ(fpt.Errors, (Errors{{2, 6101}}));
  fpt.EnsureOpen();  // nothing to open
  EXPECT_FALSE(fpt.IsOpen());
  EXPECT_EQ(fpt.WriteMemo(4, fpt_type::kText, "x"), 4);
}

// Written memos lie at the next free block in the layout of the file, for every block size:
// the header moved past them, the last block filled with 00h, each read back with its type.
TEST_F(FptMemoTest, WritesMemosAtTheNextFreeBlockForEveryBlockSize) {
  for (uint16_t bs : {uint16_t{1}, uint16_t{33}, uint16_t{64}, uint16_t{128}, uint16_t{512},
                      uint16_t{1024}, uint16_t{16384}}) {
    SCOPED_TRACE(bs);
    WriteFile(Path(), NewFptHeader(bs));
    Fpt fpt(Table());
    fpt.EnsureOpen();
    const int64_t first = (512 + bs - 1) / bs;
    EXPECT_EQ(fpt.FirstMemoBlock(), first);
    EXPECT_EQ(fpt.NextFree(), first);
    const std::string big(70000, 'z');  // more than one transfer's piece
    BlockNo a = fpt.WriteMemo(0, fpt_type::kText, "first memo");
    BlockNo b = fpt.WriteMemo(0, fpt_type::kPicture, std::string("\0\x1a\xff", 3));
    BlockNo c = fpt.WriteMemo(a, fpt_type::kText, big);
    EXPECT_EQ(fpt.Errors, Errors{});
    EXPECT_EQ(a, first);
    const int64_t aBlocks = (8 + 10 + bs - 1) / bs;
    EXPECT_EQ(b, first + aBlocks);
    const int64_t bBlocks = (8 + 3 + bs - 1) / bs;
    EXPECT_EQ(c, b + bBlocks);
    const int64_t cBlocks = (8 + 70000 + bs - 1) / bs;
    Bytes disk = OnDisk();
    EXPECT_EQ(BigAt(disk, 0), static_cast<uint32_t>(c + cBlocks));
    EXPECT_EQ(disk.size(), static_cast<std::size_t>((c + cBlocks) * bs));
    EXPECT_EQ(BigAt(disk, static_cast<std::size_t>(a) * bs), 1u);
    EXPECT_EQ(BigAt(disk, static_cast<std::size_t>(a) * bs + 4), 10u);
    for (std::size_t i = static_cast<std::size_t>(a) * bs + 18;
         i < static_cast<std::size_t>(a + aBlocks) * bs; ++i) {
      ASSERT_EQ(disk[i], 0) << i;
    }
    Fpt again(Table());
    again.EnsureOpen();
    EXPECT_EQ(again.ReadMemo(a).Bytes, "first memo");  // a replaced memo stays as it was
    FptMemo pic = again.ReadMemo(b);
    EXPECT_EQ(pic.Type, fpt_type::kPicture);
    EXPECT_EQ(pic.Bytes, std::string("\0\x1a\xff", 3));
    EXPECT_EQ(again.ReadMemo(c).Bytes, big);
    EXPECT_EQ(again.Errors, Errors{});
  }
}

TEST_F(FptMemoTest, AnEmptyMemoWritesNothing) {
  WriteFile(Path(), NewFptHeader(64));
  Fpt fpt(Table());
  fpt.EnsureOpen();
  EXPECT_EQ(fpt.WriteMemo(9, fpt_type::kText, ""), 0);
  EXPECT_EQ(OnDisk(), NewFptHeader(64));
}

// A next free block that cannot be right is refused before anything is written; the old block
// comes back and the file is as it was.
TEST_F(FptMemoTest, RefusesANextFreeBlockThatCannotBeRight) {
  struct Case {
    const char* Name;
    uint32_t Next;
    std::vector<BlockNo> Linked;  // what the records link
  };
  const std::vector<Case> cases = {
      {"0", 0, {}},
      {"inside the header", 7, {}},
      {"far past the end", 8 + (1u << 20) / 64 + 8, {}},
      {"at a memo a record links", 8, {8}},
      {"inside a memo a record links", 9, {8}},
      {"before a memo a record links", 8, {10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file = Header(64, c.Next);
    PutMemo(file, 64, 8, 1, std::string(100, 'a'));  // blocks 8 and 9
    PutMemo(file, 64, 10, 1, "b");
    WriteFile(Path(), file);
    Fpt fpt(Table());
    fpt.SetLinkedBlocks([&](BlockNo from, std::vector<BlockNo>& linked) {
      for (BlockNo b : c.Linked) {
        if (b >= from) linked.push_back(b);
      }
      return true;
    });
    fpt.EnsureOpen();
    EXPECT_EQ(fpt.WriteMemo(3, fpt_type::kText, "new"), 3);
    EXPECT_EQ(fpt.Errors, (Errors{{1005, 6113}}));
    EXPECT_EQ(OnDisk(), file);
    EXPECT_FALSE(fpt.Locked());
  }
}

// A stopped writer's blocks past the next free block, linked by no record, are taken again.
TEST_F(FptMemoTest, TakesAgainTheBlocksOfAStoppedWriter) {
  Bytes file = Header(64, 9);
  PutMemo(file, 64, 8, 1, "kept");
  PutMemo(file, 64, 9, 1, std::string(200, 'x'));  // written, the header not moved
  WriteFile(Path(), file);
  Fpt fpt(Table());
  fpt.SetLinkedBlocks([](BlockNo, std::vector<BlockNo>& linked) {
    linked.push_back(8);
    return true;
  });
  fpt.EnsureOpen();
  EXPECT_EQ(fpt.WriteMemo(0, fpt_type::kText, "over it"), 9);
  EXPECT_EQ(fpt.Errors, Errors{});
  EXPECT_EQ(fpt.ReadMemo(9).Bytes, "over it");
  EXPECT_EQ(fpt.ReadMemo(8).Bytes, "kept");
  EXPECT_EQ(BigAt(OnDisk(), 0), 10u);
}

// A write that fails anywhere leaves the file byte for byte as it was, under the lock, and
// returns the old block: in the memo's blocks, in the header's link, half way through either.
TEST_F(FptMemoTest, AFailedWriteIsUndone) {
  struct Case {
    const char* Name;
    uint64_t At;  // the write call that fails
    testsupport::FaultAction Action;
  };
  const std::vector<Case> cases = {
      {"the memo's blocks, disk full", 1, testsupport::FaultAction::NoSpace},
      {"the memo's blocks, half", 1, testsupport::FaultAction::Half},
      {"the memo's second piece", 2, testsupport::FaultAction::IoError},
      {"the header's link", 4, testsupport::FaultAction::NoSpace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Bytes file = Header(64, 10);
    PutMemo(file, 64, 8, 1, "one");
    PutMemo(file, 64, 9, 1, "stopped writer's");  // past the next free block: overwritten
    file.resize(file.size() - 20);                // and short
    WriteFile(Path(), file);
    testsupport::FaultFileSystem faults(platform::PosixFileSystem());
    platform::InstallFileSystem(faults);
    {
      Fpt fpt(Table());
      fpt.EnsureOpen();
      faults.Arm({testsupport::FaultKind::Write, c.At, c.Action});
      // 70000 bytes: three pieces, then the header
      EXPECT_EQ(fpt.WriteMemo(8, fpt_type::kText, std::string(70000, 'n')), 8);
      EXPECT_TRUE(faults.Fired());
      ASSERT_FALSE(fpt.Errors.empty());
      EXPECT_EQ(fpt.Errors[0].first, 101);  // a disk write error, whatever the cause
      EXPECT_EQ(fpt.Errors.size(), 1u);
      EXPECT_FALSE(fpt.Locked());
      faults.Disarm();
    }
    platform::FileSystems().Reset();
    EXPECT_EQ(OnDisk(), file);
  }
}

TEST_F(FptMemoTest, GivesBackTheMemoLastHandedOut) {
  WriteFile(Path(), NewFptHeader(64));
  Fpt fpt(Table());
  fpt.EnsureOpen();
  BlockNo a = fpt.WriteMemo(0, fpt_type::kText, "a");
  BlockNo b = fpt.WriteMemo(0, fpt_type::kText, std::string(100, 'b'));
  const Bytes afterBoth = OnDisk();
  EXPECT_EQ(fpt.GiveBackBlocks(a), 0);  // not the last: stays, unused
  EXPECT_EQ(OnDisk(), afterBoth);
  EXPECT_EQ(fpt.GiveBackBlocks(b), 0);
  Bytes disk = OnDisk();
  EXPECT_EQ(disk.size(), static_cast<std::size_t>(b) * 64);
  EXPECT_EQ(BigAt(disk, 0), static_cast<uint32_t>(b));
  EXPECT_EQ(fpt.WriteMemo(0, fpt_type::kText, "c"), b);
  EXPECT_EQ(fpt.Errors, Errors{});
}

// A second station holding the header lock: the write gives up after ten attempts, writing
// nothing; once it lets go, the write goes through.
TEST_F(FptMemoTest, ALockedHeaderStopsTheWrite) {
  WriteFile(Path(), NewFptHeader(64));
  const std::string path = Path();
  Child holder([path](Child& self) {
    platform::FileHandle h = 0;
    if (platform::OpenFile(path, kSharedReadWrite, h) != 0) return 1;
    if (platform::LockRegion(h, 0, 1) != 0) return 2;
    self.Tell("locked");
    self.Hear();
    return platform::CloseFile(h) == 0 ? 0 : 3;
  });
  ASSERT_EQ(holder.Await(), "locked");
  Fpt fpt(Table());
  fpt.EnsureOpen();
  fpt.Errors.clear();
  EXPECT_EQ(fpt.WriteMemo(5, fpt_type::kText, "text"), 5);
  EXPECT_EQ(fpt.Errors, (Errors{{5, 6102}}));
  EXPECT_EQ(OnDisk(), NewFptHeader(64));
  holder.Send("release");
  EXPECT_EQ(holder.Wait(), 0);
  fpt.Errors.clear();
  EXPECT_EQ(fpt.WriteMemo(5, fpt_type::kText, "text"), 8);
  EXPECT_EQ(fpt.Errors, Errors{});
  EXPECT_FALSE(fpt.Locked());
}

// Two stations writing memos at once never hand out the same blocks.
TEST_F(FptMemoTest, TwoStationsNeverShareBlocks) {
  WriteFile(Path(), NewFptHeader(64));
  const std::string table = Table();
  auto station = [table](char letter) {
    return [table, letter](Child& self) {
      FptMemoFile fpt(table);
      fpt.EnsureOpen();
      self.Tell("ready");
      self.Hear();
      for (int i = 0; i < 200; ++i) {
        std::string text(static_cast<std::size_t>(1 + (i * 37) % 300), letter);
        text += std::to_string(i);
        BlockNo b = 0;
        for (int tries = 0; tries < 1000 && b == 0; ++tries) b = fpt.WriteMemo(0, 1, text);
        if (b == 0) return 1;
        self.Tell(std::to_string(b) + " " + text);
      }
      self.Tell("done");
      return 0;
    };
  };
  Child a(station('a'));
  Child b(station('b'));
  ASSERT_EQ(a.Await(), "ready");
  ASSERT_EQ(b.Await(), "ready");
  a.Send("go");
  b.Send("go");
  std::vector<std::pair<BlockNo, std::string>> written;
  for (Child* c : {&a, &b}) {
    for (std::string word = c->Await(); word != "done" && !word.empty(); word = c->Await()) {
      const std::size_t space = word.find(' ');
      written.push_back({std::stoi(word.substr(0, space)), word.substr(space + 1)});
    }
  }
  EXPECT_EQ(a.Wait(), 0);
  EXPECT_EQ(b.Wait(), 0);
  ASSERT_EQ(written.size(), 400u);
  Fpt fpt(Table());
  fpt.EnsureOpen();
  std::vector<std::pair<int64_t, int64_t>> ranges;
  for (const auto& [block, text] : written) {
    EXPECT_EQ(fpt.ReadMemo(block).Bytes, text);
    ranges.push_back({block, block + fpt.LocateMemo(block).Blocks});
  }
  std::sort(ranges.begin(), ranges.end());
  for (std::size_t i = 1; i < ranges.size(); ++i) EXPECT_LE(ranges[i - 1].second, ranges[i].first);
  EXPECT_EQ(fpt.NextFree(), static_cast<uint32_t>(ranges.back().second));
}

}  // namespace
}  // namespace engine
