// The ".ddd" reader and writer: layouts, checks against hostile files, round trips, the
// normal table and the safe replacement on save.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "files/memory_files.h"
#include "objects3d/object_store.h"
#include "platform/files.h"
#include "tests/objects3d/object_fixtures.h"

using namespace objtest;

namespace {

// Registers a copy of the bytes as an in-memory file, whose name the reader can open like a path.
// The registration lasts until the object is destroyed.
struct MemFile {
    explicit MemFile(const std::string& bytes)
    {
        handle = RegisterMemoryCopy(bytes.data(), static_cast<int>(bytes.size()));
        name = MemoryFileName(handle).c_str();
    }
    ~MemFile() { UnregisterMemoryBlock(handle); }
    uint32_t handle;
    std::string name;
};

}  // namespace

TEST(DddNormalTable, PublishedDirections)
{
    const float e0[3] = {-0.525731f, 0.0f, 0.850651f};
    const float e161[3] = {-0.688191f, -0.587785f, -0.425325f};
    for (int a = 0; a < 3; ++a) {
        EXPECT_EQ(DDD_NORMAL_TABLE[0][a], e0[a]);
        EXPECT_EQ(DDD_NORMAL_TABLE[161][a], e161[a]);
    }
    // Every entry must be unit length to within 1e-5 and differ from each earlier entry. Each
    // entry must also map back to its own index, which the writer depends on for exact round
    // trips.
    for (int i = 0; i < DDD_NORMAL_COUNT; ++i) {
        const float* n = DDD_NORMAL_TABLE[i];
        EXPECT_NEAR(std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]), 1.0, 1e-5) << i;
        for (int j = 0; j < i; ++j) {
            const float* m = DDD_NORMAL_TABLE[j];
            EXPECT_FALSE(n[0] == m[0] && n[1] == m[1] && n[2] == m[2]) << i << " " << j;
        }
        EXPECT_EQ(NearestDddNormal(n), i);  // every entry finds itself
    }
    const float zero[3] = {0, 0, 0};
    // The zero vector has no direction and falls back to entry 0.
    EXPECT_EQ(NearestDddNormal(zero), 0);
}

TEST(DddReader, Version2AsStored)
{
    MemFile file(SmallDdd2());
    MeshObjectX part;
    ASSERT_EQ(ReadDddFile(part, file.name.c_str()), 1);
    ASSERT_EQ(part.frames.count, 1);
    EXPECT_EQ(part.normalsValid, 1);
    EXPECT_EQ(part.tangentsValid, 0);
    ASSERT_EQ(part.palette.count, 2);
    const GrowArray<MeshVertex>& src = part.frames[0].source;
    ASSERT_EQ(src.count, 4);
    // Entry 0 of the palette is a group marker, and vertex 0 takes it as its colour.
    EXPECT_EQ(src[0].colour, GROUP_STRIP);
    EXPECT_EQ(src[1].position[1], 2.0f);
    EXPECT_EQ(src[1].u, 0.25f);
    EXPECT_EQ(src[1].v, 0.5f);  // as stored
    EXPECT_EQ(src[3].normal[0], DDD_NORMAL_TABLE[161][0]);
    EXPECT_EQ(src[2].paletteIndex, 1);
    // Palette value 0xFF becomes red 1.0, so red is read from the low byte.
    EXPECT_EQ(src[2].colour, 0xFFu);
    EXPECT_EQ(src[2].rgba[0], 1.0f);
    EXPECT_EQ(src[2].vectorA[0], 0.0f);
}

TEST(DddReader, PackedLayoutScalesAndNegatesV)
{
    MemFile file(SmallDddPacked());
    MeshObjectX part;
    ASSERT_EQ(ReadDddFile(part, file.name.c_str()), 1);
    const GrowArray<MeshVertex>& src = part.frames[0].source;
    ASSERT_EQ(src.count, 4);
    EXPECT_EQ(src[1].position[0], 0.0f);    // byte equal to the offset
    EXPECT_EQ(src[1].position[1], -64.0f);  // byte 0
    EXPECT_EQ(src[1].position[2], 63.5f);
    EXPECT_EQ(src[2].position[0], 1.0f);
    // The packed layout stores v negated, unlike version 2.
    EXPECT_EQ(src[1].v, -0.5f);
    EXPECT_EQ(src[1].vectorA[2], DDD_NORMAL_TABLE[0][2]);
    EXPECT_EQ(src[1].vectorB[0], DDD_NORMAL_TABLE[0][0]);
    EXPECT_EQ(src[1].colour, 0xFF00u);
}

