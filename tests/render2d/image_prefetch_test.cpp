// The sprite prefetch on real OpenGL: a prefetched load makes the same sprite as a plain one,
// and whatever the prefetch cannot vouch for (another key, folder or size limit, a changed,
// broken or JPEG file) is read by the load itself with the same result.
#include "render2d/image_prefetch.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/last_error.h"
#include "gl_harness.h"
#include "image_fixtures.h"
#include "platform/system.h"
#include "render2d/graphics_commands.h"
#include "tests/support/test_support.h"

namespace fs = std::filesystem;

namespace {

using gltest::GlTest;
using gltest::ReadTextureLevel;
using gltest::TextureLevels;

constexpr int KEY = 0xFF00FF;

// An RGB picture with magenta pixels (keyed, so bled) or an RGBA one with graded alpha.
std::string PngPicture(int w, int h, bool alpha, int seed)
{
    fixture::Png png;
    png.width = w;
    png.height = h;
    png.colourType = alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            bool key = !alpha && (x + y + seed) % 5 == 0;
            png.raw.push_back(key ? 255 : static_cast<uint8_t>(x * 7 + seed));
            png.raw.push_back(key ? 0 : static_cast<uint8_t>(y * 5));
            png.raw.push_back(key ? 255 : static_cast<uint8_t>(seed * 3));
            if (alpha) png.raw.push_back(static_cast<uint8_t>((x * 16 + y) % 3 == 0 ? 0 : 200));
        }
    }
    return fixture::PngBytes(png);
}

// Everything a load leaves in the slot: sizes, the texture's texels and every mip level.
struct SpriteState {
    int width, height, texWidth, texHeight;
    std::vector<std::vector<uint8_t>> levels;
    bool operator==(const SpriteState&) const = default;
};

class ImagePrefetchTest : public GlTest {
protected:
    void SetUp() override
    {
        GlTest::SetUp();
        savedDir_ = GetCurrentFolder();
        dir_ = FreshTestFolder("ruckus_prefetch_");
        SetCurrentFolder(dir_.c_str());
    }

    void TearDown() override
    {
        StopSpritePrefetch();
        if (!savedDir_.empty()) SetCurrentFolder(savedDir_.c_str());
        GlTest::TearDown();
    }

    void Put(const std::string& name, const std::string& bytes)
    {
        std::ofstream(dir_ / name, std::ios::binary) << bytes;
    }

    SpriteState State(int sprite) const
    {
        const SpriteSlot& s = r_->sprites[sprite];
        SpriteState state{s.width, s.height, s.texWidth, s.texHeight, {}};
        if (s.texture) state.levels.push_back(ReadTextureLevel(static_cast<GLuint>(s.texture), 0));
        if (s.mipTexture) {
            auto sizes = TextureLevels(static_cast<GLuint>(s.mipTexture));
            for (size_t level = 0; level < sizes.size(); ++level)
                state.levels.push_back(ReadTextureLevel(static_cast<GLuint>(s.mipTexture), static_cast<int>(level)));
        }
        return state;
    }

    // The sprite a load without any prefetch makes of the file as it is now.
    SpriteState PlainLoad(const std::string& name, int sprite = 900)
    {
        StopSpritePrefetch();
        EXPECT_EQ(r_->LoadSpriteFile(sprite, name.c_str(), KEY, false), 1) << name;
        SpriteState state = State(sprite);
        r_->FreeSprite(sprite);
        return state;
    }

    fs::path dir_;
    std::string savedDir_;
};

TEST_F(ImagePrefetchTest, PrefetchedLoadsMakeTheSpritesPlainLoadsMake)
{
    Put("keyed.png", PngPicture(40, 20, false, 1));
    Put("alpha.png", PngPicture(33, 70, true, 2));
    Put("wide.png", PngPicture(300, 9, false, 3));
    Put("keyed.bmp", fixture::Bmp24(12, 9, std::vector<uint32_t>(12 * 9, 0xFF00FF)).Bytes());
    const std::vector<std::string> names = {"keyed.png", "alpha.png", "wide.png", "keyed.bmp"};
    std::vector<SpriteState> plain;
    for (const std::string& name : names) plain.push_back(PlainLoad(name));

    StartSpritePrefetch(names, KEY, MaxTextureSize());
    WaitForSpritePrefetch();
    PreparedSprite prepared;
    ASSERT_TRUE(TakePrefetchedSprite("keyed.png", KEY, MaxTextureSize(), prepared));
    ASSERT_EQ(r_->SpriteFromPrepared(10, prepared), 1);
    EXPECT_EQ(State(10), plain[0]);
    EXPECT_FALSE(TakePrefetchedSprite("keyed.png", KEY, MaxTextureSize(), prepared)) << "handed out once";
    for (size_t i = 1; i < names.size(); ++i) {
        ASSERT_EQ(r_->LoadSpriteFile(10 + static_cast<int>(i), names[i].c_str(), KEY, false), 1);
        EXPECT_EQ(State(10 + static_cast<int>(i)), plain[i]) << names[i];
    }
}

