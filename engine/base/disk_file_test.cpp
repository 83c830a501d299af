/*
 * Tests DiskFile and its module against real files in a temporary directory. Most cases build a
 * file object on a fixed 20-byte file, run operations on it and compare the recorded code and info
 * pairs, the object's state and the bytes left on disk. Lock conflicts are provoked by a second
 * object on the same path or by a child process. The exit procedure is tested with a child that
 * stops on a run-time error while the parent probes its ranges.
 */
#include "engine/base/disk_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "engine/base/disk_file_module.h"
#include "platform/files.h"
#include "platform/runtime.h"
#include "testsupport/child_process.h"
#include "testsupport/recording_errors.h"
#include "testsupport/test_support.h"

namespace engine {
namespace {

using testsupport::Child;
using testsupport::TempDir;
using testsupport::WriteText;

// A DiskFile whose Error records instead of ending the program.
using RecordingFile = testsupport::RecordingErrors<DiskFile>;

using Errors = testsupport::ErrorList;

class DiskFileTest : public testing::Test {
 protected:
  void SetUp() override {
    platform::FileServices().Reset();
    // Twenty distinct bytes, which make 20 records of 1 byte, 10 of 2 or 5 of 4, so a wrong offset
    // shows up as wrong text.
    WriteText(path_, "0123456789ABCDEFGHIJ");
  }
  TempDir dir_;
  std::string path_ = dir_ / "data.bin";
};

TEST_F(DiskFileTest, ConstructionAssignsTheNameAndRegisters) {
  // Counts are compared with this starting value, so the test does not need an empty registry.
  int before = DiskFiles().OpenFiles.Count();
  {
    // The file on disk is data.bin; finding it under the upper-case name shows that the lookup
    // ignores case.
    RecordingFile f(dir_ / "DATA.BIN", kSharedReadWrite);
    EXPECT_TRUE(f.Exists());
    EXPECT_TRUE(f.Shared());
    EXPECT_EQ(f.OpenMode(), 0x42);
    EXPECT_EQ(f.DirEntry().Size, 20);
    EXPECT_EQ(f.Handle(), 0);
    EXPECT_TRUE(DiskFiles().SharingActive);
    EXPECT_EQ(DiskFiles().OpenFiles.Count(), before + 1);
    // A new file is added at the end, so its index equals the count before it came.
    EXPECT_EQ(DiskFiles().OpenFiles.IndexOf(&f), before);
    RecordingFile missing(dir_ / "none", kExclusiveReadWrite);
    EXPECT_FALSE(missing.Exists());
    EXPECT_FALSE(missing.Shared());
    EXPECT_EQ(missing.DirEntry().Name, "");
  }
  EXPECT_EQ(DiskFiles().OpenFiles.Count(), before);
}

TEST_F(DiskFileTest, KeepsLongNamesWhole) {
  std::string deep = dir_.Path();
  while (deep.size() < 200) deep += "/level-with-a-long-name";
  // The loop ends at 200 characters or more, and "/table.dbf" adds 10, so the whole name has at
  // least 210.
  testsupport::MakeDirs(deep);
  RecordingFile f(deep + "/table.dbf", kExclusiveReadWrite);
  f.Create(1);
  f.WriteAt(0, "x", 1);
  f.Close();
  EXPECT_EQ(f.Name(), deep + "/table.dbf");
  EXPECT_TRUE(f.Errors.empty());
  EXPECT_EQ(testsupport::ReadText(deep + "/table.dbf"), "x");
}

TEST_F(DiskFileTest, ReadOnlyFilesGetAReadOnlyOpenMode) {
  // Write permission has to go before the objects are built, because the constructor looks the
  // file up and settles the open mode.
  chmod(path_.c_str(), 0444);
  RecordingFile shared(path_, kSharedReadWrite);
  EXPECT_EQ(shared.OpenMode(), 0x20);
  // 0x20 is 32, still above 8, so the changed mode keeps counting as shared.
  EXPECT_TRUE(shared.Shared());
  RecordingFile plain(path_, kExclusiveReadWrite);
  EXPECT_EQ(plain.OpenMode(), 0x00);
  shared.Open(1);  // the read-only mode opens
  EXPECT_TRUE(shared.Errors.empty());
  char c = 0;
  shared.ReadAt(0, &c, 1);
  EXPECT_EQ(c, '0');
}

TEST_F(DiskFileTest, PositionsAreRecordsAndMinusOneIsTheCurrentPosition) {
  RecordingFile f(path_, kSharedReadWrite);
  f.Open(4);
  EXPECT_EQ(f.RecordSize(), 4);
  EXPECT_EQ(f.FileSize(), 5);
  char buf[9] = {};
  // Record 1 starts at byte 1 * 4 = 4. The read leaves the position at 2, which is where the next
  // read, at the current position, begins.
  f.ReadAt(1, buf, 1);
  EXPECT_EQ(std::string(buf, 4), "4567");
  f.ReadAt(DiskFile::kCurrentPosition, buf, 1);
  EXPECT_EQ(std::string(buf, 4), "89AB");
  EXPECT_EQ(f.Position(), 3);
  f.ReadAt(4, buf, 2);  // one record is left: a short transfer, no error
  EXPECT_EQ(f.Transferred(), 1);
  // The position moves by the count asked for, not by the count delivered: 4 + 2 = 6, although
  // only one record came.
  EXPECT_EQ(f.Position(), 6);
  f.WriteAt(0, "wxyz", 1);
  // The write at 0 left the position at 1, so this one fills bytes 4 to 7.
  f.WriteAt(DiskFile::kCurrentPosition, "WXYZ", 1);
  EXPECT_EQ(f.Transferred(), 1);
  EXPECT_EQ(f.Position(), 2);
  EXPECT_TRUE(f.Errors.empty());
  f.Close();
  EXPECT_EQ(testsupport::ReadText(path_), "wxyzWXYZ89ABCDEFGHIJ");
}

TEST_F(DiskFileTest, WriteFromEndOverwritesTheEndMark) {
  WriteText(path_, std::string("header") + "\x1a");
  RecordingFile f(path_, kSharedReadWrite);
  f.Open(1);
  const char record[] = "REC\x1a";
  // The file has 7 bytes. Stepping back 1 starts the write at 6, over the old end mark, and 4
  // records end at 10.
  f.WriteFromEnd(record, 4, 1);
  EXPECT_EQ(f.Transferred(), 4);
  EXPECT_EQ(f.Position(), 10);
  // Starts at 10 - 1 = 9 and again replaces the mark, so the file ends with 13 bytes and a single
  // mark.
  f.WriteFromEnd(record, 4, 1);
  f.Close();
  EXPECT_EQ(testsupport::ReadText(path_), "headerRECREC\x1a");
  EXPECT_TRUE(f.Errors.empty());
}

TEST_F(DiskFileTest, LockHoldsOneRangeAtATime) {
  RecordingFile f(path_, kSharedReadWrite);
  f.Open(1);
  EXPECT_EQ(f.Unlock(), 0);  // nothing held: nothing happens
  // The file is only 20 bytes long; a range may lie wholly past its end.
  EXPECT_EQ(f.Lock(100, 10), 0);
  EXPECT_EQ(f.Lock(100, 10), 0);  // the same range again
  EXPECT_EQ(f.Lock(0, 1), 33);    // a different one is refused
  EXPECT_TRUE(f.Locked());
  EXPECT_EQ(f.LockOffset(), 100);
  EXPECT_EQ(f.LockLength(), 10);
  RecordingFile other(path_, kSharedReadWrite);
  other.Open(1);
  // Byte 105 lies within 100 to 109, the range held by the first object.
  EXPECT_EQ(other.Lock(105, 1), 33);  // a second object is a second station
  EXPECT_FALSE(other.Locked());
  EXPECT_EQ(f.Unlock(), 0);
  EXPECT_FALSE(f.Locked());
  EXPECT_EQ(other.Lock(5, 1), 0);
  // The range is 0 to 19, from 20 records of 1 byte, and byte 5 is taken.
  EXPECT_EQ(f.LockFile(), 33);  // the whole file overlaps the other's byte
  other.Close();                // Close releases the range
  EXPECT_FALSE(other.Locked());
  EXPECT_EQ(f.LockFile(), 0);
  EXPECT_EQ(f.LockLength(), 20);
  EXPECT_TRUE(f.Errors.empty());
}

TEST_F(DiskFileTest, UnsharedFilesTakeNoLocksAndSharedOnesRefuseNameChanges) {
  RecordingFile plain(path_, kExclusiveReadWrite);
  plain.Open(1);
  EXPECT_EQ(plain.Lock(0, 1), 1);
  EXPECT_FALSE(plain.Locked());
  // Lock does not call Error, but it does leave its code in LastError().
  EXPECT_EQ(plain.LastError(), 1);
  plain.Close();  // a compatibility-mode open excludes any deny-none open

  RecordingFile shared(path_, kSharedReadWrite);
  shared.Open(1);
  // Refused on the open file, while the other two are tried after Close, since they work on a
  // closed one. The list below keeps the order of the calls.
  shared.Truncate(5);
  shared.Close();
  shared.Erase();
  shared.Rename(dir_ / "renamed");
  EXPECT_EQ(shared.Errors, (Errors{{5, 1109}, {5, 1104}, {5, 1106}}));
  EXPECT_EQ(testsupport::ReadText(path_).size(), 20u);
}

TEST_F(DiskFileTest, TruncateRenameAndEraseOnAPlainFile) {
  RecordingFile f(path_, kExclusiveReadWrite);
  f.Open(2);
  // Three records of 2 bytes keep the first 6 bytes, the "012345" read back below.
  f.Truncate(3);
  EXPECT_EQ(f.FileSize(), 3);
  f.Close();
  f.Rename(dir_ / "moved.bin");
  EXPECT_EQ(f.Name(), dir_ / "moved.bin");
  EXPECT_EQ(testsupport::ReadText(dir_ / "moved.bin"), "012345");
  // Erase goes by the name Rename has just stored, so it removes moved.bin.
  f.Erase();
  EXPECT_FALSE(FileExists(dir_ / "moved.bin"));
  EXPECT_TRUE(f.Errors.empty());
}

TEST_F(DiskFileTest, FailuresReportTheDosCodeAndTheOperation) {
  RecordingFile missing(dir_ / "none", kSharedReadWrite);
  missing.Open(1);
  EXPECT_EQ(missing.Errors, (Errors{{2, 1107}}));
  EXPECT_EQ(missing.LastError(), 2);

  RecordingFile closed(path_, kExclusiveReadWrite);
  char buf[4];
  // On a file that was never opened, each operation reports 103 (file not open) under its own info
  // number.
  closed.ReadAt(0, buf, 1);
  closed.WriteAt(0, buf, 1);
  closed.FileSize();
  closed.Close();  // nothing to close: no error
  EXPECT_EQ(closed.Errors, (Errors{{103, 1101}, {103, 1102}, {103, 1105}}));

  RecordingFile noDir(dir_ / "nodir/file", kExclusiveReadWrite);
  // Code 3 is DOS's path not found, as opposed to 2 above, where the directory exists and the file
  // does not.
  noDir.Create(1);
  noDir.Rename(dir_ / "x");
  EXPECT_EQ(noDir.Errors, (Errors{{3, 1108}, {3, 1106}}));

  RecordingFile renamed(path_, kExclusiveReadWrite);
  renamed.Rename(dir_ / "nodir/x");
  EXPECT_EQ(renamed.Errors, (Errors{{3, 1106}}));
  EXPECT_EQ(renamed.Name(), dir_ / "nodir/x");  // the name changes whatever the result
}

TEST_F(DiskFileTest, ADirectoryCannotBeOpenedForWriting) {
  testsupport::MakeDirs(dir_ / "adir");
  RecordingFile f(dir_ / "adir", kExclusiveReadWrite);
  platform::FileHandle h = 0;
  // Opening the directory directly for reading first shows that it can be opened at all, so the
  // failure below comes from the read/write mode.
  ASSERT_EQ(platform::OpenFile(dir_ / "adir", 0, h), 0);  // a directory opens for reading only
  EXPECT_EQ(platform::CloseFile(h), 0);
  f.Open(1);  // read/write on a directory fails
  EXPECT_EQ(f.Errors, (Errors{{5, 1107}}));
}

TEST_F(DiskFileTest, FileExistsLooksForFilesOnly) {
  testsupport::MakeDirs(dir_ / "sub");
  EXPECT_TRUE(FileExists(dir_ / "DATA.BIN"));
  EXPECT_FALSE(FileExists(dir_ / "sub"));
  EXPECT_FALSE(FileExists(""));
  EXPECT_FALSE(FileExists(dir_ / "none"));
  // The last search found nothing, and a failed search empties the record, so no earlier match
  // remains.
  EXPECT_EQ(DiskFiles().Search.Name, "");
}

TEST_F(DiskFileTest, UnlockAllRegionsReleasesEveryHeldRange) {
  RecordingFile a(path_, kSharedReadWrite);
  RecordingFile b(path_, kSharedReadWrite);
  a.Open(1);
  b.Open(1);
  ASSERT_EQ(a.Lock(0, 4), 0);
  ASSERT_EQ(b.Lock(10, 4), 0);
  UnlockAllRegions();
  EXPECT_TRUE(a.Locked());  // the flags stay as they were
  // The check runs in another process with its own handle. Its range, 0 to 13, covers both 0 to 3
  // and 10 to 13, so one successful lock proves that both were released.
  Child checker([&](Child&) {
    platform::FileHandle h = 0;
    EXPECT_EQ(platform::OpenFile(path_, 0x42, h), 0);
    return platform::LockRegion(h, 0, 14);
  });
  EXPECT_EQ(checker.Wait(), 0);
}

// A station that holds a range and a header range and then stops with a run-time error: the exit
// procedure of the disk file module releases both while the process is still alive, which another
// process checks from an exit procedure that runs after it.
TEST_F(DiskFileTest, TheExitProcedureReleasesRangesAfterARunTimeError) {
  std::string path = path_;
  Child station([path](Child& self) {
    platform::Runtime().Reset();
    platform::StartRuntime("station");
    // Installed before the module's procedure, which goes to the head of the chain, so this one
    // runs after it. Hear then keeps the process alive while the parent tests the ranges.
    platform::InstallExitProcedure([&self] {
      self.Tell("exit procedures ran");
      self.Hear();
    });
    StartDiskFileModule();
    // Made with new, so no end of scope runs the destructor, which would close the file and
    // release the ranges itself.
    auto* table = new DiskFile(path, kSharedReadWrite);
    table->Open(1);
    if (table->Lock(0x40000000, 96) != 0) return 1;
    if (table->LockHeaderRange(0, 8) != 0) return 1;
    self.Tell("locked");
    self.Hear();
    platform::RunError(5);  // as a failing operation would
  });
  ASSERT_EQ(station.Await(), "locked");
  platform::FileHandle h = 0;
  ASSERT_EQ(platform::OpenFile(path_, 0x42, h), 0);
  // No pause and no retries, so the refused locks below answer without waiting.
  platform::SetShareRetry(0, 0);
  EXPECT_EQ(platform::LockRegion(h, 0x40000000, 96), 33);
  EXPECT_EQ(platform::LockRegion(h, 0, 8), 33);
  station.Send("fail now");
  ASSERT_EQ(station.Await(), "exit procedures ran");
  EXPECT_EQ(platform::LockRegion(h, 0x40000000, 96), 0);  // released before the process ended
  EXPECT_EQ(platform::LockRegion(h, 0, 8), 0);            // the header range too
  station.Send("go on");
  // The exit status is the code passed to RunError.
  EXPECT_EQ(station.Wait(), 5);
  EXPECT_EQ(platform::CloseFile(h), 0);
}

TEST_F(DiskFileTest, ARegistryListsItsFilesWithoutOwningThem) {
  RecordingFile f(path_, kExclusiveReadWrite);
  {
    FileRegistry registry;
    registry.Add(&f);
    registry.Add(nullptr);
    // The file lives on the stack, so a registry that owned its items would destroy it here, in
    // FreeAll or at the end of the block.
    registry.RemoveAndFree(&f);
    registry.Add(&f);
    registry.FreeAll();
    EXPECT_EQ(registry.Count(), 0);
    registry.Add(&f);
  }  // the registry goes with the file still in it
  EXPECT_TRUE(f.Exists());
  // The module's own registry is a separate list and still has the file as its last entry.
  EXPECT_EQ(DiskFiles().OpenFiles.IndexOf(&f), DiskFiles().OpenFiles.Count() - 1);
  EXPECT_TRUE(f.Errors.empty());
}

}  // namespace
}  // namespace engine
