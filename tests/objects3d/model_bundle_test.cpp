// ";DDW" bundles with generated BMP and PNG textures, from disk and from a data archive, and the
// renderer's destruction of what they load.
#include <gtest/gtest.h>

#include "files/data_archive.h"
#include "files/memory_files.h"
#include "objects3d/object_store.h"
#include "render3d/rainbows3d.h"
#include "tests/files/allocation_probe.h"
#include "tests/files/archive_writer.h"
#include "tests/objects3d/object_fixtures.h"
#include "tests/render2d/gl_harness.h"
#include "tests/render2d/image_fixtures.h"
#include "tests/support/test_seams.h"

using namespace objtest;

namespace {

// Each test starts from the shared GL renderer and is skipped when there is no context; the
// archives it creates are destroyed after every test. dir_ holds the test's files, and log_
// captures the log from SetUp on.
class ModelBundleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        renderer_ = gltest::Renderer();
        if (!renderer_) GTEST_SKIP() << "no OpenGL context";
        CreateArchives();
    }
    void TearDown() override { DestroyArchives(); }

    // A 2 x 2 24-bit BMP with four distinct pixels.
    std::string Bmp() const { return fixture::Bmp24(2, 2, {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF}).Bytes(); }
    // A 1 x 1 PNG built from three raw sample bytes.
    std::string Png() const
    {
        fixture::Png p;
        p.width = 1;
        p.height = 1;
        p.raw = {10, 20, 30};
        return fixture::PngBytes(p);
    }

    OpenGLRainbows* renderer_ = nullptr;
    ScratchFolder dir_;
    LogCapture log_;
};

}  // namespace

TEST_F(ModelBundleTest, TexturesAndPartsFromTheBundlesFolder)
{
    std::filesystem::create_directory(dir_.path() / "models");
    WriteFileBytes(dir_.path() / "models/hull.ddd", SmallDdd2());
    WriteFileBytes(dir_.path() / "models/wing.ddd", SmallDddPacked());
    WriteFileBytes(dir_.path() / "models/a.bmp", Bmp());
    WriteFileBytes(dir_.path() / "models/b.png", Png());
    // Section and key names match without regard to case ([Textures], COUNT, 3TB). Texture keys
    // name files in the bundle's folder, and a missing one leaves id 0 in its slot. A part's ta
    // and tb values are stored one lower (2 becomes 1, 3 becomes 2), while -2 is kept as given;
    // part 0 has no tb and gets 0.
    WriteFileBytes(dir_.path() / "models/ship.ddw",
                   ";DDW\r\n[Textures]\r\nCOUNT=3\r\n1=a.bmp\r\n2=b.png\r\n3=gone.png\r\n"
                   "[objects]\r\ncount=4\r\n1=hull.ddd\r\n1ta=2\r\n2=missing.ddd\r\n2ta=1\r\n2tb=0\r\n"
                   "3=wing.ddd\r\n3ta=-2\r\n3TB=3\r\n");
    Rainbows3D* r3 = new Rainbows3D(renderer_);
    ASSERT_EQ(r3->LoadObject(dir_.Path("models/ship.ddw").c_str(), 12), 1);
    ObjectRecord& r = r3->objects[12];
    EXPECT_EQ(r.inUse, 1);
    EXPECT_EQ(r.multiPart, 1);
    ASSERT_EQ(r.textureIds.count, 3);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(r.textureIds[0])));
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(r.textureIds[1])));
    EXPECT_EQ(r.textureIds[2], 0);
    ASSERT_EQ(r.parts.count, 4);
    EXPECT_EQ(r.parts[0].frames.count, 1);
    // The loader builds each part's triangle lists itself; no further call is needed.
    EXPECT_EQ(r.parts[0].frames[0].triangles.count, 3);  // lists built
    EXPECT_EQ(r.parts[0].textureIndex1, 1);
    EXPECT_EQ(r.parts[0].textureIndex2, 0);
    EXPECT_EQ(r.parts[1].frames.count, 0);  // missing file: empty part
    EXPECT_EQ(r.parts[1].textureIndex1, 0);
    EXPECT_EQ(r.parts[2].frames.count, 1);
    EXPECT_EQ(r.parts[2].textureIndex1, -2);
    EXPECT_EQ(r.parts[2].textureIndex2, 2);
    EXPECT_EQ(r.parts[3].frames.count, 0);  // no key 4: a file named 0, not there
    // Loading a ".ddd" over the bundle deletes its textures first.
    GLuint first = static_cast<GLuint>(r.textureIds[0]);
    ASSERT_EQ(r3->LoadObject(dir_.Path("models/hull.ddd").c_str(), 12), 1);
    EXPECT_FALSE(glIsTexture(first));
    EXPECT_EQ(r.multiPart, 0);
    EXPECT_EQ(r.textureIds.count, 0);
    // Destroying the renderer deletes the textures of the bundles it holds.
    ASSERT_EQ(r3->LoadObject(dir_.Path("models/ship.ddw").c_str(), 40), 1);
    GLuint a = static_cast<GLuint>(r3->objects[40].textureIds[0]);
    GLuint b = static_cast<GLuint>(r3->objects[40].textureIds[1]);
    delete r3;
    EXPECT_FALSE(glIsTexture(a));
    EXPECT_FALSE(glIsTexture(b));
}