// Each case leaves the prefetched sprite unused: the load reads the file as it is then.
TEST_F(ImagePrefetchTest, LoadsTheProgramCannotTellFromPlainOnes)
{
    enum Change { OTHER_KEY, FILE_REWRITTEN, OTHER_FOLDER, OTHER_SIZE_LIMIT };
    for (Change change : {OTHER_KEY, FILE_REWRITTEN, OTHER_FOLDER, OTHER_SIZE_LIMIT}) {
        SCOPED_TRACE(change);
        Put("a.png", PngPicture(24, 24, false, 4));
        fs::create_directories(dir_ / "other");
        Put("other/a.png", PngPicture(20, 30, false, 5));
        StartSpritePrefetch({"a.png"}, KEY, MaxTextureSize());
        WaitForSpritePrefetch();
        int key = KEY;
        PreparedSprite prepared;
        switch (change) {
        case OTHER_KEY: key = 0x00FF00; break;
        case FILE_REWRITTEN: Put("a.png", PngPicture(48, 17, true, 6)); break;  // a new size
        case OTHER_FOLDER: SetCurrentFolder((dir_ / "other").c_str()); break;
        case OTHER_SIZE_LIMIT: break;
        }
        int limit = change == OTHER_SIZE_LIMIT ? MaxTextureSize() / 2 : MaxTextureSize();
        EXPECT_FALSE(TakePrefetchedSprite("a.png", key, limit, prepared));

        StartSpritePrefetch({"a.png"}, KEY, MaxTextureSize());
        if (change == FILE_REWRITTEN) Put("a.png", PngPicture(50, 18, true, 7));
        ASSERT_EQ(r_->LoadSpriteFile(20, "a.png", key, false), 1);
        SpriteState loaded = State(20);
        StopSpritePrefetch();
        ASSERT_EQ(r_->LoadSpriteFile(21, "a.png", key, false), 1);
        EXPECT_EQ(loaded, State(21));
        SetCurrentFolder(dir_.c_str());
    }
}

// A file rewritten with the same size within the same second is still a new file.
TEST_F(ImagePrefetchTest, ASameSizeRewriteIsNotTakenForTheOldFile)
{
    Put("same.bmp", fixture::Bmp24(8, 8, std::vector<uint32_t>(64, 0x0000FF)).Bytes());
    StartSpritePrefetch({"same.bmp"}, KEY, MaxTextureSize());
    WaitForSpritePrefetch();
    Put("same.bmp", fixture::Bmp24(8, 8, std::vector<uint32_t>(64, 0x00FF00)).Bytes());
    PreparedSprite prepared;
    EXPECT_FALSE(TakePrefetchedSprite("same.bmp", KEY, MaxTextureSize(), prepared));
}

// Files the workers cannot or do not read fail or load exactly as without the prefetch.
TEST_F(ImagePrefetchTest, BrokenAndJpegFilesAreLeftToTheLoad)
{
    std::string png = PngPicture(16, 16, false, 8);
    Put("cut.png", png.substr(0, png.size() / 2));
    std::vector<uint8_t> grey(16 * 16, 90);
    Put("grey.jpg", fixture::JpegBytes(16, 16, 1, JCS_GRAYSCALE, grey));
    SpriteState plainJpeg = PlainLoad("grey.jpg");

    const char* files[] = {"cut.png", "missing.png", "grey.jpg", ""};
    PrefetchSprites(files, 4, KEY);
    r_->SetTransparentColour(KEY);
    LoadSprite(BasicString("cut.png"), 30);
    EXPECT_EQ(gLastErrorCode, 3);
    EXPECT_EQ(r_->SpriteSize(30).width, 0);
    LoadSprite(BasicString("missing.png"), 31);
    EXPECT_EQ(gLastErrorCode, 3);
    LoadSprite(BasicString("grey.jpg"), 32);
    EXPECT_EQ(gLastErrorCode, 0);
    EXPECT_EQ(State(32), plainJpeg);
}

// Stopping with files still queued joins the workers; later loads read their files themselves.
TEST_F(ImagePrefetchTest, StopDropsWhatWasNotTaken)
{
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) {
        names.push_back("p" + std::to_string(i) + ".png");
        Put(names.back(), PngPicture(64 + i, 64, i % 2 == 0, i));
    }
    StartSpritePrefetch(names, KEY, MaxTextureSize());
    StopSpritePrefetch();
    PreparedSprite prepared;
    EXPECT_FALSE(TakePrefetchedSprite(names[0].c_str(), KEY, MaxTextureSize(), prepared));
    SpriteState plain = PlainLoad(names[5], 40);
    ASSERT_EQ(r_->LoadSpriteFile(41, names[5].c_str(), KEY, false), 1);
    EXPECT_EQ(State(41), plain);
}

}  // namespace
