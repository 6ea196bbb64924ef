// Loads within one memory budget: the small files that once took gigabytes, and a bundle's
// parts sharing the budget.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "objects3d/object_store.h"
#include "tests/objects3d/object_fixtures.h"

using namespace objtest;

namespace {

// One red fan of the given corners, all on vertex 0, in frames of one vertex each.
std::string FanText(int corners, int frames)
{
    std::string text = "DDDA 1.0 0 1 255 0 0 " + std::to_string(corners) + " ";
    for (int i = 0; i < corners; ++i) text += "0 0 ";
    text += std::to_string(frames) + " ";
    for (int f = 0; f < frames; ++f) text += "1 0 0 0 ";
    return text;
}

// A bundle of the given part files and nothing else.
std::string Bundle(const std::vector<std::string>& parts)
{
    std::string text = ";DDW\r\n[objects]\r\ncount=" + std::to_string(parts.size()) + "\r\n";
    for (size_t i = 0; i < parts.size(); ++i) text += std::to_string(i + 1) + "=" + parts[i] + "\r\n";
    return text;
}

class ObjectLoadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        table_.Reserve(4);
        table_.count = 4;
    }
    int Load(const std::string& file, int n) { return LoadTableObject(table_, dir_.Path(file).c_str(), n, 0); }
    std::string Refused(const std::string& file) const { return "# malloc error\n" + dir_.Path(file) + "\n"; }

    ScratchFolder dir_;
    LogCapture log_;
    GrowArray<ObjectRecord> table_;
};

}  // namespace

TEST_F(ObjectLoadTest, TheDefaultBudgetRefusesSmallFilesThatWouldTakeGigabytes)
{
    EXPECT_EQ(ObjectLoadBudget(), DEFAULT_OBJECT_LOAD_BUDGET);
    EXPECT_EQ(DEFAULT_OBJECT_LOAD_BUDGET, int64_t{512} * 1024 * 1024);
    // 36 KB of text: 512 frames of a fan of 8000 corners, 12 million triangle vertices.
    WriteFileBytes(dir_.path() / "fan.ddda", FanText(8000, 512));
    // 147 KB: 8192 frames of one vertex, each with lists of at least 512 vertices.
    WriteFileBytes(dir_.path() / "frames.ddd",
                   Ddd2({0x0000FFu}, {}, std::vector<std::vector<DddVertexSpec>>(8192, {{0, 0, 0, 0, 0}})));
    WriteFileBytes(dir_.path() / "eight.ddw", Bundle(std::vector<std::string>(8, "fan.ddda")));
    WriteFileBytes(dir_.path() / "two.ddda", FanText(8000, 2));

    EXPECT_EQ(Load("fan.ddda", 0), 0);
    EXPECT_EQ(table_[0].parts.count, 0);
    EXPECT_EQ(Load("frames.ddd", 1), 0);
    EXPECT_EQ(table_[1].parts.count, 0);
    ASSERT_EQ(Load("eight.ddw", 2), 1);
    ASSERT_EQ(table_[2].parts.count, 8);
    for (int p = 0; p < 8; ++p) EXPECT_EQ(table_[2].parts[p].frames.count, 0) << p;
    std::string want = Refused("fan.ddda") + Refused("frames.ddd");
    for (int p = 0; p < 8; ++p) want += Refused("fan.ddda");
    EXPECT_EQ(log_.Text(), want);
    // The same fan in two frames is far below the budget.
    ASSERT_EQ(Load("two.ddda", 3), 1);
    ASSERT_EQ(table_[3].parts[0].frames.count, 2);
    EXPECT_EQ(table_[3].parts[0].frames[1].triangles.count, 3 * 7998);
}