TEST_F(ModelBundleTest, CountsAndTheBareBundle)
{
    // LoadTableObject fills slot 2 of this table directly. The count is set by hand after
    // reserving so that the slot exists.
    GrowArray<ObjectRecord> table;
    table.Reserve(4);
    table.count = 4;
    const std::string name = dir_.Path("b.ddw");
    struct Case {
        std::string text;
        int textures;
        int parts;
        std::string log;
    };
    // The loader never fails: a negative count gives nothing, counts without files give empty
    // entries, and counts beyond the cap are cut to it and logged.
    for (const Case& c :
         {Case{";DDW", 0, 0, ""}, Case{";DDW\r\n[textures]\r\ncount=-1\r\n", 0, 0, ""},
          Case{";DDW\r\n[textures]\r\ncount=99999999\r\n", MAX_BUNDLE_ENTRIES, 0,
               "# textures count 99999999, reading 1024\n" + name + "\n"},
          Case{";DDW\r\n[objects]\r\ncount=-1\r\n", 0, 0, ""}, Case{";DDW\r\n[objects]\r\ncount=40\r\n", 0, 40, ""},
          Case{";DDW\r\n[objects]\r\ncount=99999999\r\n", 0, MAX_BUNDLE_ENTRIES,
               "# objects count 99999999, reading 1024\n" + name + "\n"}}) {
        LogCapture log;
        WriteFileBytes(dir_.path() / "b.ddw", c.text);
        // Each case rewrites the same file and reloads slot 2. Every result is 1, and a logged cut
        // names the bundle on the following line.
        EXPECT_EQ(LoadTableObject(table, name.c_str(), 2, 0), 1) << c.text;
        EXPECT_EQ(table[2].inUse, 1);
        EXPECT_EQ(table[2].multiPart, 1);
        ASSERT_EQ(table[2].parts.count, c.parts) << c.text;
        for (int p = 0; p < c.parts; ++p) EXPECT_EQ(table[2].parts[p].frames.count, 0);
        ASSERT_EQ(table[2].textureIds.count, c.textures) << c.text;
        for (int t = 0; t < c.textures; ++t) EXPECT_EQ(table[2].textureIds[t], 0);
        EXPECT_EQ(log.Text(), c.log) << c.text;
    }
    // ";DDX" is not a bundle: read as text, and refused.
    WriteFileBytes(dir_.path() / "b.ddw", ";DDX");
    EXPECT_EQ(LoadTableObject(table, name.c_str(), 2, 0), 0);
}

TEST_F(ModelBundleTest, ATextureOverTheBudgetIsRefusedFromItsHeaderBeforeDecoding)
{
    // 8192 x 8192 grey pixels: some 200 KB on disk, 256 MB once decoded. Beside it a 256 x 256
    // one, whose picture and texture (256 KB each) fit the budget of 1 MB.
    fixture::Png big;
    // The size in the header alone, 8192 x 8192 at four bytes a pixel, exceeds the 1 MB budget, so
    // the file is refused before any decoding.
    big.width = big.height = 8192;
    big.colourType = PNG_COLOR_TYPE_GRAY;
    WriteFileBytes(dir_.path() / "big.png", fixture::PngBytesRepeatingRow(big, std::vector<uint8_t>(8192)));
    fixture::Png small = big;
    small.width = small.height = 256;
    WriteFileBytes(dir_.path() / "small.png", fixture::PngBytesRepeatingRow(small, std::vector<uint8_t>(256, 90)));
    WriteFileBytes(dir_.path() / "t.ddw", ";DDW\r\n[textures]\r\ncount=2\r\n1=big.png\r\n2=small.png\r\n");
    BudgetLimit limit(1 << 20);
    LogCapture log;  // from here: the renderer may have been made for this test
    GrowArray<ObjectRecord> table;
    table.Reserve(1);
    table.count = 1;

    // Heap bytes in use before the load. The peak measured above this must stay under 64 MB, far
    // below the 256 MB a decode of big.png would take.
    const size_t before = AllocationProbe::BytesInUse();
    {
        AllocationProbe probe;
        ASSERT_EQ(LoadTableObject(table, dir_.Path("t.ddw").c_str(), 0, 0), 1);
        // The peak is checked only when the probe can see allocation requests in this process.
        if (AllocationProbe::SeesRequests()) {
            EXPECT_LT(AllocationProbe::PeakBytesInUse() - before, size_t{64} << 20);
        }
    }
    ASSERT_EQ(table[0].textureIds.count, 2);
    // The refused picture leaves id 0 in slot 0 while the second one still loads; only one malloc
    // error, naming big.png, is logged.
    EXPECT_EQ(table[0].textureIds[0], 0);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(table[0].textureIds[1])));
    EXPECT_EQ(log.Text(), "# malloc error\n" + dir_.Path("big.png") + "\n");
}

