// Path resolution through data archives: disk first, entries as memory files or temporary
// files, and archives that lie about themselves.
#include "files/data_archive.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_writer.h"
#include "core/last_error.h"
#include "files/file_channels.h"
#include "files/memory_files.h"
#include "platform/files.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

struct Resolved {
    int result;
    std::string out;
};

// Each test runs in a scratch folder of its own, `dir`, as the current directory, with $TEMP
// at its "tmp" folder.
class ArchiveTest : public ::testing::Test {
protected:
    // The members scratch, dir and savedTemp are built before SetUp runs, so the old $TEMP is
    // already saved when it is overwritten here, and it is put back when savedTemp is destroyed.
    // "tmp" is created relative to the current directory, which is the scratch folder.
    // ClearLastErrorCode comes last so that gLastErrorCode checks in a test see only what the
    // test's own calls set.
    void SetUp() override
    {
        fs::create_directory("tmp");
        setenv("TEMP", (dir + "/tmp").c_str(), 1);
        FileRemovePrivateFolder();
        CreateArchives();
        ClearLastErrorCode();
    }
    // Channels are closed before the archives are destroyed. The injected file fault is cleared so
    // that a test setting FILE_FAULT_OPEN, _WRITE or _READ does not carry it into the next test.
    void TearDown() override
    {
        CloseAllChannels();
        DestroyArchives();
        SetFileFault(FILE_FAULT_NONE);
    }
    // Both archives read this archive from a memory block.
    void UseMemoryArchive(const std::string& bytes)
    {
        BasicString name = MemoryFileName(RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size())));
        SetArchivePaths(name, name);
    }
    // Default arguments are evaluated at each call, so archive is whatever gDataArchive holds at
    // that moment, including null after DestroyArchives.
    static Resolved Resolve(const char* name, int toMemory = 1, DataArchive* archive = gDataArchive)
    {
        char out[ARCHIVE_NAME_SIZE];
        // Filling with '#' means an output the call never wrote shows up as '#' characters rather
        // than as an empty string, which the tests read as a miss.
        std::memset(out, '#', sizeof out);
        int result = ResolveArchivePath(archive, name, out, toMemory);
        return {result, out};
    }
    // The bytes behind a resolved name, through the one read source.
    static std::string Contents(const std::string& name)
    {
        ReadSource src;
        if (!src.Open(name.c_str())) return "<cannot open>";
        std::string bytes(static_cast<size_t>(src.size), '\0');
        if (src.size > 0 && !src.Read(bytes.data(), src.size)) return "<cannot read>";
        return bytes;
    }
    // Declared before dir, whose initializer reads its path, and before savedTemp; members are
    // built in declaration order and destroyed in reverse.
    ScratchFolder scratch{true};
    const std::string dir = scratch.path().string();
    SavedEnv savedTemp{"TEMP"};
};

TEST_F(ArchiveTest, ResolvesAnEntryToAMemoryFile)
{
    WriteFileBytes("game.dat", BuildArchive({{"ship.png", "SHIP-PIXELS"}}));
    SetArchivePaths("game.dat", "game.dat");
    // The folder part media/ is ignored and the match ignores case, so Ship.PNG finds the entry
    // stored as ship.png.
    Resolved r = Resolve("media/Ship.PNG");
    ASSERT_EQ(r.result, 1);
    EXPECT_EQ(r.out.substr(0, 6), "mem://");
    EXPECT_EQ(r.out.size(), 23u);
    EXPECT_EQ(Contents(r.out), "SHIP-PIXELS");
}

TEST_F(ArchiveTest, EmptyLastComponentFindsNothing)
{
    UseMemoryArchive(BuildArchive({{"ship.png", "x"}}));
    // A name ending in a separator has an empty last component. This counts as a miss inside a
    // usable archive: out is empty, not the name, and enabled stays 1.
    Resolved r = Resolve("media/");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(gDataArchive->enabled, 1);
    EXPECT_EQ(Resolve("nothing.png").out, "");  // a missing entry leaves the archive enabled
    EXPECT_EQ(gDataArchive->enabled, 1);
    EXPECT_EQ(Resolve("").result, 0);
    // A null name is accepted and also yields an empty output.
    EXPECT_EQ(Resolve(nullptr).out, "");
}