TEST_F(ObjectLoadTest, ABundlesPartsShareOneBudgetAndARefusedPartGivesItsShareBack)
{
    // A one-triangle part takes about 175 KB with its lists; the fan of ten frames about 1 MB.
    BudgetLimit limit(300000);
    WriteFileBytes(dir_.path() / "small.ddd", SmallDdd2());
    WriteFileBytes(dir_.path() / "fan.ddda", FanText(100, 10));
    WriteFileBytes(dir_.path() / "pair.ddw", Bundle({"small.ddd", "small.ddd"}));
    WriteFileBytes(dir_.path() / "after.ddw", Bundle({"fan.ddda", "small.ddd"}));

    ASSERT_EQ(Load("small.ddd", 0), 1);  // alone it fits
    ASSERT_EQ(Load("pair.ddw", 1), 1);
    ASSERT_EQ(table_[1].parts.count, 2);
    ASSERT_EQ(table_[1].parts[0].frames.count, 1);
    EXPECT_EQ(table_[1].parts[0].frames[0].triangles.count, 3);
    EXPECT_EQ(table_[1].parts[1].frames.count, 0);  // both together do not
    EXPECT_EQ(log_.Text(), Refused("small.ddd"));

    ASSERT_EQ(Load("after.ddw", 2), 1);
    ASSERT_EQ(table_[2].parts.count, 2);
    EXPECT_EQ(table_[2].parts[0].frames.count, 0);
    ASSERT_EQ(table_[2].parts[1].frames.count, 1);
    EXPECT_EQ(table_[2].parts[1].frames[0].triangles.count, 3);
}

TEST_F(ObjectLoadTest, WhatAReadFreesGivesItsChargeBackSoTheBudgetBoundsThePeak)
{
    // Triangles whose files take far more while read than the parts keep: a "DDDA" text over
    // a frame of 100000 vertices (a parsed model of 2.4 MB), and a ".ddd" file of 300000
    // texture-coordinate pairs (2.4 MB of lists); "bare.ddd" is the same part without pairs.
    std::string text = "DDDA 1.0 0 1 255 0 0 3 0 0 1 0 2 0 1 100000 ";
    for (int i = 0; i < 100000; ++i) text += std::to_string(i % 7) + " 0 1 ";
    WriteFileBytes(dir_.path() / "part.ddda", text);
    const std::vector<std::vector<DddVertexSpec>> triangle = {
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 1}, {1, 0, 0, 0, 1}, {0, 1, 0, 0, 1}}};
    const std::vector<uint32_t> colours = {GROUP_TRIANGLES, 0x0000FFu};
    const int pairs = 300000;
    WriteFileBytes(dir_.path() / "part.ddd", Ddd2(colours, std::vector<float>(2 * pairs, 0.5f), triangle));
    WriteFileBytes(dir_.path() / "bare.ddd", Ddd2(colours, {}, triangle));
    WriteFileBytes(dir_.path() / "none.ddw", Bundle({"missing.ddd", "missing.ddd"}));

    // What each piece takes alone.
    const int64_t plenty = int64_t{1} << 30;
    auto charged = [&](auto read) {
        LoadBudget budget(plenty);
        EXPECT_TRUE(read(budget));
        return plenty - budget.Left();
    };
    DddaModel model;
    MeshObjectX part;
    ObjectRecord empty;
    const std::string ddda = dir_.Path("part.ddda"), bare = dir_.Path("bare.ddd"), none = dir_.Path("none.ddw");
    const int64_t modelBytes = charged([&](LoadBudget& b) { return ReadDddaFile(model, ddda.c_str(), &b); });
    const int64_t dddaPart = charged([&](LoadBudget& b) { return ConvertDddaToMesh(model, part, &b); });
    const int64_t dddPart = charged([&](LoadBudget& b) { return ReadDddFile(part, bare.c_str(), &b); });
    const int64_t arrays = charged([&](LoadBudget& b) { return LoadModelBundle(none.c_str(), empty, 0, &b); });
    ASSERT_GT(modelBytes, 2 * dddaPart);

    struct Case {
        std::string file;
        int64_t kept, freed;
    };
    for (const Case& c : {Case{"part.ddda", dddaPart, modelBytes}, Case{"part.ddd", dddPart, int64_t{8} * pairs}}) {
        WriteFileBytes(dir_.path() / "two.ddw", Bundle({c.file, c.file}));
        // Both built parts and what one read frees fit: both load. A byte less, the second is
        // refused.
        for (int64_t spare : {0, -1}) {
            ObjectRecord record;
            LoadBudget budget(arrays + 2 * c.kept + c.freed + spare);
            ASSERT_EQ(LoadModelBundle(dir_.Path("two.ddw").c_str(), record, 0, &budget), 1);
            ASSERT_EQ(record.parts.count, 2);
            EXPECT_EQ(record.parts[0].frames.count, 1) << c.file << spare;
            EXPECT_EQ(record.parts[1].frames.count, spare == 0 ? 1 : 0) << c.file << spare;
        }
    }
}
