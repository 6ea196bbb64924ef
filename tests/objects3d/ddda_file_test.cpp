// The "DDDA" text format: words and numbers, the grammar, conversion into fans, and hostile
// texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "files/memory_files.h"
#include "objects3d/object_store.h"
#include "tests/objects3d/object_fixtures.h"

using namespace objtest;

namespace {

// Reads a text through the ".ddd" reader (which hands it to the text reader).
int ReadText(const std::string& text, MeshObjectX& part)
{
    uint32_t h = RegisterMemoryCopy(text.data(), static_cast<int>(text.size()));
    int result = ReadDddFile(part, MemoryFileName(h).c_str());
    UnregisterMemoryBlock(h);
    return result;
}

const char* const MINIMAL = "DDDA 1.0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0";

}  // namespace

TEST(DddaNumbers, AcceptedPrefixes)
{
    struct Case {
        const char* word;
        float value;
    };
    for (const Case& c : {Case{"0x10", 0}, Case{"inf", 0}, Case{"nan", 0}, Case{"1e3", 1000}, Case{"1e", 1},
                          Case{"-.5", -0.5f}, Case{"5.", 5}, Case{"+2.25x", 2.25f}, Case{"", 0}, Case{"-", 0},
                          Case{"3#", 3}, Case{"1,5", 1}, Case{"1e+2", 100}, Case{"2E-1", 0.2f}, Case{".", 0}}) {
        EXPECT_EQ(DddaWordValue(c.word), c.value) << c.word;
    }
    EXPECT_TRUE(std::isinf(DddaWordValue("1e999")));
    EXPECT_EQ(DddaWordValue("1e-999"), 0.0f);
    EXPECT_EQ(DddaWordValue("0.1"), 0.1f);  // rounded once to double, then to float
}

TEST(DddaReader, MinimalFileIsOneRedTriangle)
{
    MeshObjectX part;
    ASSERT_EQ(ReadText(MINIMAL, part), 1);
    ASSERT_EQ(part.frames.count, 1);
    const GrowArray<MeshVertex>& src = part.frames[0].source;
    ASSERT_EQ(src.count, 4);
    EXPECT_EQ(src[0].colour, GROUP_FAN);
    EXPECT_EQ(src[1].colour, 0xFFu);
    EXPECT_EQ(src[2].position[0], 1.0f);
    EXPECT_EQ(src[3].position[1], 1.0f);
    EXPECT_EQ(src[1].u, 0.0f);
    EXPECT_EQ(src[1].normal[2], 0.0f);  // version 1.0: no normals
    EXPECT_EQ(part.normalsValid, 1);
    EXPECT_EQ(part.palette.count, 2);
}

TEST(DddaReader, GrammarCases)
{
    struct Case {
        std::string text;
        int result;
    };
    const std::string body = " 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0";
    for (const Case& c : {Case{"DDDA # a comment\n1.0" + body, 1}, Case{"  \n\t# lead\nDDDA 1.0" + body, 1},
                          Case{"DDDA1 1.0" + body, 0}, Case{"ddda 1.0" + body, 0}, Case{"", 0}, Case{"DDDA 1.2" + body, 0},
                          Case{"DDDA 1.0 0 1 255 0 0 3#corners\n 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", 1},
                          Case{"DDDA 1.0 0 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0", 1},  // ends early: zeros
                          Case{"DDDA nan 0 0 0", 1}}) {
        MeshObjectX part;
        EXPECT_EQ(ReadText(c.text, part), c.result) << c.text;
    }
    LogCapture log;
    MeshObjectX part;
    EXPECT_EQ(ReadText("NOPE", part), 0);
    EXPECT_EQ(log.Text().substr(0, 13), "# read error\n");
}

TEST(DddaReader, ColoursTexturesNormalsAndShortPolygons)
{
    // Version 1.1: normals. Pair (0.25, 0.75). Colours 256 and -1. A polygon of two corners.
    const std::string text =
        "DDDA 1.1 1 0.25 0.75 2 256 -1 7 3 0 0 1 0 2 0 1 2 3 2 0 0 1 0 1 "
        "3 0 0 0 0 0 1 1 0 0 0 1 0 0 1 0 1 0 0";
    MeshObjectX part;
    ASSERT_EQ(ReadText(text, part), 1);
    const GrowArray<MeshVertex>& src = part.frames[0].source;
    ASSERT_EQ(src.count, 7);
    EXPECT_EQ(src[1].colour, 0x07FF00u);
    EXPECT_EQ(src[1].u, 0.25f);
    EXPECT_EQ(src[1].v, -0.75f);
    EXPECT_EQ(src[1].normal[2], 1.0f);
    EXPECT_EQ(src[2].normal[1], 1.0f);
    EXPECT_EQ(src[5].colour, 0x030201u);
    ASSERT_TRUE(FinishLoadedPart(part));
    EXPECT_EQ(part.frames[0].triangles.count, 3);  // the two-corner polygon gives none
}