TEST(DddReader, VersionsAndHeaderCases)
{
    struct Case {
        double version;
        int result;
        const char* line;
    };
    // Versions from 1.02 up to 2.00 are accepted. NaN fails both range comparisons, so it is
    // refused like 1.01 and 2.01.
    for (const Case& c : {Case{1.02, 1, ""}, Case{2.0, 1, ""}, Case{1.01, 0, "Wrong .ddd version: 1.01. Can use 1.02-2.00\n"},
                          Case{2.01, 0, "Wrong .ddd version: 2.01. Can use 1.02-2.00\n"},
                          Case{std::nan(""), 0, "Wrong .ddd version: nan. Can use 1.02-2.00\n"}}) {
        LogCapture log;
        // Versions in [1.02, 2.0) get a packed file built with that version. All others take the
        // version 2 bytes, with the 8-byte version at offset 4 overwritten.
        std::string bytes = c.version < 2.0 && c.version >= 1.02 ? SmallDddPacked(c.version) : SmallDdd2();
        if (!(c.version >= 1.02 && c.version < 2.0)) {
            ByteBuilder v;
            v.F64(c.version);
            bytes.replace(4, 8, v.s);
        }
        MemFile file(bytes);
        MeshObjectX part;
        EXPECT_EQ(ReadDddFile(part, file.name.c_str()), c.result) << c.version;
        if (c.result == 0) {
            // A refusal logs the version line, then the read error, then the file name, and leaves
            // no frames.
            EXPECT_EQ(log.Text(), std::string(c.line) + "# read error\n" + file.name + "\n");
            EXPECT_EQ(part.frames.count, 0);
        }
    }
}

TEST(DddReader, ZeroFramesReadAndLaterFramesPastThePairsGetZeroUV)
{
    MemFile none(Ddd2({}, {}, {}));
    MeshObjectX part;
    // A file with no frames still reads as a success.
    EXPECT_EQ(ReadDddFile(part, none.name.c_str()), 1);
    EXPECT_EQ(part.frames.count, 0);
    // The writer stores frame 0's pairs; a longer frame 1 reads u = v = 0 past them.
    MemFile longer(Ddd2({0xFFFFFFFFu, 5}, {0.5f, 0.5f}, {{{0, 0, 0, 0, 1}}, {{1, 1, 1, 0, 1}, {2, 2, 2, 0, 1}}}));
    ASSERT_EQ(ReadDddFile(part, longer.name.c_str()), 1);
    EXPECT_EQ(part.frames[1].source[1].u, 0.0f);
    EXPECT_EQ(part.frames[1].source[0].u, 0.5f);
}

TEST(DddReader, EveryProperPrefixIsARefusal)
{
    for (const std::string& whole : {SmallDdd2(), SmallDddPacked()}) {
        // Every cut from 4 bytes up to one byte short must be refused, and must leave neither
        // frames nor palette behind.
        for (size_t n = 4; n < whole.size(); ++n) {
            LogCapture log;
            MemFile file(whole.substr(0, n));
            MeshObjectX part;
            EXPECT_EQ(ReadDddFile(part, file.name.c_str()), 0) << n;
            EXPECT_NE(log.Text().find("# read error\n"), std::string::npos) << n;
            EXPECT_EQ(part.frames.count, 0);
            EXPECT_EQ(part.palette.count, 0);
        }
    }
}

