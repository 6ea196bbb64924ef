// INI documents: parsing, lookups and changes, and the write-back of the current document.
#include "files/ini_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "archive_writer.h"
#include "files/data_archive.h"
#include "files/file_channels.h"
#include "files/file_ops.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Each test runs in a scratch folder of its own, `dir`, as the current directory.
class IniTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        SetFileFault(FILE_FAULT_NONE);
        GetIniFile().Reset();
    }
    // Names in the folder, so a test can see that nothing else was written.
    int EntryCount(const fs::path& folder)
    {
        int n = 0;
        for ([[maybe_unused]] auto& e : fs::directory_iterator(folder)) ++n;
        return n;
    }
    ScratchFolder scratch{true};
    const fs::path dir = scratch.path();
};

IniFile Parse(const std::string& text)
{
    WriteFileBytes("parse.ini", text);
    IniFile doc;
    doc.Load("parse.ini");
    return doc;
}

TEST_F(IniTest, ReadChangeAndWriteBack)
{
    WriteFileBytes("game.ini", "[Graphics]\r\nwidth=640\r\n");
    OpenIniFile("game.ini");
    EXPECT_STREQ(GetIniValue("graphics", "WIDTH", "0").c_str(), "640");
    PutIniValue("Graphics", "height", "480");
    OpenIniFile("");
    EXPECT_EQ(ReadFileBytes("game.ini"), "[Graphics]\r\nwidth=640\r\nheight=480\r\n");
}

TEST_F(IniTest, ParseRules)
{
    struct Case {
        const char* text;
        const char* written;
    } cases[] = {
        {"a=1\n[S]\nb=2\n", "[]\r\na=1\r\n[S]\r\nb=2\r\n"},           // pairs before any header
        {"[My Section]\nk=v\n", "[My]\r\nk=v\r\n"},                   // the name stops at a blank
        {"[A]\n[B]\nk=v\n", "[B]\r\nk=v\r\n"},                        // a header without pairs vanishes
        {"[A]\nkey1 = a b\nkey1=c\n", "[A]\r\nkey1=a b\r\nkey1=c\r\n"},  // duplicates kept
        {"[A]\n=5\nkey=\nnokey\nkey = \t\nc=\x01\x02\n", "[A]\r\n=5\r\n"},        // empty key; nothing after '='
        {"[A]\nk=v \t\x01\r\n", "[A]\r\nk=v \r\n"},                   // control bytes go, spaces stay
        {"; note\n  [A]  \n\tk\t=\t v w\n", "[A]\r\nk=v w\r\n"},      // comments and blanks
        {"[A]\nx=1\n[]\ny=2\n", "[A]\r\nx=1\r\n[A]\r\ny=2\r\n"},      // "[]" keeps the name
        {"[]\nx=1\n", "[]\r\nx=1\r\n"},
        {"[A]\r\nk=v\r\n", "[A]\r\nk=v\r\n"},                         // CR LF endings
        {"[A]]\nk=v", "[A]]\r\nk=v\r\n"},                             // one ']' cut; no final LF
        {"[ A=B]\nk=v\n", "[A]\r\nk=v\r\n"},
        {"", ""},
    };
    for (const Case& c : cases) {
        IniFile doc = Parse(c.text);
        EXPECT_STREQ(doc.ToText().c_str(), c.written) << "text: " << c.text;
        EXPECT_EQ(doc.dirty, 0);
    }
}

TEST_F(IniTest, LookupTakesFirstMatchWithoutCase)
{
    IniFile doc = Parse("[A]\nkey1 = a b\nKEY1=c\n[a]\nother=1\n");
    EXPECT_STREQ(doc.Lookup("a", "Key1", "d").c_str(), "a b");
    EXPECT_STREQ(doc.Lookup("A", "other", "d").c_str(), "d");  // only the first [a] is searched
    EXPECT_STREQ(doc.Lookup("B", "key1", "d").c_str(), "d");
}

TEST_F(IniTest, LongLinesArriveInPieces)
{
    std::string value(1500, 'x');
    IniFile doc = Parse("[A]\nk=" + value + "\nn=1\n");
    EXPECT_EQ(doc.Lookup("A", "k", "").len, 1022u);  // the first 1024 bytes of the line
    EXPECT_STREQ(doc.Lookup("A", "n", "").c_str(), "1");
    EXPECT_EQ(doc.sections[0].pairs.count, 2);  // the rest had no '=' and was ignored
}

