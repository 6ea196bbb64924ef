// The host file layer: descriptors, case-forgiving lookup, refusals and the failure seam.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/stat.h>

#include "platform/system.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test works in a scratch folder of its own, `dir`; At() names a file in it.
class FilesTest : public ::testing::Test {
protected:
    // Disarms any fault a test left set, so it cannot fail a later test's file call.
    void TearDown() override { SetFileFault(FILE_FAULT_NONE); }
    std::string At(const std::string& name) const { return dir + "/" + name; }
    void Put(const std::string& name, const std::string& bytes) const { WriteFileBytes(At(name), bytes); }
    std::string Get(const std::string& name) const { return ReadFileBytes(At(name)); }
    ScratchFolder scratch;
    // Declared after scratch so that the folder exists when dir is initialised from it.
    const std::string dir = scratch.path().string();
};

TEST_F(FilesTest, WritesThenReadsAFile)
{
    int fd = FileOpenReplace(At("hello.txt").c_str());
    ASSERT_NE(fd, NO_FILE);
    EXPECT_EQ(FileWrite(fd, "hello", 5), 5);
    FileClose(fd);

    fd = FileOpenRead(At("hello.txt").c_str());
    ASSERT_NE(fd, NO_FILE);
    // Zeroed and larger than the file, so the five bytes read end in a NUL for STREQ.
    char buffer[8] = {};
    EXPECT_EQ(FileSizeOfHandle(fd), 5);
    EXPECT_EQ(FileRead(fd, buffer, 8), 5);
    EXPECT_STREQ(buffer, "hello");
    FileClose(fd);
}

TEST_F(FilesTest, LookupForgivesCaseAndBackslashes)
{
    fs::create_directory(At("Media"));
    Put("Media/Ship.PNG", "x");
    Put("a.txt", "lower");
    Put("A.TXT", "upper");
    struct Case {
        std::string asked, found;
    } cases[] = {
        {"media\\ship.png", "Media/Ship.PNG"},
        {"MEDIA/SHIP.png", "Media/Ship.PNG"},
        {"a.txt", "a.txt"},               // exact name first
        {"A.TXT", "A.TXT"},
        {"A.txt", "A.TXT"},               // several matches: first in byte order
        {"media/New.dat", "Media/New.dat"},  // a new name keeps its case, in the folder found
        {"nothing/here.txt", "nothing/here.txt"},
    };
    for (const Case& c : cases) {
        std::string out;
        // Lookup succeeds even when nothing matches, giving back a name to create.
        ASSERT_TRUE(LookupFileName(At(c.asked).c_str(), out)) << c.asked;
        EXPECT_EQ(out, At(c.found)) << c.asked;
    }
}

TEST_F(FilesTest, LookupWorksOnRelativeNames)
{
    fs::path old = fs::current_path();
    fs::current_path(dir);
    Put("Data.Bin", "12");
    std::string out;
    EXPECT_TRUE(LookupFileName("data.bin", out));
    EXPECT_EQ(out, "Data.Bin");
    EXPECT_TRUE(LookupFileName("./DATA.BIN", out));
    // The "./" prefix is kept as asked, with only the file part changed to its real case.
    EXPECT_EQ(out, "./Data.Bin");
    // The checks above are EXPECTs, so the working directory is always restored.
    fs::current_path(old);
}

TEST_F(FilesTest, WritersReplaceTheFileTheyFind)
{
    Put("save.dat", "old contents");
    int fd = FileOpenReplace(At("Save.DAT").c_str());
    ASSERT_NE(fd, NO_FILE);
    FileWrite(fd, "new", 3);
    FileClose(fd);
    EXPECT_EQ(Get("save.dat"), "new");
    // The replacement went into the existing file, with no new name in the asked case.
    EXPECT_FALSE(fs::exists(At("Save.DAT")));

    fd = FileOpenAppend(At("SAVE.dat").c_str());
    ASSERT_NE(fd, NO_FILE);
    FileWrite(fd, "+", 1);
    FileClose(fd);
    EXPECT_EQ(Get("save.dat"), "new+");
}

