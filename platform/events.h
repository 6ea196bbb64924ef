// Window messages: device events become records of the runtime's own, queued in arrival order
// for the window procedure. An event feed (the scripted events of tests) adds to the same queue.
#pragma once
#include <cstdint>
#include <string>

#include "platform/window.h"

// Message numbers and their arguments keep the values the window procedure knows.
inline constexpr uint32_t WM_ACTIVATE = 0x0006;
inline constexpr uint32_t WM_CLOSE = 0x0010;
inline constexpr uint32_t WM_ERASEBKGND = 0x0014;
inline constexpr uint32_t WM_KEYDOWN = 0x0100;
inline constexpr uint32_t WM_CHAR = 0x0102;
inline constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
inline constexpr uint32_t WM_SYSCOMMAND = 0x0112;
inline constexpr uint64_t WA_INACTIVE = 0;
inline constexpr uint64_t WA_ACTIVE = 1;
inline constexpr uint64_t WA_CLICKACTIVE = 2;
inline constexpr uint64_t SC_CLOSE = 0xF060;
inline constexpr uint64_t SC_SCREENSAVE = 0xF140;
inline constexpr uint64_t SC_MONITORPOWER = 0xF170;
// Linux has no system menu or screen-saver command, so WM_SYSCOMMAND only comes from scripts.

inline constexpr uint32_t MSG_MOD_CTRL = 1;  // WindowMessage::mods: a Ctrl key was held

struct WindowMessage {
    WindowId window = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    uint32_t mods = 0;
};

// Key codes of key events (the virtual-key values the window procedure knows).
inline constexpr int KEY_BACKSPACE = 8;
inline constexpr int KEY_TAB = 9;
inline constexpr int KEY_RETURN = 13;   // also the keypad's Enter
inline constexpr int KEY_ESCAPE = 27;
inline constexpr int KEY_LEFT = 0x25;   // arrows 0x25..0x28; letters 'A'..'Z', digits '0'..'9'
inline constexpr int KEY_UP = 0x26;
inline constexpr int KEY_RIGHT = 0x27;
inline constexpr int KEY_DOWN = 0x28;
inline constexpr int KEY_F1 = 0x70;     // F1..F12 follow

// One device event, as the SDL layer or a script reports it.
struct SourceEvent {
    enum Kind { Close, Quit, FocusGained, FocusLost, Text, KeyDown, SysCommand };
    Kind kind = Close;
    WindowId window = 0;   // 0: the main window
    int key = 0;           // KeyDown: key code, 0 for keys without one
    bool ctrl = false;     // KeyDown: a Ctrl key held
    bool leftAlt = false;  // KeyDown and Text: left Alt held
    std::string text{};    // Text: UTF-8
    uint64_t command = 0;  // SysCommand: SC_ value
};

// Appends the messages of one event: Close and Quit give WM_CLOSE; focus WM_ACTIVATE;
// Text one WM_CHAR per character that has a CP1252 byte; KeyDown WM_KEYDOWN, or
// WM_SYSKEYDOWN while left Alt is held; text typed with left Alt held gives nothing.
void QueueSourceEvent(const SourceEvent& event);
// A source of events besides the device (the scripted events of tests): the message pump of
// the main window lets it queue what is due before every pass. The program installs none.
class EventFeed {
public:
    virtual ~EventFeed() = default;
    virtual void BeforePump() = 0;
};
// Installs the feed (null: none). The feed must outlive its use.
void SetEventFeed(EventFeed* feed);
// The installed feed's turn: called by the main window's pump before it reads the queue.
void FeedEvents();
// Appends one message as it stands.
void PostWindowMessage(const WindowMessage& message);
// Pumps the device, then looks at the first message of the window; with remove it is taken.
// False when there is none.
bool PeekWindowMessage(WindowId window, WindowMessage* out, bool remove);
// The translation of a WM_KEYDOWN: the characters no text event carries (Enter 13,
// Backspace 8, Tab 9, Esc 27, Ctrl+A..Z 1..26) as a WM_CHAR placed next in the queue.
// True when one was made.
bool TranslateKeyMessage(const WindowMessage& message);
// Drops every queued message.
void ClearWindowMessages();
int QueuedWindowMessages();
// The window the layer addresses events to (set by window creation).
void SetMainWindowForEvents(WindowId window);
WindowId MainWindowForEvents();

// CP1252 and UTF-8. A code point without a CP1252 byte gives -1.
int CodePointToCp1252(uint32_t codePoint);
std::string Cp1252ToUtf8(const char* text);
// Characters without a CP1252 byte are dropped.
std::string Utf8ToCp1252(const char* text);
