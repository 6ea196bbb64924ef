// The media table and the generated media: names, sizes, cells, colour key, sounds and tunes.
#include "game/media_table.h"

#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render2d/image_readers.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file in binary mode; a file that cannot be opened yields an empty vector, which
// the build-folder test rejects with its non-empty check.
std::vector<uint8_t> ReadBytes(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// PNG stores its chunk lengths and sizes most significant byte first, so bytes 00 00 01 E8 read as
// 488.
uint32_t BigEndian32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
// WAV fields are least significant byte first; bytes 22 56 00 00 read as 22050.
uint32_t Little32(const uint8_t* p) { return p[0] | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t Little16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// Runs the generator; true when it exits 0.
bool RunGenerator(const std::string& arguments)
{
    // The generator path is wrapped in single quotes so a space in it survives the shell, and its
    // output is discarded. Callers quote their own arguments the same way, so a folder argument
    // stays one word.
    std::string command = std::string("'") + RUCKUS_MEDIA_GEN + "' " + arguments + " >/dev/null 2>&1";
    // std::system gives 0 here only when the shell command exits with status 0; any nonzero exit
    // or a failure to start counts as false.
    return std::system(command.c_str()) == 0;
}

// One generation into a fresh temporary folder, shared by the tests of the generated media.
class GeneratedMedia : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The steady clock count makes a new folder name for each run, so an earlier run's
        // leftovers are never reused.
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        gFolder = fs::temp_directory_path() / ("ruckus_media_" + std::to_string(stamp));
        // The generator runs once for the whole suite, and its result is kept so that every test
        // can refuse to run against a missing or partial folder.
        gGenerated = RunGenerator("'" + gFolder.string() + "'");
    }
    static void TearDownTestSuite()
    {
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::error_code ignored;
        fs::remove_all(gFolder, ignored);
    }
    // A fatal assertion in SetUp skips the test body, so no test reads files from a failed
    // generation.
    void SetUp() override { ASSERT_TRUE(gGenerated) << "media_gen failed"; }

    static fs::path gFolder;
    static bool gGenerated;
};

fs::path GeneratedMedia::gFolder;
bool GeneratedMedia::gGenerated = false;

// Gathered into a set, so repeated names collapse: the 113 image rows give 110 names, and with 2
// sounds and 3 tunes that makes 115.
std::set<std::string> TableNames()
{
    std::set<std::string> names;
    for (const MediaImage& image : GetMediaImages()) names.insert(image.file);
    for (const MediaSound& sound : GetMediaSounds()) names.insert(sound.file);
    for (const MediaTune& tune : GetMediaTunes()) names.insert(tune.file);
    return names;
}

}  // namespace

// ---- The table