TEST_F(ArchiveTest, DiskComesFirstAndStillReleases)
{
    UseMemoryArchive(BuildArchive({{"a.png", "from archive"}, {"b.png", "b"}}));
    WriteFileBytes("b.png", "from disk");
    Resolved first = Resolve("a.png");
    ASSERT_EQ(first.result, 1);
    // b.png exists on disk, so its plain name comes back even though the archive also holds b.png.
    // That resolve still releases the memory file made for a.png, so the old name no longer opens
    // and FileSizeOf reports 0 with RTERR_NO_SUCH_FILE.
    Resolved disk = Resolve("b.png");
    EXPECT_EQ(disk.result, 1);
    EXPECT_EQ(disk.out, "b.png");
    EXPECT_EQ(Contents(first.out), "<cannot open>");  // released by the second resolve
    EXPECT_EQ(FileSizeOf(first.out.c_str()), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
}

TEST_F(ArchiveTest, FoldersAreNotFilesNorArchives)
{
    fs::create_directory("thing.png");
    UseMemoryArchive(BuildArchive({{"other.png", "x"}}));
    // A folder named thing.png does not count as a disk file. The lookup goes on to the archive,
    // which lacks the entry, so out is empty.
    Resolved r = Resolve("thing.png");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");

    // The archive path now names a folder. The resolve gives the plain name back with result 0 and
    // sets enabled to 0, the pattern for an archive that cannot be used at all, as against the
    // empty out of a missing entry.
    SetArchivePaths(dir.c_str(), dir.c_str());  // the executable's folder, as at start-up
    r = Resolve("missing.png");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "missing.png");
    EXPECT_EQ(gDataArchive->enabled, 0);
    WriteFileBytes(dir + "/game.dat", BuildArchive({{"missing.png", "x"}}));
    // The archive path still names the folder, not game.dat, so adding the file there does not
    // bring the archive back.
    EXPECT_EQ(Resolve("missing.png").out, "missing.png");  // stays disabled
    SetArchivePaths("game.dat", "game.dat");
    // A path to a real archive file enables it again; game.dat resolves relative to the current
    // folder, dir, which now holds it.
    EXPECT_EQ(Resolve("missing.png").result, 1);
}

TEST_F(ArchiveTest, FirstOfTwoCaseDuplicatesWins)
{
    UseMemoryArchive(BuildArchive({{"Tile.PNG", "first"}, {"tile.png", "second"}}));
    // Lookup ignores case, and of the two matching entries the first in directory order wins.
    EXPECT_EQ(Contents(Resolve("TILE.png").out), "first");
}

TEST_F(ArchiveTest, NegativeOffsetsCountFromTheEnd)
{
    ArchiveLayout layout;
    layout.prefix = std::string(777, 'P');  // an archive appended to another file
    layout.negativeOffsets = true;
    // With negativeOffsets, BuildArchive stores each offset as its position minus the final file
    // length, which is data plus the 7 trailer bytes (3 of magic, 4 of directory offset). So
    // one.txt's offset is 777 minus that length: a negative value that still lands just past the
    // prefix.
    WriteFileBytes("joined.exe", BuildArchive({{"one.txt", "1111"}, {"two.txt", std::string(5000, 't')}}, layout));
    SetArchivePaths("joined.exe", "joined.exe");
    EXPECT_EQ(Contents(Resolve("one.txt").out), "1111");
    // A backslash works as a folder separator, and the match ignores case.
    EXPECT_EQ(Contents(Resolve("dir\\TWO.TXT").out), std::string(5000, 't'));
}

