// Window messages from scripted events, the key translation, CP1252 texts, and the
// extension-hiding switch.
#include <gtest/gtest.h>

#include "platform/events.h"
#include "platform/window.h"
#include "platform/testing/fakes.h"

namespace {

TEST(WindowMessagesTest, ScriptedKeyBecomesKeyDownAndItsCharacter)
{
    // The queue is shared by all tests, so it is emptied first to keep their messages out of this
    // test's peeks.
    ClearWindowMessages();
    SourceEvent e;
    e.kind = SourceEvent::KeyDown;
    e.window = 7;
    e.key = KEY_RETURN;
    PushScriptedEvent(e);
    WindowMessage m;
    ASSERT_TRUE(PeekWindowMessage(7, &m, true));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    // Translation posts a new WM_CHAR to the queue and returns true. Return gives 13, and after it
    // is taken the queue is empty.
    EXPECT_TRUE(TranslateKeyMessage(m));
    ASSERT_TRUE(PeekWindowMessage(7, &m, true));
    EXPECT_EQ(m.message, WM_CHAR);
    EXPECT_EQ(m.wParam, 13u);
    EXPECT_FALSE(PeekWindowMessage(7, &m, true));
}

TEST(WindowMessagesTest, EventsBecomeTheirMessagesInOrder)
{
    ClearWindowMessages();
    struct Case {
        SourceEvent::Kind kind;
        uint32_t message;
        uint64_t wParam;
    } cases[] = {
        {SourceEvent::Close, WM_CLOSE, 0},
        {SourceEvent::Quit, WM_CLOSE, 0},
        {SourceEvent::FocusLost, WM_ACTIVATE, WA_INACTIVE},
        {SourceEvent::FocusGained, WM_ACTIVATE, WA_ACTIVE},
    };
    for (const Case& c : cases) {
        SourceEvent e;
        e.kind = c.kind;
        e.window = 3;
        PushScriptedEvent(e);
    }
    // Messages come back in the order their events were pushed, one per event, leaving nothing
    // queued.
    for (const Case& c : cases) {
        WindowMessage m;
        ASSERT_TRUE(PeekWindowMessage(3, &m, true));
        EXPECT_EQ(m.message, c.message);
        EXPECT_EQ(m.wParam, c.wParam);
    }
    EXPECT_EQ(QueuedWindowMessages(), 0);
}

TEST(WindowMessagesTest, PeekFiltersByWindowAndKeepsWithoutRemove)
{
    ClearWindowMessages();
    PostWindowMessage(WindowMessage{1, WM_CLOSE, 0, 0, 0});
    PostWindowMessage(WindowMessage{2, WM_ERASEBKGND, 0, 0, 0});
    WindowMessage m;
    // A peek with remove false copies the message and leaves it queued, and the window filter
    // skips window 1's WM_CLOSE.
    ASSERT_TRUE(PeekWindowMessage(2, &m, false));
    EXPECT_EQ(m.message, WM_ERASEBKGND);
    EXPECT_EQ(QueuedWindowMessages(), 2);
    ASSERT_TRUE(PeekWindowMessage(2, &m, true));
    // With window 2's only message removed, the peek fails even though window 1's message is still
    // queued.
    EXPECT_FALSE(PeekWindowMessage(2, &m, true));
    ClearWindowMessages();
}

TEST(WindowMessagesTest, TranslationMakesOnlyTheControlCharacters)
{
    struct Case {
        int key;
        bool ctrl;
        int ch;  // 0: none
    } cases[] = {
        {KEY_RETURN, false, 13}, {KEY_BACKSPACE, false, 8}, {KEY_TAB, false, 9}, {KEY_ESCAPE, false, 27},
        {'A', true, 1},          {'Z', true, 26},           {'A', false, 0},     {KEY_LEFT, false, 0},
        {'5', true, 0},
    };
    for (const Case& c : cases) {
        ClearWindowMessages();
        // The fifth field carries the modifier flags; MSG_MOD_CTRL marks Ctrl held.
        WindowMessage key{1, WM_KEYDOWN, static_cast<uint64_t>(c.key), 0, c.ctrl ? MSG_MOD_CTRL : 0u};
        EXPECT_EQ(TranslateKeyMessage(key), c.ch != 0) << c.key;
        WindowMessage m;
        if (c.ch) {
            ASSERT_TRUE(PeekWindowMessage(1, &m, true));
            EXPECT_EQ(m.wParam, static_cast<uint64_t>(c.ch));
        }
    }
    // Only WM_KEYDOWN is translated, so WM_SYSKEYDOWN with Return gives no character.
    EXPECT_FALSE(TranslateKeyMessage(WindowMessage{1, WM_SYSKEYDOWN, KEY_RETURN, 0, 0}));
    ClearWindowMessages();
}

TEST(Cp1252Test, ConvertsBothWays)
{
    EXPECT_EQ(Cp1252ToUtf8("Gr\xFC\xDF \x80"), "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC");
    EXPECT_EQ(Utf8ToCp1252("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"), "Gr\xFC\xDF \x80");
    EXPECT_EQ(Utf8ToCp1252("a\xE2\x86\x92z\xF0\x9F\x98\x80"), "az");  // arrow and emoji: no byte
    EXPECT_EQ(Utf8ToCp1252("\xC3"), "");                               // cut sequence
    EXPECT_EQ(CodePointToCp1252(0x2122), 0x99);
    // A code point below 0x100 that has a byte of its own maps to that byte; 0x100 has none and
    // gives -1.
    EXPECT_EQ(CodePointToCp1252(0x81), 0x81);
    EXPECT_EQ(CodePointToCp1252(0x100), -1);
    EXPECT_EQ(Cp1252ToUtf8(nullptr), "");
}

TEST(GlExtensionSwitchTest, HidesTheChosenGroupsOnly)
{
    const char* text = "GL_ARB_multitexture GL_EXT_bgra GL_EXT_texture_format_BGRA8888 GL_EXT_framebuffer_object "
                       "GL_ARB_fragment_program GL_ARB_shader_objects GL_ARB_multisample";
    // A mask of 0 returns the text unchanged.
    EXPECT_EQ(FilterGlExtensions(text, 0), text);
    EXPECT_EQ(FilterGlExtensions(text, GL_HIDE_BGRA),
              "GL_ARB_multitexture GL_EXT_framebuffer_object GL_ARB_fragment_program GL_ARB_shader_objects "
              "GL_ARB_multisample");
    // Group bits combine with OR. The names that remain keep their order, separated by single
    // spaces.
    EXPECT_EQ(FilterGlExtensions(text, GL_HIDE_FRAMEBUFFER_OBJECTS | GL_HIDE_MULTITEXTURE | GL_HIDE_SHADER_OBJECTS),
              "GL_EXT_bgra GL_EXT_texture_format_BGRA8888 GL_ARB_multisample");
    EXPECT_EQ(FilterGlExtensions(nullptr, GL_HIDE_BGRA), "");

    struct Case {
        const char* name;
        unsigned hidden;
        bool result;
    } cases[] = {
        {"glGenFramebuffersEXT", GL_HIDE_FRAMEBUFFER_OBJECTS, true},
        {"glRenderbufferStorageEXT", GL_HIDE_FRAMEBUFFER_OBJECTS, true},
        {"glActiveTextureARB", GL_HIDE_MULTITEXTURE, true},
        {"glBindBufferARB", GL_HIDE_MULTITEXTURE, true},
        {"glUseProgramObjectARB", GL_HIDE_SHADER_OBJECTS, true},
        {"glVertexAttrib1fARB", GL_HIDE_SHADER_OBJECTS, true},
        {"glActiveTextureARB", GL_HIDE_SHADER_OBJECTS, false},
        {"glGenFramebuffersEXT", GL_HIDE_MULTITEXTURE, false},
        {"glClear", ~0u, false},
    };
    // Entry points are matched to a group by name. A name is hidden only by its own group's bit,
    // and glClear, in no group, stays visible even with every bit set.
    for (const Case& c : cases) EXPECT_EQ(IsGlEntryHidden(c.name, c.hidden), c.result) << c.name;
}

}  // namespace
