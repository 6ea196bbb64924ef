// The text input line, fed through the window pump by scripted events, one frame at a time.
#include "input_audio/text_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "input_test_support.h"
#include "platform/gl.h"
#include "platform/testing/fakes.h"
#include "core/runtime_services.h"
#include "tests/app/runtime_test_support.h"

namespace {

class TextInputTest : public InputTestBase {
protected:
    void SetUp() override
    {
        InputTestBase::SetUp();
        // current_ must be set before the services and steps are registered, because the static
        // hooks reach the fixture only through it; MakeInput runs last so that InputText finds an
        // input object.
        current_ = this;
        RuntimeServices services{};
        services.showScreen = ShowScreen;
        RegisterRuntimeServices(services);
        SetTextLineSteps(Grab, DrawBackdrop, DrawText, FreeBackdrop);
        MakeInput();
    }
    void TearDown() override
    {
        // Hooks are unregistered before current_ is cleared, so no late call can dereference a
        // null fixture pointer.
        RegisterRuntimeServices({});
        SetTextLineSteps(nullptr, nullptr, nullptr, nullptr);
        current_ = nullptr;
        InputTestBase::TearDown();
    }

    // The events of frame n (0: before the first ShowScreen returns).
    std::function<void(int)> script;
    std::vector<std::string> calls;  // "grab 3", "text <t> x,y p", "show", ...
    std::vector<std::string> texts;  // the text of each frame
    int frames = 0;

    // Type and Press only queue events; Frame() inside ShowScreen pumps them, so events scripted
    // for frame n are handled after that frame's "show".
    static void Type(const char* text) { PushScriptedEvent({.kind = SourceEvent::Text, .text = text}); }
    static void Press(int key) { PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = key}); }

private:
    // This is a single static pointer, so only one fixture instance can be hooked at a time.
    static inline TextInputTest* current_ = nullptr;
    static void Grab(int slot) { current_->calls.push_back("grab " + std::to_string(slot)); }
    static void DrawBackdrop(int slot) { current_->calls.push_back("backdrop " + std::to_string(slot)); }
    static void FreeBackdrop(int slot) { current_->calls.push_back("free " + std::to_string(slot)); }
    static void DrawText(const char* text, int x, int y, int proportional)
    {
        current_->texts.push_back(text);
        current_->calls.push_back("text " + std::string(text) + " " + std::to_string(x) + "," +
                                  std::to_string(y) + " " + std::to_string(proportional));
    }
    // ShowScreen records "show", runs the script with the current frame number, then counts the
    // frame. At frame 500 it records a failure and presses Return, so a line that never ends still
    // returns instead of hanging the test.
    static void ShowScreen()
    {
        TextInputTest& t = *current_;
        t.calls.push_back("show");
        if (t.script) t.script(t.frames);
        if (++t.frames == 500) {
            ADD_FAILURE() << "the line never ended";
            Press(KEY_RETURN);
        }
        Frame();
    }
};

// Both characters are queued in frame 0 but arrive one per frame ("> h", then "> hi"). In the
// expected trace the first draw passes 0 for the last argument, and only later draws pass the 1
// given to InputText. Slot 3 is grabbed first and freed last.
TEST_F(TextInputTest, TypedLine)
{
    script = [](int frame) {
        if (frame == 0) {
            Type("hi");
            Press(KEY_RETURN);
        }
    };
    BasicString text("> ");
    InputText(text, 10, 20, 1);
    EXPECT_STREQ(text.c_str(), "> hi");
    const std::vector<std::string> expected = {"grab 3",           "backdrop 3", "text >  10,20 0", "show",
                                               "backdrop 3",       "text > h 10,20 1", "show", "backdrop 3",
                                               "text > hi 10,20 1", "show",      "free 3"};
    EXPECT_EQ(calls, expected);
}

TEST_F(TextInputTest, EnterAtOnceKeepsTheText)
{
    script = [](int frame) {
        if (frame == 0) Press(KEY_RETURN);
    };
    BasicString text("abc");
    InputText(text, 0, 0, 0);
    EXPECT_STREQ(text.c_str(), "abc");
    int value = 7;
    // The script fires only on frame 0, so the counter must be reset. Otherwise the second line
    // would never see Return and would run into the 500-frame guard.
    frames = 0;
    // The number line does not start from the old value 7: Return at once yields 0.
    InputInt(value, 0, 0, 0);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(calls.back(), "free 3");  // slot 3 left empty
}

