/*
 * Exercises the DOS-style file services and name resolution against a real POSIX file system, with
 * GoogleTest. The tests build their files in a temporary directory, call the service under test,
 * and judge the result by the returned DOS code together with what a second route shows: another
 * handle, a plain read of the file, or stat and fstat. ASSERT guards steps that later lines depend
 * on, while EXPECT lets a test go on. Checks that could hang, or that must alter standard
 * descriptors, run in a child process through EXPECT_EXIT, so the test program's own descriptors
 * stay as they were.
 */
#include "platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/dos_errors.h"
#include "platform/names.h"
#include "testsupport/mounts.h"
#include "testsupport/test_support.h"

namespace platform {
namespace {

using testsupport::TempDir;
using testsupport::WriteText;

// Resolution works component by component. A directory or file that exists is given its spelling
// on disk, so the result can be passed to a case-sensitive open.
TEST(NameResolution, FindsExistingEntriesWithoutCase) {
  TempDir dir;
  testsupport::MakeDirs(dir / "Data/Sub");
  WriteText(dir / "Data/Sub/tempo.dbf", "x");
  EXPECT_EQ(ResolveName(dir / "DATA/SUB/TEMPO.DBF"), dir / "Data/Sub/tempo.dbf");
  EXPECT_EQ(ResolveName(dir / "data/sub/Tempo.Dbf"), dir / "Data/Sub/tempo.dbf");
  // A name that matches nothing keeps the caller's spelling from that component on.
  EXPECT_EQ(ResolveName(dir / "DATA/NEW/File.TXT"), dir / "Data/NEW/File.TXT");
  // Both directories exist, so they take their disk spelling, and just the last component keeps
  // the caller's. A create through this name therefore lands in the existing directory.
  EXPECT_EQ(ResolveName(dir / "data/sub/NEW.DBF"), dir / "Data/Sub/NEW.DBF");
}

// Needs a file system that tells case apart, since the three names must be three files. Asking for
// "aB" returns it although "Ab" sorts earlier, so the exact match is preferred over byte order.
// "AB" has no exact match, and the order Ab, aB, ab decides.
TEST(NameResolution, PrefersTheExactNameThenTheFirstInByteOrder) {
  TempDir dir;
  WriteText(dir / "aB", "1");
  WriteText(dir / "Ab", "2");
  WriteText(dir / "ab", "3");
  EXPECT_EQ(ResolveName(dir / "aB"), dir / "aB");
  EXPECT_EQ(ResolveName(dir / "AB"), dir / "Ab");  // 'A' sorts before 'a'
}

TEST(NameResolution, RelativeNamesResolveInTheCurrentDirectory) {
  TempDir dir;
  WriteText(dir / "disk.cfg", "line");
  std::string saved = testsupport::CurrentDir();
  ASSERT_EQ(chdir(dir.Path().c_str()), 0);
  EXPECT_EQ(ResolveName("DISK.CFG"), "disk.cfg");
  // AbsolutePath puts the current directory in front and leaves the case alone: the result ends in
  // DISK.CFG although the file on disk is disk.cfg.
  EXPECT_EQ(AbsolutePath("DISK.CFG"), testsupport::CurrentDir() + "/DISK.CFG");
  // The current directory belongs to the whole process, so it is put back for the tests that
  // follow and before the temporary directory goes away.
  ASSERT_EQ(chdir(saved.c_str()), 0);
  EXPECT_EQ(AbsolutePath("/abs/x"), "/abs/x");
}

TEST(FileServices, CreateWritesAndReadsWithTransferredCounts) {
  TempDir dir;
  FileHandle h = 0;
  ASSERT_EQ(CreateFile(dir / "NEW.DAT", h), 0);
  EXPECT_GT(h, 2);
  std::size_t n = 0;
  ASSERT_EQ(WriteBytes(h, 0, "abcdef", 6, n), 0);
  EXPECT_EQ(n, 6u);
  char buf[16] = {};
  // Asks for 10 bytes at offset 4 of a 6-byte file, so 6 - 4 = 2 bytes arrive and the code is
  // still 0. Callers must look at the count to notice the end.
  ASSERT_EQ(ReadBytes(h, 4, buf, 10, n), 0);
  EXPECT_EQ(n, 2u);  // the end of the file is no error
  EXPECT_EQ(std::string(buf, 2), "ef");
  int64_t len = 0;
  ASSERT_EQ(FileLength(h, len), 0);
  EXPECT_EQ(len, 6);
  ASSERT_EQ(TruncateFile(h, 3), 0);
  ASSERT_EQ(FileLength(h, len), 0);
  EXPECT_EQ(len, 3);
  EXPECT_EQ(CloseFile(h), 0);
  // Nothing was opened since the first close, so the number cannot have been reused, and the
  // second close must be refused.
  EXPECT_EQ(CloseFile(h), dos::kInvalidHandle);
  EXPECT_EQ(testsupport::ReadText(dir / "NEW.DAT"), "abc");  // created with the spelling given
}

// The length of any open handle is the size the file system reports for it: a regular file
// grown and cut by writes of this handle and of another, a FIFO, a directory, a device.
TEST(FileServices, FileLengthIsTheSizeOfWhatTheHandleIsOpenOn) {
  TempDir dir;
  WriteText(dir / "data.bin", "0123456789");
  FileHandle a = 0, b = 0;
  ASSERT_EQ(OpenFile(dir / "data.bin", open_mode::kReadWrite | open_mode::kDenyNone, a), 0);
  ASSERT_EQ(OpenFile(dir / "data.bin", open_mode::kRead | open_mode::kDenyNone, b), 0);
  std::size_t n = 0;
  int64_t len = 0;
  // One byte at offset 100 of a 10-byte file makes the length 100 + 1 = 101. Handle b did not
  // write, yet must report the same, so a length remembered per handle would fail here.
  ASSERT_EQ(WriteBytes(a, 100, "x", 1, n), 0);
  for (FileHandle h : {a, b}) {
    ASSERT_EQ(FileLength(h, len), 0);
    EXPECT_EQ(len, 101);
  }
  char byte = 0;
  ASSERT_EQ(ReadBytes(b, 9, &byte, 1, n), 0);  // the offset of a transfer is its own
  EXPECT_EQ(byte, '9');
  ASSERT_EQ(TruncateFile(a, 4), 0);
  ASSERT_EQ(FileLength(b, len), 0);
  EXPECT_EQ(len, 4);
  for (FileHandle h : {a, b}) EXPECT_EQ(CloseFile(h), 0);

  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // A FIFO opened for reading and writing has its own writer: the open does not wait.
  struct Other {
    std::string Name;
    uint8_t Access;
  };
  for (const Other& other :
       {Other{dir / "fifo", open_mode::kReadWrite}, Other{dir.Path(), open_mode::kRead},
        Other{"/dev/zero", open_mode::kRead}}) {
    SCOPED_TRACE(other.Name);
    FileHandle h = 0;
    ASSERT_EQ(OpenFile(other.Name, other.Access | open_mode::kDenyNone, h), 0);
    struct stat st {};
    // A FileHandle is used directly as a POSIX descriptor here, which gives a size to compare with
    // that does not pass through FileLength.
    ASSERT_EQ(fstat(h, &st), 0);
    ASSERT_EQ(FileLength(h, len), 0);
    EXPECT_EQ(len, st.st_size);
    EXPECT_EQ(CloseFile(h), 0);
  }
}

// ReadEnd answers with one read whether the file still ends where it ended, and the bytes before
// that end; another handle's write or cut in between is seen.
TEST(FileServices, ReadEndTellsWhetherTheFileStillEndsThereAndGivesTheBytesBeforeIt) {
  // The end is taken as 10 throughout. With Count 4, five bytes are asked for from offset 6:
  // exactly four come back if the file still ends at 10. Grown by one with Count 1, two bytes come
  // from offset 9 instead of one; cut by one, none do.
  TempDir dir;
  struct Case {
    const char* What;
    int64_t Change;  // bytes the other handle adds (> 0) or cuts (< 0) after the end was taken
    std::size_t Count;
    bool EndsThere;
  };
  for (const Case& c :
       {Case{"unchanged, the end mark", 0, 1, true},
        Case{"unchanged, an incomplete record", 0, 4, true}, Case{"grown by one byte", 1, 1, false},
        Case{"grown by a record", 5, 3, false}, Case{"cut by one byte", -1, 1, false},
        Case{"cut by three", -3, 2, false}}) {
    SCOPED_TRACE(c.What);
    WriteText(dir / "t.dbf", "0123456789");
    FileHandle mine = 0, other = 0;
    ASSERT_EQ(OpenFile(dir / "t.dbf", open_mode::kReadWrite | open_mode::kDenyNone, mine), 0);
    ASSERT_EQ(OpenFile(dir / "t.dbf", open_mode::kReadWrite | open_mode::kDenyNone, other), 0);
    std::size_t n = 0;
    if (c.Change > 0) {
      ASSERT_EQ(WriteBytes(other, 10, "abcdefgh", static_cast<std::size_t>(c.Change), n), 0);
    }
    if (c.Change < 0) {
      ASSERT_EQ(TruncateFile(other, static_cast<uint64_t>(10 + c.Change)), 0);
    }
    char tail[8] = {};
    // Starts as the opposite of the expected answer, so a call that left it untouched would fail.
    bool endsThere = !c.EndsThere;
    ASSERT_EQ(ReadEnd(mine, 10, tail, c.Count, endsThere), 0);
    EXPECT_EQ(endsThere, c.EndsThere);
    if (c.EndsThere) {
      EXPECT_EQ(std::string(tail, c.Count), std::string("0123456789").substr(10 - c.Count));
    }
    for (FileHandle h : {mine, other}) EXPECT_EQ(CloseFile(h), 0);
  }
  // What it cannot answer with one read of a regular file, it does not answer.
  FileHandle h = 0;
  ASSERT_EQ(OpenFile(dir / "t.dbf", open_mode::kReadWrite | open_mode::kDenyNone, h), 0);
  char tail[4] = {};
  // Set to true so that the check below proves a refused call clears it. A caller that looks at
  // the flag alone then does not take a refusal for a match.
  bool endsThere = true;
  EXPECT_EQ(ReadEnd(h, 2, tail, 3, endsThere), dos::kInvalidFunction);  // more bytes than the end
  EXPECT_EQ(ReadEnd(h, 2, tail, 0, endsThere), dos::kInvalidFunction);
  EXPECT_FALSE(endsThere);
  EXPECT_EQ(CloseFile(h), 0);
  EXPECT_EQ(ReadEnd(h, 10, tail, 1, endsThere), dos::kInvalidFunction);  // closed
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  // The handle is valid and open here, so the refusal comes from the kind of file, unlike the
  // closed handle above.
  ASSERT_EQ(OpenFile(dir / "fifo", open_mode::kReadWrite | open_mode::kDenyNone, h), 0);
  endsThere = true;
  EXPECT_EQ(ReadEnd(h, 1, tail, 1, endsThere), dos::kInvalidFunction);  // a short read says nothing
  EXPECT_FALSE(endsThere);
  EXPECT_EQ(CloseFile(h), 0);
}

// The name given differs in case from the one on disk. The create must empty the existing file,
// and the stat of the exact upper-case spelling must fail, or two files would differ by case
// alone.
TEST(FileServices, CreateEmptiesAnExistingFileWhateverItsCase) {
  TempDir dir;
  WriteText(dir / "tempo.dbf", std::string(1000, 'x'));
  FileHandle h = 0;
  ASSERT_EQ(CreateFile(dir / "TEMPO.DBF", h), 0);
  EXPECT_EQ(CloseFile(h), 0);
  EXPECT_EQ(testsupport::ReadText(dir / "tempo.dbf"), "");
  struct stat st {};
  EXPECT_NE(stat((dir / "TEMPO.DBF").c_str(), &st), 0);  // no second file
}

// One row of the error table. `call` is a plain function pointer, so the lambdas cannot capture
// anything and get their directory as the argument.
struct ErrorCase {
  const char* what;
  int (*call)(const TempDir&);
  int expected;
};

TEST(FileServices, ReportsDosErrorCodes) {
  // Expected codes are written as numbers, which pins the values themselves and not just the
  // constants. A missing last component gives 2, while a missing directory on the way gives 3.
  const ErrorCase cases[] = {
      {"open a missing file",
       [](const TempDir& d) {
         FileHandle h = 0;
         return OpenFile(d / "none", 2, h);
       },
       2},
      {"open in a missing directory",
       [](const TempDir& d) {
         FileHandle h = 0;
         return OpenFile(d / "nodir/none", 0, h);
       },
       3},
      {"create in a missing directory",
       [](const TempDir& d) {
         FileHandle h = 0;
         return CreateFile(d / "nodir/x", h);
       },
       3},
      {"create over a read-only file",
       [](const TempDir& d) {
         FileHandle h = 0;
         return CreateFile(d / "ro.txt", h);
       },
       5},
      {"open a read-only file for writing",
       [](const TempDir& d) {
         FileHandle h = 0;
         return OpenFile(d / "RO.TXT", 2, h);
       },
       5},
      {"create over a directory",
       [](const TempDir& d) {
         FileHandle h = 0;
         return CreateFile(d / "sub", h);
       },
       5},
      {"delete a read-only file", [](const TempDir& d) { return DeleteFile(d / "ro.txt"); }, 5},
      {"delete a missing file", [](const TempDir& d) { return DeleteFile(d / "none"); }, 2},
      {"delete a directory", [](const TempDir& d) { return DeleteFile(d / "sub"); }, 5},
      {"change to a missing directory", [](const TempDir& d) { return ChangeDir(d / "none"); }, 3},
      {"change to a file", [](const TempDir& d) { return ChangeDir(d / "ro.txt"); }, 3},
      {"remove a missing directory", [](const TempDir& d) { return RemoveDir(d / "none"); }, 3},
      {"remove a directory that is not empty",
       [](const TempDir& d) { return RemoveDir(d / "sub"); }, 5},
      {"rename onto an existing file",
       [](const TempDir& d) { return RenameFile(d / "sub/f", d / "ro.txt"); }, 5},
      {"read the first line of a missing file",
       [](const TempDir& d) {
         std::string s;
         return ReadFirstLine(d / "none", 255, s);
       },
       2},
  };
  for (const ErrorCase& c : cases) {
    // A new directory for each row keeps a call that wrongly succeeds, such as a delete, from
    // disturbing the next rows. The file `sub/f` makes `sub` non-empty and also serves as the
    // source of the rename.
    TempDir dir;
    WriteText(dir / "ro.txt", "r");
    chmod((dir / "ro.txt").c_str(), 0444);
    testsupport::MakeDirs(dir / "sub");
    WriteText(dir / "sub/f", "f");
    EXPECT_EQ(c.call(dir), c.expected) << c.what;
  }
}

TEST(FileServices, OpensAReadOnlyFileForReading) {
  TempDir dir;
  WriteText(dir / "ro.txt", "r");
  chmod((dir / "ro.txt").c_str(), 0444);
  FileHandle h = 0;
  ASSERT_EQ(OpenFile(dir / "ro.txt", open_mode::kRead, h), 0);
  EXPECT_EQ(CloseFile(h), 0);
}

// The source is found despite its case, and the new name, which matches nothing, is created as
// spelled. The final open shows that the delete through NEW.TXT removed new.txt.
TEST(FileServices, RenameAndDeleteResolveNamesWithoutCase) {
  TempDir dir;
  WriteText(dir / "old.txt", "data");
  ASSERT_EQ(RenameFile(dir / "OLD.TXT", dir / "new.txt"), 0);
  EXPECT_EQ(testsupport::ReadText(dir / "new.txt"), "data");
  ASSERT_EQ(DeleteFile(dir / "NEW.TXT"), 0);
  FileHandle h = 0;
  EXPECT_EQ(OpenFile(dir / "new.txt", 0, h), dos::kFileNotFound);
}

// Trailing blanks are kept, and an over-long line is cut: 300 characters with a limit of 255 give
// 255. The 1Ah literal is split in two because the letters "af" of "after" would otherwise be read
// as further hex digits.
TEST(FileServices, ReadFirstLine) {
  struct Case {
    std::string content;
    std::size_t max;
    std::string line;
  } cases[] = {
      {"/data/cat/\r\nsecond\r\n", 255, "/data/cat/"},
      {"/data/cat/\nsecond", 255, "/data/cat/"},
      {"no newline", 255, "no newline"},
      {"trailing  \n", 255, "trailing  "},
      {"", 255, ""},
      {"\nsecond", 255, ""},
      {"text\x1a"
       "after",
       255, "text"},
      {std::string(300, 'a') + "\nb", 255, std::string(255, 'a')},
      {std::string(600, 'b'), 255, std::string(255, 'b')},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteText(dir / "DISK.CFG", c.content);
    // Holds old text so that the rows expecting an empty line prove the call overwrites it.
    std::string line = "old";
    ASSERT_EQ(ReadFirstLine(dir / "disk.cfg", c.max, line), 0);
    EXPECT_EQ(line, c.line) << c.content.substr(0, 20);
  }
}

// A zero byte does not end a line, so the limit alone stops the read. If it did not, the alarm
// would kill the child by signal, which is not an exit with code 0.
TEST(FileServicesDeathTest, ReadFirstLineStopsAtTheLongestLineItCanGive) {
  // A device that never ends and has no line end gives its first 255 characters.
  EXPECT_EXIT(
      {
        alarm(10);  // reading for ever fails the test instead of holding it
        std::string line;
        int rc = ReadFirstLine("/dev/zero", 255, line);
        _exit(rc == 0 && line == std::string(255, '\0') ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The first read asks for 16 bytes and must return with the 3 present instead of waiting for more.
// Closing the pipe's one write end is what turns the second read into end of input; left open,
// that read would wait until the alarm. Exit codes 2, 3 and 4 separate a failed setup, first read
// and second read.
TEST(FileServicesDeathTest, ReadStandardInputGivesWhatComesAndTheEnd) {
  EXPECT_EXIT(
      {
        alarm(10);
        int feed[2];
        if (pipe(feed) != 0 || dup2(feed[0], STDIN_FILENO) < 0) _exit(2);
        if (write(feed[1], "abc", 3) != 3) _exit(2);
        char buf[16];
        std::size_t got = 0;
        if (ReadStandardInput(buf, sizeof buf, got) != 0 || got != 3) _exit(3);
        close(feed[1]);
        if (ReadStandardInput(buf, sizeof buf, got) != 0 || got != 0) _exit(4);
        _exit(0);
      },
      testing::ExitedWithCode(0), "");
}

TEST(FileServices, CurrentDirectoryRoundTrip) {
  TempDir dir;
  std::string saved;
  ASSERT_EQ(GetCurrentDir(saved), 0);
  testsupport::MakeDirs(dir / "Inner");
  ASSERT_EQ(ChangeDir(dir / "INNER"), 0);
  std::string now;
  ASSERT_EQ(GetCurrentDir(now), 0);
  EXPECT_EQ(now.substr(now.size() - 6), "/Inner");
  // Must come before RemoveDir, which refuses the current directory with 5.
  ASSERT_EQ(ChangeDir(saved), 0);
  ASSERT_EQ(RemoveDir(dir / "inner"), 0);
}

// POSIX hands out the lowest free descriptor, so with 0 and 1 closed a plain open would return one
// of them. The service has to move past the standard numbers itself.
TEST(FileServicesDeathTest, HandlesNeverTakeTheStandardNumbers) {
  TempDir dir;
  WriteText(dir / "f", "x");
  EXPECT_EXIT(
      {
        close(0);
        close(1);
        FileHandle h = 0;
        int rc = OpenFile(dir / "f", 0, h);
        _exit(rc == 0 && h > 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// A create, a rename and a delete change a directory: a failure of the system in one of them is
// reported as a failed write (29), not as a read fault. A tmpfs without free inodes refuses the
// create with ENOSPC.
TEST(FileErrors, ACreateOnAFileSystemWithoutRoomIsAWriteFault) {
  TempDir dir;
  testsupport::MakeDirs(dir / "disk");
  std::string why;
  // Declared after `dir`, so it is destroyed first, before the directory it is mounted on. Where
  // the mount cannot be made the test is skipped.
  auto disk = testsupport::ScopedMount::Tmpfs(dir / "disk", why, "nr_inodes=3");
  if (!disk) GTEST_SKIP() << why;
  int rc = dos::kOk;
  // Each pass uses a new name and so needs another inode. Eight tries exceed the three inodes
  // allowed, so a create must fail inside the loop, and `rc` keeps that first failure.
  for (int n = 0; n < 8 && rc == dos::kOk; ++n) {
    FileHandle handle = 0;
    rc = CreateFile(dir / ("disk/f" + std::to_string(n)), handle);
    if (rc == dos::kOk) {
      EXPECT_EQ(CloseFile(handle), 0);
    }
  }
  EXPECT_EQ(rc, dos::kWriteFault);
}

}  // namespace
}  // namespace platform