TEST_F(IniTest, PutRules)
{
    IniFile doc = Parse("[A]\na=1\nb=2\nc=3\n[B]\nx=1\n[C]\ny=2\n");
    doc.Put("a", "A", "");  // removes the pair; the last pair takes its place
    EXPECT_STREQ(doc.ToText().c_str(), "[A]\r\nc=3\r\nb=2\r\n[B]\r\nx=1\r\n[C]\r\ny=2\r\n");
    EXPECT_EQ(doc.dirty, 1);

    doc.dirty = 0;
    doc.Put("a", "", "");  // removes the section; the last section takes its place
    EXPECT_STREQ(doc.ToText().c_str(), "[C]\r\ny=2\r\n[B]\r\nx=1\r\n");
    EXPECT_EQ(doc.dirty, 1);

    doc.dirty = 0;
    doc.Put("Z", "", "");     // no such section: nothing
    doc.Put("N", "k", "");    // appends the section only
    EXPECT_EQ(doc.dirty, 0);
    EXPECT_STREQ(doc.ToText().c_str(), "[C]\r\ny=2\r\n[B]\r\nx=1\r\n[N]\r\n");

    doc.Put("b", "X", "9");   // replaces
    doc.Put("n", "k", "v");   // appends
    EXPECT_EQ(doc.dirty, 1);
    EXPECT_STREQ(doc.ToText().c_str(), "[C]\r\ny=2\r\n[B]\r\nx=9\r\n[N]\r\nk=v\r\n");
}

// The bytes written back for a small document of every shape: the unnamed section, inner and
// trailing blanks, a section left empty, a value holding a NUL byte, and the order of changes.
TEST_F(IniTest, WrittenBytesOfASmallDocument)
{
    WriteFileBytes("small.ini", "top=1\n[Video]\nmode = full screen  \nbpp=32\n[Audio]\nvolume=0.5\r\n"
                                "[video]\nmode=again\n");
    OpenIniFile("small.ini");
    PutIniValue("Audio", "muted", "no");
    PutIniValue("video", "BPP", "16");
    PutIniValue("Empty", "nothing", "");
    BasicString withNul;
    std::memcpy(withNul.WritableBuffer(3), "a\0b", 3);
    withNul.len = 3;
    PutIniValue("Bytes", "nul", withNul);
    OpenIniFile("");
    EXPECT_EQ(ReadFileBytes("small.ini"), std::string("[]\r\ntop=1\r\n"
                                                      "[Video]\r\nmode=full screen  \r\nbpp=16\r\n"
                                                      "[Audio]\r\nvolume=0.5\r\nmuted=no\r\n"
                                                      "[video]\r\nmode=again\r\n"
                                                      "[Empty]\r\n"
                                                      "[Bytes]\r\nnul=a\0b\r\n",
                                                      127));
}

// A file of many small sections keeps no spare room per section; a later put still grows.
TEST_F(IniTest, LoadedSectionsHoldExactlyTheirPairs)
{
    IniFile doc = Parse("[A]\na=1\n[B]\nx=1\ny=2\nz=3\n");
    ASSERT_EQ(doc.sections.count, 2);
    EXPECT_EQ(doc.sections[0].pairs.capacity, 1);
    EXPECT_EQ(doc.sections[1].pairs.capacity, 3);
    for (int i = 0; i < 200; ++i) doc.Put("A", ("k" + std::to_string(i)).c_str(), "v");
    EXPECT_EQ(doc.sections[0].pairs.count, 201);
    EXPECT_STREQ(doc.Lookup("a", "k199", "").c_str(), "v");
    EXPECT_STREQ(doc.Lookup("a", "a", "").c_str(), "1");
    EXPECT_STREQ(doc.Lookup("b", "z", "").c_str(), "3");
}

TEST_F(IniTest, ReopeningWritesFirst)
{
    WriteFileBytes("a.ini", "[S]\r\nk=1\r\n");
    OpenIniFile("a.ini");
    PutIniValue("S", "k", "2");
    OpenIniFile("a.ini");
    EXPECT_EQ(ReadFileBytes("a.ini"), "[S]\r\nk=2\r\n");
    EXPECT_STREQ(GetIniValue("S", "k", "").c_str(), "2");
    EXPECT_EQ(GetIniFile().dirty, 0);
}

TEST_F(IniTest, MissingFileStartsEmptyUnderItsName)
{
    OpenIniFile("new.ini");
    EXPECT_EQ(GetIniFile().sections.count, 0);
    EXPECT_STREQ(GetIniFile().name.c_str(), "new.ini");
    EXPECT_FALSE(fs::exists("new.ini"));
    PutIniValue("S", "k", "v");
    OpenIniFile("");
    EXPECT_EQ(ReadFileBytes("new.ini"), "[S]\r\nk=v\r\n");
}

TEST_F(IniTest, NoFileOpenWritesNothing)
{
    OpenIniFile("");
    PutIniValue("S", "k", "v");
    OpenIniFile("other.ini");
    OpenIniFile("");
    EXPECT_EQ(EntryCount(dir), 0);
}