// The first Backspace hits an empty line and is ignored. "ab" then loses b and a, and the third
// Backspace is ignored again, leaving only "c".
TEST_F(TextInputTest, BackspaceEditsAndStopsAtEmpty)
{
    script = [](int frame) {
        if (frame == 0) {
            Press(KEY_BACKSPACE);
            Type("ab");
            Press(KEY_BACKSPACE);
            Press(KEY_BACKSPACE);
            Press(KEY_BACKSPACE);
            Type("c");
            Press(KEY_RETURN);
        }
    };
    BasicString text;
    InputText(text, 0, 0, 0);
    EXPECT_STREQ(text.c_str(), "c");
}

TEST_F(TextInputTest, ControlCharactersAreAppended)
{
    script = [](int frame) {
        if (frame == 0) {
            Press(KEY_TAB);
            PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = 'B', .ctrl = true});
            Type("\xC3\xBC");  // u umlaut, byte 252
            PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = 'J', .ctrl = true});  // 10 ends the line
        }
    };
    BasicString text;
    InputText(text, 0, 0, 0);
    EXPECT_EQ(std::string(text.c_str()), std::string("\t\x02\xFC"));
}

// One queued character is taken per frame, so texts[1] is "a" and texts[2] is "ab". Return at
// frame 20 comes after all 16 have arrived.
TEST_F(TextInputTest, SixteenQueuedAllArriveOnePerFrame)
{
    script = [](int frame) {
        if (frame == 0) Type("abcdefghijklmnopq");  // the 17th is lost
        if (frame == 20) Press(KEY_RETURN);
    };
    BasicString text;
    InputText(text, 0, 0, 0);
    EXPECT_STREQ(text.c_str(), "abcdefghijklmnop");
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[1], "a");
    EXPECT_EQ(texts[2], "ab");
}

// With no input the text stays "x" through pass 20. The cursor is drawn from pass 21 through 41
// and is gone again at pass 42, so each phase lasts 21 passes. Return at frame 45 leaves at least
// 44 draws.
TEST_F(TextInputTest, CursorBlinksEveryTwentyOneIdlePasses)
{
    script = [](int frame) {
        if (frame == 45) Press(KEY_RETURN);
    };
    BasicString text("x");
    InputText(text, 0, 0, 0);
    // texts[0] is the first frame; texts[p] is idle pass p.
    ASSERT_GE(texts.size(), 44u);
    EXPECT_EQ(texts[20], "x");
    EXPECT_EQ(texts[21], "x_");
    EXPECT_EQ(texts[41], "x_");
    EXPECT_EQ(texts[42], "x");
}

// Each case parses the leading number twice. For example, "3.5e2" gives 350.0 as a number but 3 as
// an int, because the int stops at '.'. The leading space in " -7" is skipped, and "abc" gives 0.
TEST_F(TextInputTest, NumbersTakeTheLeadingNumber)
{
    const struct {
        const char* typed;
        int asInt;
        double asNumber;
    } cases[] = {{"3.5e2", 3, 350.0}, {"12abc", 12, 12.0}, {"abc", 0, 0.0}, {" -7", -7, -7.0}};
    for (const auto& c : cases) {
        std::string typed = c.typed;
        // The lambda copies typed because the local string dies at the end of each iteration while
        // script keeps the lambda.
        script = [typed](int frame) {
            if (frame == 0) {
                Type(typed.c_str());
                Press(KEY_RETURN);
            }
        };
        frames = 0;
        double number = -1;
        InputNumber(number, 0, 0, 0);
        EXPECT_EQ(number, c.asNumber) << c.typed;
        frames = 0;
        int value = -1;
        InputInt(value, 0, 0, 0);
        EXPECT_EQ(value, c.asInt) << c.typed;
    }
}

// With the input object deleted, InputText returns before grabbing slot 3 or showing a frame, so
// calls stays empty.
TEST_F(TextInputTest, WithoutInputObjectReturnsAtOnce)
{
    DeleteInput();
    BasicString text("keep");
    InputText(text, 0, 0, 0);
    EXPECT_STREQ(text.c_str(), "keep");
    EXPECT_TRUE(calls.empty());
}