TEST(DddaReader, LongWordsAndLongComments)
{
    MeshObjectX part;
    // A 5000-character word is one word: the version reads as 1 from its first 1023 characters.
    std::string longWord = "1" + std::string(4999, '0');
    EXPECT_EQ(ReadText("DDDA 0." + longWord + " 0 0 0", part), 1);
    // A 600-character comment: past 512 characters the rest reads as words ("DDDA" then junk).
    std::string comment = "#" + std::string(511, 'x') + " 9.9 0 0 0\n";
    EXPECT_EQ(ReadText("DDDA " + comment + "1.0 0 0 0", part), 0);  // version 9.9
}

TEST(DddaReader, HostileCountsAndIndices)
{
    const std::string good = "DDDA 1.0 1 0.5 0.5 1 255 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0";
    struct Case {
        std::string text;
        const char* line;
    };
    const Case hostile[] = {
        {"DDDA 1.0 1e30 0 0", "# malloc error\n"},        // pairs far beyond the budget
        {"DDDA 1.0 0 1e30 0", "# malloc error\n"},        // polygons
        {"DDDA 1.0 0 1 0 0 0 1e9 1", "# malloc error\n"},  // corners
        {"DDDA 1.0 1 0.5 0.5 1 255 0 0 3 -1 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", "# read error\n"},  // vertex -1
        {"DDDA 1.0 1 0.5 0.5 1 255 0 0 3 3 0 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", "# read error\n"},   // vertex N
        {"DDDA 1.0 1 0.5 0.5 1 255 0 0 3 0 1 1 0 2 0 1 3 0 0 0 1 0 0 0 1 0", "# read error\n"},   // texture T
    };
    MeshObjectX part;
    EXPECT_EQ(ReadText(good, part), 1);
    for (const Case& c : hostile) {
        LogCapture log;
        EXPECT_EQ(ReadText(c.text, part), 0) << c.text;
        EXPECT_EQ(part.frames.count, 0);
        EXPECT_EQ(log.Text().substr(0, std::strlen(c.line)), c.line) << c.text;
    }
    EXPECT_EQ(ReadText("DDDA 1.0 nan 0 nan", part), 1);  // NaN counts are 0
    // Frames times their vertices and triangle lists against the budget: one frame of one
    // triangle takes about 175 KB, two about 270 KB.
    BudgetLimit limit(220000);
    std::string frames = "DDDA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 ";
    EXPECT_EQ(ReadText(frames + "2 3 0 0 0 1 0 0 0 1 0 3 0 0 0 1 0 0 0 1 0", part), 0);
    EXPECT_EQ(ReadText(frames + "1 3 0 0 0 1 0 0 0 1 0", part), 1);
}

TEST(DddaReader, CountsBeyondTheEndOfTheTextReadZeros)
{
    struct Case {
        std::string text;
        int frames;
        int sourceCount;  // of frame 0, markers included
    };
    for (const Case& c : {Case{"DDDA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 1 40", 1, 4},  // 40 vertices, 3 used
                          Case{"DDDA 1.0 0 0 100", 100, 0}, Case{"DDDA 1.0 0 1 0 0 0 3 0 0 1 0 2 0 1 3 0 0 0 1 0", 1, 4}}) {
        MeshObjectX part;
        ASSERT_EQ(ReadText(c.text, part), 1) << c.text;
        ASSERT_EQ(part.frames.count, c.frames) << c.text;
        const GrowArray<MeshVertex>& src = part.frames[0].source;
        ASSERT_EQ(src.count, c.sourceCount) << c.text;
        for (int k = 1; k < src.count; ++k) EXPECT_EQ(src[k].position[2], 0.0f) << c.text;
    }
}

TEST(DddaReader, MoreThan256ColoursFail)
{
    std::string text = "DDDA 1.0 0 257 ";
    for (int i = 0; i < 257; ++i) text += std::to_string(i) + " 0 0 3 0 0 1 0 2 0 ";
    text += "1 3 0 0 0 1 0 0 0 1 0";
    MeshObjectX part;
    EXPECT_EQ(ReadText(text, part), 0);
}