TEST_F(IniTest, MatchesNamesWithoutCase)
{
    WriteFileBytes("Config.INI", "[S]\r\nk=1\r\n");
    OpenIniFile("config.ini");
    EXPECT_STREQ(GetIniValue("s", "K", "").c_str(), "1");
    PutIniValue("S", "k", "2");
    OpenIniFile("");
    EXPECT_EQ(ReadFileBytes("Config.INI"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(EntryCount(dir), 1);
}

TEST_F(IniTest, WriteBackGoesWhereTheFileWasLoaded)
{
    fs::create_directory("elsewhere");
    WriteFileBytes("cfg.ini", "[S]\r\nk=1\r\n");
    OpenIniFile("cfg.ini");
    PutIniValue("S", "k", "2");
    ASSERT_EQ(SetWorkingDirectory("elsewhere"), 1.0);
    OpenIniFile("");
    EXPECT_EQ(ReadFileBytes(dir / "cfg.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(EntryCount(dir / "elsewhere"), 0);
}

// The program is not told, but the error log names the file and the system's reason.
TEST_F(IniTest, FailedWriteKeepsTheOldFile)
{
    ScratchErrorLog log;
    const std::string logLine = "Could not write " + (dir / "cfg.ini").string() + ": Input/output error\n";
    for (FileFault fault : {FILE_FAULT_OPEN, FILE_FAULT_WRITE}) {
        log.Remove();
        WriteFileBytes("cfg.ini", "[S]\r\nk=1\r\n");
        OpenIniFile("cfg.ini");
        PutIniValue("S", "k", "2");
        SetFileFault(fault);
        OpenIniFile("");
        SetFileFault(FILE_FAULT_NONE);
        EXPECT_EQ(ReadFileBytes("cfg.ini"), "[S]\r\nk=1\r\n") << "fault " << fault;
        EXPECT_EQ(EntryCount(dir), 1) << "the new file is removed";
        EXPECT_EQ(log.Text(), logLine) << "fault " << fault;
    }
}

TEST_F(IniTest, WriteBackKeepsPermissions)
{
    WriteFileBytes("cfg.ini", "[S]\r\nk=1\r\n");
    fs::permissions("cfg.ini", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    OpenIniFile("cfg.ini");
    PutIniValue("S", "k", "2");
    OpenIniFile("");
    EXPECT_EQ(ReadFileBytes("cfg.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(fs::status("cfg.ini").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(IniTest, MemoryNameIsReadAsItIsAndNeverWritten)
{
    WriteFileBytes("game.dat", BuildArchive({{"cfg.ini", "[S]\r\nk=packed\r\n"}}));
    CreateArchives();
    SetArchivePaths("game.dat", "game.dat");
    char name[ARCHIVE_NAME_SIZE];
    ASSERT_EQ(ResolveArchivePath(gDataArchive, "cfg.ini", name, 1), 1);
    ASSERT_EQ(std::string(name, 6), "mem://");

    OpenIniFile(name);
    EXPECT_STREQ(GetIniValue("S", "k", "").c_str(), "packed");
    ReadSource still;
    EXPECT_TRUE(still.Open(name));  // loading did not release the block
    still.Close();

    PutIniValue("S", "k", "changed");
    EXPECT_STREQ(GetIniValue("S", "k", "").c_str(), "changed");
    OpenIniFile("");
    EXPECT_EQ(EntryCount(dir), 1);  // only the archive

    // An archive entry opened by its plain name is read from memory too: never written.
    OpenIniFile("cfg.ini");
    EXPECT_STREQ(GetIniValue("S", "k", "").c_str(), "packed");
    PutIniValue("S", "k", "changed");
    OpenIniFile("");
    EXPECT_EQ(EntryCount(dir), 1);
    DestroyArchives();
}

TEST_F(IniTest, WritesBackAtExit)
{
    fs::create_directory("elsewhere");
    WriteFileBytes("cfg.ini", "[S]\r\nk=1\r\n");
    EXPECT_EXIT(
        {
            OpenIniFile("cfg.ini");
            PutIniValue("S", "k", "2");
            SetWorkingDirectory("elsewhere");  // as shutdown does before the handlers run
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes("cfg.ini"), "[S]\r\nk=2\r\n");
    EXPECT_EQ(EntryCount("elsewhere"), 0);
}

TEST_F(IniTest, UnchangedDocumentIsNotWrittenAtExit)
{
    WriteFileBytes("cfg.ini", "; comment\r\n[S]\r\nk=1\r\n");
    EXPECT_EXIT(
        {
            OpenIniFile("cfg.ini");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(ReadFileBytes("cfg.ini"), "; comment\r\n[S]\r\nk=1\r\n");
}

}  // namespace