TEST(DddReader, LyingCountsAndIndicesAreReadErrors)
{
    auto withInt = [](std::string s, size_t at, int32_t v) {
        ByteBuilder b;
        b.I32(v);
        s.replace(at, 4, b.s);
        return s;
    };
    const std::string base = SmallDdd2();  // F at 12, C at 16, T at 20, N of frame 0 at 64
    // The bytes after the 24-byte header. A T claiming more 8-byte entries than could fit in them
    // is refused.
    const size_t remaining = base.size() - 24;
    std::vector<std::string> hostile = {
        withInt(base, 12, -1), withInt(base, 12, 0x7FFFFFFF), withInt(base, 16, -1), withInt(base, 16, 0x7FFFFFFF),
        withInt(base, 16, 257), withInt(base, 20, -1), withInt(base, 20, 0x7FFFFFFF),
        withInt(base, 20, static_cast<int32_t>(remaining / 8 + 1)), withInt(base, 64, -1), withInt(base, 64, 5),
        withInt(base, 64, 0x7FFFFFFF),
        Ddd2({1, 2}, {}, {{{0, 0, 0, 0, 2}}}),    // colour index = C
        Ddd2({1, 2}, {}, {{{0, 0, 0, 162, 1}}}),  // normal index 162
    };
    for (size_t i = 0; i < hostile.size(); ++i) {
        LogCapture log;
        MemFile file(hostile[i]);
        MeshObjectX part;
        EXPECT_EQ(ReadDddFile(part, file.name.c_str()), 0) << i;
        // These refusals log only the read error and the name, with no version line.
        EXPECT_EQ(log.Text(), "# read error\n" + file.name + "\n") << i;
    }
}

TEST(DddReader, LoadBudgetAndUnopenableNames)
{
    // A frame of 600 vertices takes about 185 KB with its lists, two about 290 KB.
    BudgetLimit limit(240000);
    std::vector<DddVertexSpec> frame(600, DddVertexSpec{0, 0, 0, 0, 0});
    MemFile big(Ddd2({0xFFFFFFFFu}, {}, {frame, frame}));
    MeshObjectX part;
    {
        LogCapture log;
        EXPECT_EQ(ReadDddFile(part, big.name.c_str()), 0);
        EXPECT_EQ(log.Text(), "# malloc error\n" + big.name + "\n");
    }
    MemFile fits(Ddd2({0xFFFFFFFFu}, {}, {frame}));
    EXPECT_EQ(ReadDddFile(part, fits.name.c_str()), 1);
    LogCapture log;
    // Names that cannot be opened are refused without any log line.
    EXPECT_EQ(ReadDddFile(part, "no/such/file.ddd"), 0);
    EXPECT_EQ(ReadDddFile(part, std::string(1024, 'a').c_str()), 0);
    EXPECT_EQ(ReadDddFile(part, "mem://       4.    ffff"), 0);  // not a registered handle
    EXPECT_EQ(log.Text(), "");
    // The earlier successful read left a frame, so the failed reads also empty the part.
    EXPECT_EQ(part.frames.count, 0);
}

TEST(DddReader, PalettesOfMoreThan256ColoursAreKept)
{
    std::vector<uint32_t> colours(300);
    for (uint32_t i = 0; i < colours.size(); ++i) colours[i] = i;
    colours[0] = GROUP_STRIP;
    MemFile file(Ddd2(colours, {}, {{{0, 0, 0, 0, 0}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 255}, {0, 0, 1, 0, 2}}}));
    MeshObjectX part;
    ASSERT_EQ(ReadDddFile(part, file.name.c_str()), 1);
    ASSERT_EQ(part.palette.count, 300);
    EXPECT_EQ(part.palette[299], 299u);  // named by no index, kept
    // Vertex 2 names index 255, and gets palette[255], which holds 255.
    EXPECT_EQ(part.frames[0].source[2].colour, 255u);
    ASSERT_TRUE(FinishLoadedPart(part));
    EXPECT_EQ(part.frames[0].triangles.count, 3);
}