// Every entry of a directory of 5,000 resolves to its own bytes. The names run from 9 to 250
// bytes, so entries of every length straddle the blocks the directory is read in.
TEST_F(ArchiveTest, EveryEntryOfALargeDirectory)
{
    constexpr int ENTRIES = 5000;
    auto nameOf = [](int i) {
        // Every 500th name gets 240 padding bytes and the rest get i % 41. For example, i = 1000
        // gives "1000" plus 240 n's plus ".bin", 248 bytes, still inside the single length byte
        // BuildArchive writes per name.
        size_t pad = i % 500 == 0 ? 240 : static_cast<size_t>(i % 41);
        return std::to_string(i) + std::string(pad, 'n') + ".bin";
    };
    auto bytesOf = [](int i) { return "entry " + std::to_string(i) + std::string(static_cast<size_t>(i % 97), 'b'); };
    std::vector<ArchiveItem> items;
    for (int i = 0; i < ENTRIES; ++i) items.push_back({nameOf(i), bytesOf(i)});
    std::string archive = BuildArchive(items);
    // The archive must exceed 128 KiB, so a change to the name or byte patterns that shrinks it
    // fails here rather than quietly testing less.
    ASSERT_GT(archive.size(), size_t{128} << 10);
    WriteFileBytes("big.dat", archive);
    SetArchivePaths("big.dat", "big.dat");

    // Counting mismatches keeps a failure to one message instead of up to 5,000.
    int wrong = 0;
    for (int i = 0; i < ENTRIES; ++i) {
        Resolved r = Resolve(("media/" + nameOf(i)).c_str());
        if (r.result != 1 || Contents(r.out) != bytesOf(i)) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
    // A miss after the full directory reports empty text and leaves the archive enabled, the same
    // as in a small archive.
    Resolved missing = Resolve("absent.bin");
    EXPECT_EQ(missing.result, 0);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(gDataArchive->enabled, 1);
}

TEST_F(ArchiveTest, TemporaryExtractionInThePrivateFolder)
{
    // A stored size of 26 at offset 0 gives the letters A and A.
    std::string contents;
    // Searches for contents whose packed form is exactly 26 bytes. It tries the empty string
    // first, then "a1", "aa2" and so on, up to 63 'a's plus a digit, and stops at the first fit.
    for (int n = 1; n < 64 && PackEntry(contents).size() != 26; ++n) contents = std::string(n, 'a') + char('0' + n % 10);
    ASSERT_EQ(PackEntry(contents).size(), 26u);
    UseMemoryArchive(BuildArchive({{"a.mp3", contents}, {"b.mp3", "bee"}}));

    // toMemory 0 through gMediaArchive extracts the entry to a real file instead of a memory file.
    Resolved r = Resolve("music/a.mp3", 0, gMediaArchive);
    ASSERT_EQ(r.result, 1);
    std::string folder = FilePrivateFolder();
    EXPECT_EQ(r.out, folder + "/sbxAAa.mp3");
    // The private folder is created inside $TEMP, which SetUp pointed at dir/tmp.
    EXPECT_EQ(fs::path(folder).parent_path(), fs::path(dir + "/tmp"));
    EXPECT_EQ(ReadFileBytes(r.out), contents);
    EXPECT_STREQ(gMediaArchive->lastTempFile, r.out.c_str());

    Resolved next = Resolve("b.mp3", 0, gMediaArchive);
    ASSERT_EQ(next.result, 1);
    EXPECT_FALSE(fs::exists(r.out));  // the next resolve removes the previous extraction
    EXPECT_TRUE(fs::exists(next.out));

    DestroyArchives();  // shutdown
    // DestroyArchives removes the private folder together with the extraction still in it, and
    // sets both global archive pointers to null; TearDown calls it once more afterwards.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(gMediaArchive, nullptr);
    EXPECT_EQ(gDataArchive, nullptr);
}

TEST_F(ArchiveTest, TemporaryFileFailuresLeaveNothing)
{
    UseMemoryArchive(BuildArchive({{"song.mp3", std::string(3000, 's')}}));
    // An open fault makes extraction fail: result 0 and the plain name come back, as for an
    // unusable archive.
    SetFileFault(FILE_FAULT_OPEN);
    Resolved r = Resolve("song.mp3", 0, gMediaArchive);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "song.mp3");

    SetFileFault(FILE_FAULT_WRITE);  // a full disk
    r = Resolve("song.mp3", 0, gMediaArchive);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "song.mp3");
    // After the write fault no file is left in the private folder and lastTempFile is cleared, so
    // nothing half-extracted remains for a later resolve.
    EXPECT_TRUE(fs::is_empty(FilePrivateFolder()));
    EXPECT_EQ(gMediaArchive->lastTempFile[0], '\0');

    // A later attempt extracts all 3000 bytes.
    r = Resolve("song.mp3", 0, gMediaArchive);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(ReadFileBytes(r.out), std::string(3000, 's'));
}