// The line on the real renderer after a whole start-up (offscreen): each frame is read back
// from the back buffer when the next ShowScreen begins, before its flip clears it.
class TextLineOnScreenTest : public RuntimeTestBase {
protected:
    // The line is drawn at X, Y, and 4 cells of 8 pixels (32 pixels wide) are read back each
    // frame.
    static constexpr int X = 40, Y = 100, CELLS = 4;

    void SetUp() override
    {
        RuntimeTestBase::SetUp();
        UseSdlWindowSystem();
        frames_.clear();
        RegisterProgramProcedures({.frameStart = OnFrame});
    }
    void TearDown() override
    {
        RegisterProgramProcedures({});
        RuntimeTestBase::TearDown();
        RegisterRuntimeServices({});
    }

    // Lit pixels of each 8 x 8 cell of the line, one row per frame.
    static std::vector<std::vector<int>> frames_;

private:
    // glReadPixels counts rows from the bottom, so screenHeight - Y - 8 selects the 8-pixel row
    // whose top is Y. A pixel counts as lit when R+G+B > 192. Its cell is its column divided by 8:
    // for example, p = 45 is in column 13, which is cell 1.
    static void OnFrame(uint64_t)
    {
        std::vector<uint8_t> rgba(8 * 8 * CELLS * 4);
        // Each row is 32 RGBA pixels, or 128 bytes, a multiple of 4, so the buffer of 8*8*CELLS*4
        // bytes holds the rows without padding.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(X, gOpenGLRainbows->screenHeight - Y - 8, 8 * CELLS, 8, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<int> lit(CELLS, 0);
        for (int p = 0; p < 8 * 8 * CELLS; ++p) {
            if (rgba[p * 4] + rgba[p * 4 + 1] + rgba[p * 4 + 2] > 192) ++lit[(p % (8 * CELLS)) / 8];
        }
        frames_.push_back(lit);
        size_t n = frames_.size();
        // "ab" is queued after the first frame is read, so "a" appears in frames_[1] and "ab" in
        // frames_[2].
        if (n == 1) PushScriptedEvent({.kind = SourceEvent::Text, .text = "ab"});
        // Enter once the cursor shows, or as a way out should it never show.
        bool cursorShown = n >= 2 && lit[2] > 0 && frames_[n - 2][2] == 0;
        if (cursorShown || n == 100) PushScriptedEvent({.kind = SourceEvent::KeyDown, .key = KEY_RETURN});
    }
};
std::vector<std::vector<int>> TextLineOnScreenTest::frames_;

// The cursor appears at frames_[23]: "ab" is complete at frame 2, and 2 + 21 idle passes gives 23.
// This matches the 21-pass phase of the fixture test above.
TEST_F(TextLineOnScreenTest, TypedCharactersAndTheCursorAreDrawn)
{
    ASSERT_EQ(InitRuntime(0, 1, "Line"), 1);
    BasicString text;
    InputText(text, X, Y, 0);
    EXPECT_STREQ(text.c_str(), "ab");
    ASSERT_GE(frames_.size(), 24u);
    EXPECT_EQ(frames_[0], (std::vector<int>{0, 0, 0, 0}));  // the empty first frame
    EXPECT_GT(frames_[1][0], 0);                            // "a"
    EXPECT_EQ(frames_[1][1], 0);
    EXPECT_GT(frames_[2][1], 0);                            // "ab"
    // Twenty idle passes without the cursor, then "_" in the third cell, on its lowest rows only.
    for (size_t f = 3; f < 23; ++f) EXPECT_EQ(frames_[f][2], 0) << f;
    EXPECT_GT(frames_[23][2], 0);
    // At most 16 lit pixels means no more than two 8-pixel rows.
    EXPECT_LE(frames_[23][2], 16);
    EXPECT_EQ(frames_[23][0], frames_[2][0]);  // the text stays as it was
    EXPECT_EQ(frames_[23][3], 0);
    // A tilesX of 0 shows that the backdrop slot was freed when the line ended.
    EXPECT_EQ(gOpenGLRainbows->backdrops[TEXT_LINE_BACKDROP].tilesX, 0);  // slot 3 given back
}

}  // namespace