TEST(MediaTable, FindsTheLoadOfASlot)
{
    // The hero's animation is 8 cells of 61 by 34, so by the one-row rule the whole picture is 488
    // wide.
    const MediaImage* hero = FindMediaImageBySlot(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_STREQ(hero->file, "held animation.png");
    EXPECT_TRUE(IsAnimationImage(*hero));
    EXPECT_EQ(hero->cellWidth, 61);
    EXPECT_EQ(hero->cellHeight, 34);
    EXPECT_EQ(hero->cellCount, 8);
    // Slots 3 and 99 have no row, 114 is the highest slot, so 115 and -1 lie outside the table.
    EXPECT_EQ(FindMediaImageBySlot(3), nullptr);
    EXPECT_EQ(FindMediaImageBySlot(99), nullptr);
    EXPECT_EQ(FindMediaImageBySlot(115), nullptr);
    EXPECT_EQ(FindMediaImageBySlot(-1), nullptr);
}

TEST(MediaTable, LoadsEverySlotOnceInTheTableOrder)
{
    std::span<const MediaImage> images = GetMediaImages();
    // Slots 0 to 114 are 115 values; without the two empty slots that leaves 113 rows.
    ASSERT_EQ(images.size(), 113u);
    std::multiset<int> slots;
    for (const MediaImage& image : images) slots.insert(image.slot);
    for (int slot = 0; slot <= 114; ++slot)
        EXPECT_EQ(slots.count(slot), slot == 3 || slot == 99 ? 0u : 1u) << "slot " << slot;

    // order is the 1-based position in the table, so it is shifted down by one before indexing.
    struct Row {
        size_t order;
        int slot;
        const char* file;
    };
    // The table order is not slot order: slot 0 is the third row, and bossA at slot 109 comes
    // right before bossB at slot 83.
    const Row kRows[] = {
        {1, 1, "shoot.png"},       {2, 2, "gegner1.png"},      {3, 0, "held animation.png"},
        {16, 16, "bullet billy.png"}, {52, 52, "rpg1.png"},     {54, 54, "rpg1.png"},
        {73, 73, "explosion6.png"}, {78, 78, "Creditbutton.png"}, {83, 109, "bossA.png"},
        {84, 83, "bossB.png"},     {91, 90, "bossJ.png"},      {100, 100, "bossS.png"},
        {108, 108, "bossbox1.png"}, {109, 110, "explosion6.png"}, {113, 114, "konfetti2.png"},
    };
    for (const Row& row : kRows) {
        EXPECT_EQ(images[row.order - 1].slot, row.slot) << row.order;
        EXPECT_STREQ(images[row.order - 1].file, row.file) << row.order;
    }
}

TEST(MediaTable, AnimationsAreOneRowOfCells)
{
    for (const MediaImage& image : GetMediaImages()) {
        SCOPED_TRACE(image.file);
        if (IsAnimationImage(image)) {
            EXPECT_GT(image.cellCount, 0);
            // A single row of cells, so the width is cell width times cell count and the height is
            // one cell high.
            EXPECT_EQ(image.width, image.cellWidth * image.cellCount);
            EXPECT_EQ(image.height, image.cellHeight);
        } else {
            // Plain pictures leave the cell height and count at zero; their cell width is not
            // checked.
            EXPECT_EQ(image.cellHeight, 0);
            EXPECT_EQ(image.cellCount, 0);
        }
        EXPECT_GT(image.width, 0);
        EXPECT_GT(image.height, 0);
        EXPECT_NE(image.content, nullptr);
    }
}

TEST(MediaTable, AFileLoadedTwiceHasOneShape)
{
    std::map<std::string, const MediaImage*> first;
    for (const MediaImage& image : GetMediaImages()) {
        // emplace leaves the first row in place for a repeated name and reports fresh as false, so
        // each later load is compared against the first.
        auto [it, fresh] = first.emplace(image.file, &image);
        if (fresh) continue;
        EXPECT_EQ(it->second->width, image.width) << image.file;
        EXPECT_EQ(it->second->cellWidth, image.cellWidth) << image.file;
        EXPECT_EQ(it->second->variant, image.variant) << image.file;
    }
    // 113 rows, less two extra loads of rpg1.png and one extra of explosion6.png, gives 110.
    EXPECT_EQ(first.size(), 110u);  // rpg1.png three times, explosion6.png twice
}

TEST(MediaTable, SoundsAndTunes)
{
    ASSERT_EQ(GetMediaSounds().size(), 2u);
    EXPECT_STREQ(GetMediaSounds()[0].file, "75842__Tarpen__LM1_Kick.wav");
    EXPECT_EQ(GetMediaSounds()[0].slot, 1);
    EXPECT_STREQ(GetMediaSounds()[1].file, "51464__Lindqvar__bombexplosion.wav");
    EXPECT_EQ(GetMediaSounds()[1].slot, 2);
    for (const MediaSound& sound : GetMediaSounds()) EXPECT_EQ(sound.buffers, 1);
    ASSERT_EQ(GetMediaTunes().size(), 3u);
    EXPECT_STREQ(GetMediaTunes()[0].file, "Brasswind_-_03_-_Straw_Fields.mp3");
    EXPECT_STREQ(GetMediaTunes()[1].file, "Quillfox1_-_01_-_Chiptuned.mp3");
    EXPECT_STREQ(GetMediaTunes()[2].file, "bleepbloop.mp3");
}

// ---- The generated files

TEST_F(GeneratedMedia, HoldsExactlyTheTableNames)
{
    std::set<std::string> found;
    // Only the top level of the folder is listed, and by file name alone, so the comparison is by
    // name with the table.
    for (const fs::directory_entry& entry : fs::directory_iterator(gFolder)) found.insert(entry.path().filename().string());
    EXPECT_EQ(found, TableNames());
    EXPECT_EQ(found.size(), 115u);
}

TEST_F(GeneratedMedia, TheBuildFolderHoldsTheSameBytes)
{
    // Also shows the output does not depend on the run.
    for (const std::string& name : TableNames()) {
        SCOPED_TRACE(name);
        // The build folder's copy must be byte for byte the fresh run's copy, so a generator that
        // varies between runs fails here.
        std::vector<uint8_t> built = ReadBytes(fs::path(RUCKUS_MEDIA_DIR) / name);
        ASSERT_FALSE(built.empty());
        EXPECT_TRUE(built == ReadBytes(gFolder / name));
    }
}

TEST_F(GeneratedMedia, PicturesAreEightBitRgbOfTheTableSize)
{
    for (const MediaImage& image : GetMediaImages()) {
        SCOPED_TRACE(image.file);
        std::vector<uint8_t> bytes = ReadBytes(gFolder / image.file);
        // 33 bytes is the 8-byte signature plus a whole IHDR chunk: 4 for the length, 4 for the
        // type, 13 of data and 4 of CRC.
        ASSERT_GE(bytes.size(), 33u);
        ASSERT_EQ(std::string(bytes.begin() + 12, bytes.begin() + 16), "IHDR");
        EXPECT_EQ(BigEndian32(&bytes[16]), static_cast<uint32_t>(image.width));
        EXPECT_EQ(BigEndian32(&bytes[20]), static_cast<uint32_t>(image.height));
        EXPECT_EQ(bytes[24], 8);  // bit depth
        EXPECT_EQ(bytes[25], 2);  // colour type RGB
        std::set<std::string> chunks;
        // Each chunk takes its data length plus 12 bytes for length, type and CRC. Because the set
        // keeps only types, the check is that exactly these three kinds appear, in any count or
        // order.
        for (size_t at = 8; at + 8 <= bytes.size(); at += 12 + BigEndian32(&bytes[at]))
            chunks.insert(std::string(bytes.begin() + at + 4, bytes.begin() + at + 8));
        EXPECT_EQ(chunks, (std::set<std::string>{"IHDR", "IDAT", "IEND"}));
    }
}

TEST_F(GeneratedMedia, MagentaIsExactAndEveryDrawnCellHasContent)
{
    for (const MediaImage& image : GetMediaImages()) {
        SCOPED_TRACE(image.file);
        std::string path = (gFolder / image.file).string();
        RgbaImage raw, keyed;
        // The file is read twice: once as stored, to find stray colours, and once with the media
        // key colour, to find which pixels turn transparent.
        ASSERT_EQ(ReadPngImage(raw, path.c_str(), NO_COLOUR_KEY), 1);
        ASSERT_EQ(ReadPngImage(keyed, path.c_str(), MEDIA_KEY_COLOUR), 1);
        ASSERT_EQ(raw.width, image.width);
        ASSERT_EQ(raw.height, image.height);
        int nearMagenta = 0, transparent = 0;
        for (int y = 0; y < raw.height; ++y)
            for (int x = 0; x < raw.width; ++x) {
                const uint8_t* p = raw.Pixel(x, y);
                // The sum of how far red and blue fall short of 255 and how far green rises above
                // 0. For example (250, 10, 250) gives 5 + 10 + 5 = 20 and is counted. Exact
                // magenta gives 0 and is keyed out rather than counted.
                int distance = 255 - p[0] + p[1] + 255 - p[2];
                if (distance > 0 && distance < 60) ++nearMagenta;
                if (keyed.Pixel(x, y)[3] == 0) ++transparent;
            }
        EXPECT_EQ(nearMagenta, 0) << "colours close to the key would show as a pink fringe";
        // Opaque images must have no key pixels, and every other image must have at least one.
        if (image.opaque) {
            EXPECT_EQ(transparent, 0);
        } else {
            EXPECT_GT(transparent, 0);
        }
        // A plain picture counts as one cell the width of the whole image.
        int cells = IsAnimationImage(image) ? image.cellCount : 1;
        int cellWidth = IsAnimationImage(image) ? image.cellWidth : image.width;
        for (int cell = 0; cell < cells; ++cell) {
            int drawn = 0;
            for (int y = 0; y < keyed.height; ++y)
                for (int x = cell * cellWidth; x < (cell + 1) * cellWidth; ++x) drawn += keyed.Pixel(x, y)[3] != 0;
            EXPECT_GT(drawn, 0) << "cell " << cell;
        }
    }
}

TEST_F(GeneratedMedia, SoundsAreMonoSixteenBitPcm)
{
    for (const MediaSound& sound : GetMediaSounds()) {
        SCOPED_TRACE(sound.file);
        std::vector<uint8_t> bytes = ReadBytes(gFolder / sound.file);
        // 44 bytes is the RIFF header, a 16-byte fmt chunk and the data chunk header, which the
        // fixed offsets below assume.
        ASSERT_GE(bytes.size(), 44u);
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
        // The RIFF size counts everything after its own 8-byte header.
        EXPECT_EQ(Little32(&bytes[4]), bytes.size() - 8);
        EXPECT_EQ(std::string(bytes.begin() + 8, bytes.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(Little16(&bytes[20]), 1);  // PCM
        EXPECT_EQ(Little16(&bytes[22]), 1);  // channels
        EXPECT_EQ(Little32(&bytes[24]), 22050u);
        EXPECT_EQ(Little16(&bytes[34]), 16);
        ASSERT_EQ(std::string(bytes.begin() + 36, bytes.begin() + 40), "data");
        uint32_t dataBytes = Little32(&bytes[40]);
        ASSERT_EQ(dataBytes, bytes.size() - 44);
        // Mono 16-bit is 2 bytes per sample, so for example 22050 data bytes last 0.5 seconds.
        EXPECT_NEAR(dataBytes / 2 / 22050.0, sound.seconds, 0.01);
        int loudest = 0;
        for (size_t at = 44; at + 1 < bytes.size(); at += 2)
            loudest = std::max(loudest, std::abs(static_cast<int16_t>(Little16(&bytes[at]))));
        // A peak above 20000 rules out a silent or barely audible sound.
        EXPECT_GT(loudest, 20000);
    }
}

TEST_F(GeneratedMedia, TunesAreDistinctMpeg2LayerThreeOfTheirLength)
{
    std::vector<std::vector<uint8_t>> tunes;
    for (const MediaTune& tune : GetMediaTunes()) {
        SCOPED_TRACE(tune.file);
        std::vector<uint8_t> bytes = ReadBytes(gFolder / tune.file);
        ASSERT_GE(bytes.size(), 4u);
        // Walk the frames: MPEG-2 (22050 Hz) Layer III, 576 samples each.
        static const int kKbps[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
        size_t at = 0;
        int frames = 0;
        while (at + 4 <= bytes.size()) {
            const uint8_t* h = &bytes[at];
            // These are the 11 sync bits, and then the version, layer and sample rate fields, each
            // of which has only one accepted value.
            ASSERT_EQ(h[0], 0xFF) << "frame " << frames;
            ASSERT_EQ(h[1] & 0xE0, 0xE0);
            ASSERT_EQ((h[1] >> 3) & 3, 2) << "MPEG-2";
            ASSERT_EQ((h[1] >> 1) & 3, 1) << "Layer III";
            ASSERT_EQ((h[2] >> 2) & 3, 0) << "22050 Hz";
            int kbps = kKbps[h[2] >> 4];
            ASSERT_GT(kbps, 0);
            // Frame bytes are 72000 times kbps over the rate, plus one when the padding bit is
            // set. At 64 kbps, 4608000 / 22050 truncates to 208.
            at += static_cast<size_t>(72000 * kbps / 22050 + ((h[2] >> 1) & 1));
            ++frames;
        }
        // The walk must land exactly on the end, so trailing tags or a cut-off frame fail.
        EXPECT_EQ(at, bytes.size());
        // Each frame holds 576 samples, so 383 frames last 220608 / 22050, about 10.0 seconds.
        double seconds = frames * 576 / 22050.0;
        EXPECT_GE(seconds, 8.0);
        EXPECT_LE(seconds, 16.5);
        EXPECT_NEAR(seconds, tune.seconds, 0.5);
        tunes.push_back(bytes);
    }
    ASSERT_EQ(tunes.size(), 3u);
    // The three tunes are compared pairwise, so no two share the same bytes.
    EXPECT_NE(tunes[0], tunes[1]);
    EXPECT_NE(tunes[1], tunes[2]);
    EXPECT_NE(tunes[0], tunes[2]);
}

// Decoded with libmpg123 as the music player decodes (16-bit stereo at the file's rate), a
// tune lasts its table length: its info tag lets the decoder trim the encoder's start delay
// and end padding, so a looped tune joins its start without a gap.
TEST_F(GeneratedMedia, TunesDecodeToTheirTableLength)
{
    for (const MediaTune& tune : GetMediaTunes()) {
        SCOPED_TRACE(tune.file);
        mpg123_handle* handle = mpg123_new(nullptr, nullptr);
        ASSERT_NE(handle, nullptr);
        mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        // Every format is cleared, then only signed 16-bit stereo is allowed at each supported
        // rate. The output is therefore 4 bytes per sample frame, which the count below relies on.
        mpg123_format_none(handle);
        const long* rates = nullptr;
        size_t rateCount = 0;
        mpg123_rates(&rates, &rateCount);
        for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_STEREO, MPG123_ENC_SIGNED_16);
        long rate = 0;
        int64_t frames = 0;
        // If the open fails, rate stays 0 and the rate assertion below fails.
        if (mpg123_open(handle, (gFolder / tune.file).string().c_str()) == MPG123_OK) {
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(handle, &rate, &channels, &encoding);
            std::vector<unsigned char> block(16384);
            for (;;) {
                size_t done = 0;
                int result = mpg123_read(handle, block.data(), block.size(), &done);
                frames += static_cast<int64_t>(done / 4);
                // MPG123_NEW_FORMAT can come with the first read and does not stop the loop; the
                // end of the stream or an error does.
                if (result != MPG123_OK && result != MPG123_NEW_FORMAT) break;
            }
            mpg123_close(handle);
        }
        mpg123_delete(handle);
        ASSERT_EQ(rate, 22050);
        // Both sides are in milliseconds, so the decoded length must match the table within 2 ms.
        EXPECT_NEAR(frames * 1000.0 / rate, tune.seconds * 1000, 2.0);
    }
}

TEST(MediaGenerator, RefusesBadArgumentsAndUnwritableFolders)
{
    // Both no folder and two words are refused.
    EXPECT_FALSE(RunGenerator(""));
    EXPECT_FALSE(RunGenerator("a b"));
    // A folder below an ordinary file cannot be made.
    fs::path file = fs::temp_directory_path() /
                    ("ruckus_media_file_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    // The temporary stream writes and closes at the end of the statement, so the file exists
    // before the generator runs.
    std::ofstream(file) << "x";
    // The target lies under an ordinary file, so the folder cannot be created.
    EXPECT_FALSE(RunGenerator("'" + (file / "media").string() + "'"));
    fs::remove(file);
}