TEST_F(FilesTest, ReplaceLeavesAnOpenReaderItsBytes)
{
    Put("f", "first");
    int reader = FileOpenRead(At("f").c_str());
    int writer = FileOpenReplace(At("f").c_str());
    FileWrite(writer, "second", 6);
    char buffer[8] = {};
    // The reader still sees the old five bytes, so replacing does not truncate the file an open
    // reader holds.
    EXPECT_EQ(FileRead(reader, buffer, 8), 5);
    EXPECT_STREQ(buffer, "first");
    FileClose(reader);
    FileClose(writer);
}

TEST_F(FilesTest, DirectoryNeverOpensAsAFile)
{
    fs::create_directory(At("folder"));
    EXPECT_EQ(FileOpenRead(At("folder").c_str()), NO_FILE);
    EXPECT_EQ(FileOpenReplace(At("folder").c_str()), NO_FILE);
    EXPECT_EQ(FileOpenAppend(At("folder").c_str()), NO_FILE);
    // FileRemove refuses a folder; FileRemoveDirectory is what removes one.
    EXPECT_FALSE(FileRemove(At("folder").c_str()));
    FileStatus status;
    // Stat finds the folder through a name in another case.
    ASSERT_TRUE(FileStat(At("FOLDER").c_str(), status));
    EXPECT_TRUE(status.isDirectory);
}

// Only a regular file opens for a reader that must never wait: a FIFO without a writer (whose
// blocking open would wait for one), a device, a folder and a missing name are refused at once,
// a link to a regular file opens, and what opened reads and seeks.
TEST_F(FilesTest, OnlyARegularFileOpensAsOneAndNothingWaits)
{
    Put("movie", "0123456789");
    ASSERT_EQ(mkfifo(At("fifo").c_str(), 0600), 0);
    fs::create_directory(At("folder"));
    fs::create_symlink(At("movie"), At("link"));
    struct Case {
        std::string path;
        bool opens;
    };
    const Case cases[] = {
        {At("movie"), true}, {At("link"), true},     {At("fifo"), false}, {"/dev/zero", false},
        {At("folder"), false}, {At("missing"), false}, {"", false},
    };
    for (const Case& c : cases) {
        const int fd = FileOpenRegular(c.path.c_str());
        EXPECT_EQ(fd != NO_FILE, c.opens) << c.path;
        if (fd == NO_FILE) continue;
        char bytes[4] = {};
        EXPECT_EQ(FileSeek(fd, 6, FILE_FROM_START), 6) << c.path;
        EXPECT_EQ(FileRead(fd, bytes, 4), 4) << c.path;
        EXPECT_EQ(std::string(bytes, 4), "6789") << c.path;
        EXPECT_EQ(FileRead(fd, bytes, 4), 0) << c.path;  // the end, not a wait
        FileClose(fd);
    }
}

TEST_F(FilesTest, NamesOfLimitLengthAreRefused)
{
    std::string out;
    std::string longest(FILE_NAME_LIMIT - 1, 'a');
    // FILE_NAME_LIMIT counts one more than the longest accepted name.
    EXPECT_TRUE(LookupFileName(longest.c_str(), out));
    std::string tooLong(FILE_NAME_LIMIT, 'a');
    EXPECT_FALSE(LookupFileName(tooLong.c_str(), out));
    // A refused lookup leaves the output empty.
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(FileOpenRead(tooLong.c_str()), NO_FILE);
    EXPECT_EQ(FileOpenReplace(tooLong.c_str()), NO_FILE);
    EXPECT_FALSE(LookupFileName("", out));
    EXPECT_FALSE(LookupFileName(nullptr, out));
}