TEST_F(ArchiveTest, HostileArchives)
{
    const std::string packed = PackEntry("payload-payload-payload");
    // Overwrites the first four bytes of the packed entry with size, least significant byte first;
    // the case names call these bytes the stated size.
    auto statedSize = [&](uint32_t size) {
        std::string s = packed;
        for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(size >> (8 * i));
        return s;
    };
    // Uses stored as the entry's data exactly as given, bypassing PackEntry.
    auto raw = [](const std::string& name, const std::string& stored) {
        ArchiveItem item{name, stored};
        item.raw = true;
        return item;
    };
    // Builds an x.bin entry over the well-formed packed bytes, with its directory offset, its
    // size, or both replaced by the given values.
    auto forged = [&](int32_t offset, bool forgeOffset, int32_t size, bool forgeSize) {
        ArchiveItem item = raw("x.bin", packed);
        item.forgeOffset = forgeOffset, item.dataOffset = offset;
        item.forgeSize = forgeSize, item.storedSize = size;
        return item;
    };
    ArchiveLayout noTerminator, pastEnd, beforeStart, badMagic;
    noTerminator.terminator = false;
    // 1 << 20 (1,048,576) lies outside these small archives in either direction.
    pastEnd.forgeDirectory = true, pastEnd.directoryOffset = 1 << 20;
    beforeStart.forgeDirectory = true, beforeStart.directoryOffset = -(1 << 20);
    badMagic.magic = "sbx";
    std::string good = BuildArchive({raw("x.bin", packed)});

    // NAME: out is the name itself and enabled drops to 0, meaning the archive was rejected as a
    // whole. EMPTY_TEXT: out is empty, a miss in an archive that stays usable. EMPTY_FILE: the
    // entry resolves, but its bytes cannot be used, so the resolved file reads as empty. FOUND:
    // the real payload comes back.
    enum Out { NAME, EMPTY_TEXT, EMPTY_FILE, FOUND };
    struct Case {
        const char* what;
        std::string archive;
        int result;
        Out out;
        int enabled;
    } cases[] = {
        {"well formed", good, 1, FOUND, 1},
        {"fewer than 7 bytes", "sbX\0\0\0", 0, NAME, 0},
        {"truncated trailer", good.substr(0, good.size() - 2), 0, NAME, 0},
        {"no magic", BuildArchive({raw("x.bin", packed)}, badMagic), 0, NAME, 0},
        {"directory past the end", BuildArchive({raw("x.bin", packed)}, pastEnd), 0, EMPTY_TEXT, 1},
        {"directory before the start", BuildArchive({raw("x.bin", packed)}, beforeStart), 0, EMPTY_TEXT, 1},
        {"no terminator, no match", BuildArchive({raw("y.bin", packed)}, noTerminator), 0, EMPTY_TEXT, 1},
        {"no terminator, match", BuildArchive({raw("x.bin", packed)}, noTerminator), 1, FOUND, 1},
        {"stored size below 4", BuildArchive({forged(0, false, 3, true)}), 1, EMPTY_FILE, 1},
        {"stored size negative", BuildArchive({forged(0, false, -20, true)}), 1, EMPTY_FILE, 1},
        {"stored size huge", BuildArchive({forged(0, false, 0x7FFFFFFF, true)}), 1, EMPTY_FILE, 1},
        {"data past the end", BuildArchive({forged(1 << 20, true, 0, false)}), 1, EMPTY_FILE, 1},
        {"data before the start", BuildArchive({forged(-(1 << 20), true, 0, false)}), 1, EMPTY_FILE, 1},
        {"stated size 0xFFFFFFFF", BuildArchive({raw("x.bin", statedSize(0xFFFFFFFFu))}), 1, EMPTY_FILE, 1},
        {"stated size too small", BuildArchive({raw("x.bin", statedSize(5))}), 1, EMPTY_FILE, 1},
        {"truncated LZO", BuildArchive({raw("x.bin", packed.substr(0, packed.size() - 3))}), 1, EMPTY_FILE, 1},
        {"entry name with a separator", BuildArchive({raw("d/x.bin", packed)}), 0, EMPTY_TEXT, 1},
        {"entry name with a NUL", BuildArchive({raw(std::string("x.bin\0", 6), packed)}), 0, EMPTY_TEXT, 1},
    };
    // Each case installs a fresh archive through UseMemoryArchive. An expected enabled of 1 after
    // a NAME case shows that setting new paths enables the archive again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseMemoryArchive(c.archive);
        Resolved r = Resolve("x.bin");
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(gDataArchive->enabled, c.enabled);
        switch (c.out) {
            case NAME: EXPECT_EQ(r.out, "x.bin"); break;
            case EMPTY_TEXT: EXPECT_EQ(r.out, ""); break;
            case EMPTY_FILE: EXPECT_EQ(Contents(r.out), ""); break;
            case FOUND: EXPECT_EQ(Contents(r.out), "payload-payload-payload"); break;
        }
        // A corrupt entry also extracts as an empty temporary file.
        if (c.out == EMPTY_FILE) {
            Resolved t = Resolve("x.bin", 0, gMediaArchive);
            EXPECT_EQ(t.result, 1);
            EXPECT_EQ(ReadFileBytes(t.out), "");
        }
    }
}