TEST_F(ModelBundleTest, ALargeRealTextureLoadsUnderTheDefaultBudget)
{
    // 8192 x 4096: 128 MB decoded and 128 MB kept, well within what one load may hold.
    fixture::Png large;
    large.width = 8192;
    large.height = 4096;
    large.colourType = PNG_COLOR_TYPE_GRAY;
    WriteFileBytes(dir_.path() / "large.png", fixture::PngBytesRepeatingRow(large, std::vector<uint8_t>(8192, 200)));
    WriteFileBytes(dir_.path() / "large.ddw", ";DDW\r\n[textures]\r\ncount=1\r\n1=large.png\r\n");
    // The test relies on no earlier test leaving a different budget in force.
    ASSERT_EQ(ObjectLoadBudget(), DEFAULT_OBJECT_LOAD_BUDGET);
    GrowArray<ObjectRecord> table;
    table.Reserve(1);
    table.count = 1;
    ASSERT_EQ(LoadTableObject(table, dir_.Path("large.ddw").c_str(), 0, 0), 1);
    ASSERT_EQ(table[0].textureIds.count, 1);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(table[0].textureIds[0])));
    // log_ has captured everything since SetUp, so any budget refusal would show here.
    EXPECT_EQ(log_.Text().find("# malloc error"), std::string::npos);
}

TEST_F(ModelBundleTest, APicturesChargeGoesBackAndAFailedUploadsTextureToo)
{
    fixture::Png picture;
    picture.width = picture.height = 200;  // a texture of 256 x 256
    picture.colourType = PNG_COLOR_TYPE_GRAY;
    WriteFileBytes(dir_.path() / "a.png", fixture::PngBytesRepeatingRow(picture, std::vector<uint8_t>(200, 7)));
    WriteFileBytes(dir_.path() / "one.ddw", ";DDW\r\n[textures]\r\ncount=1\r\n1=a.png\r\n");
    WriteFileBytes(dir_.path() / "gone.ddw", ";DDW\r\n[textures]\r\ncount=1\r\n1=gone.png\r\n");
    // Loads a bundle into a fresh record under a 1 MB budget and returns how many bytes the load
    // still holds: what the budget started with minus what is left.
    auto held = [&](const char* bundle) {
        ObjectRecord record;
        LoadBudget budget(1 << 20);
        EXPECT_EQ(LoadModelBundle(dir_.Path(bundle).c_str(), record, 0, &budget), 1);
        return (int64_t{1} << 20) - budget.Left();
    };
    // gone.ddw loads no picture, so its charge is only the bundle's arrays and serves as the
    // baseline.
    const int64_t arrays = held("gone.ddw");
    // The 200 x 200 picture becomes a 256 x 256 texture of four bytes a pixel. Its charge stays,
    // while the picture's own charge is given back.
    EXPECT_EQ(held("one.ddw"), arrays + 256 * 256 * 4);  // the texture kept, not the picture
    // An upload that reports failure returns the texture's charge as well, leaving only the
    // arrays.
    SetBundleTextureUpload([](const RgbaImage&, int32_t*) { return 0; });
    EXPECT_EQ(held("one.ddw"), arrays);
    // Restores the default upload for later tests.
    SetBundleTextureUpload(nullptr);
}

TEST_F(ModelBundleTest, BundleInADataArchiveByMemoryFileName)
{
    std::string archive = dir_.Path("game.dat");
    // The archive holds the bundle, its part and its texture side by side as entries.
    WriteFileBytes(archive, BuildArchive({{"ship.ddw", ";DDW\r\n[textures]\r\ncount=1\r\n1=a.bmp\r\n[objects]\r\ncount=1\r\n1=hull.ddd\r\n"},
                                          {"hull.ddd", SmallDdd2()},
                                          {"a.bmp", Bmp()}}));
    SetArchivePaths(archive.c_str(), archive.c_str());
    char resolved[ARCHIVE_NAME_SIZE] = {};
    // Resolving ship.ddw yields a memory file name, so the load below reads from the archive
    // rather than from disk.
    ASSERT_EQ(ResolveArchivePath(gDataArchive, "ship.ddw", resolved, 1), 1);
    ASSERT_TRUE(IsMemoryFileName(resolved));
    Rainbows3D r3(renderer_);
    ASSERT_EQ(r3.LoadObject(resolved, 3), 1);
    ObjectRecord& r = r3.objects[3];
    EXPECT_EQ(r.multiPart, 1);
    ASSERT_EQ(r.textureIds.count, 1);
    EXPECT_TRUE(glIsTexture(static_cast<GLuint>(r.textureIds[0])));
    ASSERT_EQ(r.parts.count, 1);
    EXPECT_EQ(r.parts[0].frames.count, 1);  // "mem://hull.ddd" finds the entry by its last component
}