TEST_F(FilesTest, SeamFailsTheNextOperationOnce)
{
    Put("f", "abc");
    SetFileFault(FILE_FAULT_OPEN);
    EXPECT_EQ(FileOpenRead(At("f").c_str()), NO_FILE);
    int fd = FileOpenRead(At("f").c_str());
    ASSERT_NE(fd, NO_FILE);
    char buffer[4];
    SetFileFault(FILE_FAULT_READ);
    EXPECT_EQ(FileRead(fd, buffer, 3), -1);
    // The fault applies to one call only, and the next read succeeds.
    EXPECT_EQ(FileRead(fd, buffer, 3), 3);
    FileClose(fd);

    fd = FileOpenAppend(At("f").c_str());
    SetFileFault(FILE_FAULT_WRITE);
    EXPECT_EQ(FileWrite(fd, "d", 1), -1);
    EXPECT_EQ(FileWrite(fd, "d", 1), 1);
    FileClose(fd);
    // The failed write added nothing, and the second write appended one byte.
    EXPECT_EQ(Get("f"), "abcd");
}

TEST_F(FilesTest, SeekAndSize)
{
    Put("f", "0123456789");
    int fd = FileOpenRead(At("f").c_str());
    EXPECT_EQ(FileSeek(fd, 4, FILE_FROM_START), 4);
    EXPECT_EQ(FileSeek(fd, 2, FILE_FROM_CURRENT), 6);
    EXPECT_EQ(FileSeek(fd, -1, FILE_FROM_END), 9);
    // The position stays at 9 from the seek before, which the read of '9' shows.
    EXPECT_EQ(FileSeek(fd, -100, FILE_FROM_START), -1);  // refused; the pointer stays
    char c = 0;
    EXPECT_EQ(FileRead(fd, &c, 1), 1);
    EXPECT_EQ(c, '9');
    FileClose(fd);
    EXPECT_EQ(FileSeek(NO_FILE, 0, FILE_FROM_START), -1);
    EXPECT_EQ(FileSizeOfHandle(NO_FILE), -1);
}

TEST_F(FilesTest, FoldersAndListing)
{
    EXPECT_TRUE(FileMakeDirectory(At("Sub").c_str()));
    // A folder of the same name in another case counts as existing. A missing parent also fails.
    EXPECT_FALSE(FileMakeDirectory(At("sub").c_str()));  // exists, in another case
    EXPECT_FALSE(FileMakeDirectory(At("missing/child").c_str()));
    Put("Sub/file.txt", "x");
    std::vector<DirectoryEntry> entries;
    ASSERT_TRUE(FileListDirectory(At("SUB").c_str(), entries));
    std::map<std::string, bool> seen;
    for (const DirectoryEntry& e : entries) seen[e.name] = e.isDirectory;
    // The listing includes the "." and ".." entries.
    EXPECT_EQ(seen, (std::map<std::string, bool>{{".", true}, {"..", true}, {"file.txt", false}}));
    EXPECT_FALSE(FileListDirectory(At("none").c_str(), entries));
    EXPECT_TRUE(FileRemove(At("sub/FILE.TXT").c_str()));
    // The first remove found the file through a name in another case, so nothing is left to
    // remove.
    EXPECT_FALSE(FileRemove(At("sub/file.txt").c_str()));
    EXPECT_TRUE(FileRemoveDirectory(At("SUB").c_str()));
    EXPECT_FALSE(fs::exists(At("Sub")));
}

TEST_F(FilesTest, PrivateFolderUnderTempAndExclusiveCreation)
{
    // Removes any earlier private folder before TEMP is pointed at the scratch folder.
    FileRemovePrivateFolder();
    SavedEnv savedTemp("TEMP");
    setenv("TEMP", dir.c_str(), 1);
    std::string folder = FilePrivateFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(dir));
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    // Only the owner may read, write or enter the private folder.
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    std::string file = folder + "/x.bin";
    int fd = FileCreateExclusive(file.c_str());
    ASSERT_NE(fd, NO_FILE);
    FileClose(fd);
    EXPECT_EQ(FileCreateExclusive(file.c_str()), NO_FILE);  // never reuses what is there
    fs::create_symlink(At("target"), folder + "/link");
    // A symlink counts as an existing name: the create fails and the link's target is not made.
    EXPECT_EQ(FileCreateExclusive((folder + "/link").c_str()), NO_FILE);
    EXPECT_FALSE(fs::exists(At("target")));

    FileRemovePrivateFolder();
    EXPECT_FALSE(fs::exists(folder));
}

}  // namespace