TEST_F(ArchiveTest, StaleAndForgedMemoryNamesFailCleanly)
{
    UseMemoryArchive(BuildArchive({{"a.txt", "aaa"}, {"b.txt", "bbb"}}));
    // Resolving b.txt releases a.txt's memory file, leaving stale as a name with no block behind
    // it.
    std::string stale = Resolve("a.txt").out;
    std::string fresh = Resolve("b.txt").out;
    EXPECT_NE(stale, fresh);  // handles are not reused
    EXPECT_EQ(OpenChannel(0, stale.c_str(), 1), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    EXPECT_EQ(OpenChannel(0, "mem://      10.    1000", 1), 0);
    EXPECT_EQ(gLastErrorCode, RTERR_NO_SUCH_FILE);
    std::string wrongSize = fresh;
    // Changes one digit of the fresh name, at index 13, to another digit; the altered name must
    // not resolve, so FileSizeOf gives 0.
    wrongSize[13] = wrongSize[13] == '4' ? '5' : '4';
    EXPECT_EQ(FileSizeOf(wrongSize.c_str()), 0);
}

TEST_F(ArchiveTest, MemoryChannelKeepsReadingAfterTheNextResolve)
{
    UseMemoryArchive(BuildArchive({{"level.bin", "LEVEL-DATA"}, {"other.png", "o"}}));
    // Opening through a channel resolves the name into the archive, and the channel holds the
    // memory data itself.
    ASSERT_EQ(OpenChannel(0, "Level.bin", 1), 1);
    EXPECT_NE(gFileChannels[0].memData, nullptr);
    Resolve("other.png");  // an image load would do this
    // The channel still reads its bytes after the resolve has released its memory file's name.
    EXPECT_STREQ(ReadChannelBytes(0, 10).c_str(), "LEVEL-DATA");
}

TEST_F(ArchiveTest, NullArchiveAndLongNames)
{
    WriteFileBytes("here.txt", "x");
    // With no archive a disk file still resolves, and a missing one comes back unchanged with
    // result 0.
    EXPECT_EQ(Resolve("here.txt", 1, nullptr).result, 1);
    Resolved r = Resolve("gone.txt", 1, nullptr);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "gone.txt");
    // ARCHIVE_NAME_SIZE characters leave no room for a terminator in the output buffer, so the
    // name is refused and out is empty.
    std::string tooLong(ARCHIVE_NAME_SIZE, 'n');
    r = Resolve(tooLong.c_str());
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "");

    SetArchivePaths(tooLong.c_str(), "");  // refused: no archive
    EXPECT_EQ(gDataArchive->path[0], '\0');
}

}  // namespace