TEST(DddWriter, RoundTripIsExactForTableNormals)
{
    ScratchFolder dir;
    MeshObjectX part;
    part.frames.Reserve(2);
    // The count is set directly after Reserve, so the two frames are filled in place below.
    part.frames.count = 2;
    part.palette.Append(GROUP_FAN);
    part.palette.Append(0x00123456u);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 5; ++k) {
            MeshVertex v;
            v.position[0] = 0.1f * k + f;
            v.position[1] = -3.7f * k;
            v.position[2] = 1e-3f * k;
            v.u = 0.3f * k;
            v.v = -0.9f * k;
            v.paletteIndex = k == 0 ? 0 : 1;
            v.colour = part.palette[v.paletteIndex];
            // Normals taken from the table map back to their own entries, so they survive the
            // round trip exactly.
            std::memcpy(v.normal, DDD_NORMAL_TABLE[(k * 37 + f) % DDD_NORMAL_COUNT], sizeof v.normal);
            part.frames[f].source.Append(v);
        }
    }
    std::string path = dir.Path("obj.ddd");
    ASSERT_EQ(WriteDddFile(part, path.c_str()), 1);
    MeshObjectX back;
    ASSERT_EQ(ReadDddFile(back, path.c_str()), 1);
    ASSERT_EQ(back.frames.count, 2);
    ASSERT_EQ(back.palette.count, 2);
    EXPECT_EQ(back.palette[1], 0x00123456u);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 5; ++k) {
            const MeshVertex& a = part.frames[f].source[k];
            const MeshVertex& b = back.frames[f].source[k];
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(a.position[i], b.position[i]);
                EXPECT_EQ(a.normal[i], b.normal[i]);
            }
            EXPECT_EQ(part.frames[0].source[k].u, b.u);  // frame 0's pairs for every frame
            EXPECT_EQ(part.frames[0].source[k].v, b.v);
            EXPECT_EQ(a.paletteIndex, b.paletteIndex);
            EXPECT_EQ(a.colour, b.colour);
        }
    }
}

TEST(DddWriter, RefusalsAndAFailedWriteKeepTheOldFile)
{
    ScratchFolder dir;
    MeshObjectX empty;
    std::string path = dir.Path("keep.ddd");
    EXPECT_EQ(WriteDddFile(empty, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    MemFile mem(SmallDdd2());
    MeshObjectX part;
    ASSERT_EQ(ReadDddFile(part, mem.name.c_str()), 1);
    // A memory-file name cannot be a write target.
    EXPECT_EQ(WriteDddFile(part, mem.name.c_str()), 0);
    EXPECT_EQ(WriteDddFile(part, dir.Path("no/such/folder/x.ddd").c_str()), 0);
    WriteFileBytes(path, "old bytes");
    SetFileFault(FILE_FAULT_WRITE);
    EXPECT_EQ(WriteDddFile(part, path.c_str()), 0);
    SetFileFault(FILE_FAULT_NONE);
    EXPECT_EQ(ReadFileBytes(path), "old bytes");
    // The failed write left behind no extra file beside the original.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no leftover
    EXPECT_EQ(WriteDddFile(part, path.c_str()), 1);
    // The part was read from SmallDdd2, so writing it back gives a file of the same size.
    EXPECT_EQ(ReadFileBytes(path).size(), SmallDdd2().size());
}

TEST(DddWriter, LaterOfEqualDistancesWins)
{
    // Halfway between entries 5 (0, 0, 1) and 32 (0, 1, 0): both at the same distance.
    float n[3] = {0.0f, 1.0f, 1.0f};
    int index = NearestDddNormal(n);
    EXPECT_NE(index, 5);
    // Against the plain rule over the table: the smallest m, the later of equals.
    float len = std::sqrt(2.0f);
    float u[3] = {0.0f, 1.0f / len, 1.0f / len};
    float best = 10000.0f;
    int expect = 0;
    for (int t = 0; t < DDD_NORMAL_COUNT; ++t) {
        const float* e = DDD_NORMAL_TABLE[t];
        // For the unit vector u, this is |1 − u·e|. The <= lets a later entry replace an earlier
        // one at the same distance.
        float m = std::fabs(u[0] * (u[0] - e[0]) + u[1] * (u[1] - e[1]) + u[2] * (u[2] - e[2]));
        if (m <= best) best = m, expect = t;
    }
    EXPECT_EQ(index, expect);
}
