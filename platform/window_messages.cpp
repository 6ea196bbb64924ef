// The window-message queue, the translation of device events into messages, and the
// CP1252 <-> UTF-8 conversions of window texts.
#include <deque>

#include "platform/events.h"

namespace {

// A deque because key translation puts characters at the front while every other message joins the
// back.
std::deque<WindowMessage> gQueue;
// Receives source events and messages that name no window; 0 until a window is set.
WindowId gEventWindow = 0;

// Unicode of the CP1252 bytes 0x80..0x9F; the five unassigned bytes keep their own value.
constexpr uint16_t HIGH_CONTROL_BLOCK[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Writes one to three bytes, enough for every value Cp1252ToUtf8 passes; 0xE9 becomes 0xC3 0xA9.
void AppendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[i], advancing i; malformed bytes give U+FFFD.
uint32_t NextCodePoint(const unsigned char* text, size_t& i)
{
    unsigned char c = text[i++];
    if (c < 0x80) return c;
    // The lead byte gives the count of continuation bytes; a continuation byte as lead, or a lead
    // above 0xF4, gives U+FFFD after consuming that one byte.
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : -1;
    if (extra < 0 || c > 0xF4) return 0xFFFD;
    // Keeps the lead's payload bits: 0x3F >> 1 masks five bits for a two-byte lead, so 0xC3 0xA9
    // gives 3 << 6 | 0x29 = 0xE9.
    uint32_t cp = c & (0x3F >> extra);
    for (int k = 0; k < extra; ++k) {
        // A bad continuation byte, the terminator included, is not consumed, so the next call
        // starts at it and the caller's loop never reads past the end.
        if ((text[i] & 0xC0) != 0x80) return 0xFFFD;
        cp = cp << 6 | (text[i++] & 0x3F);
    }
    return cp;
}

WindowId Target(WindowId window) { return window ? window : gEventWindow; }

void Post(WindowId window, uint32_t message, uint64_t wParam, uint32_t mods = 0)
{
    gQueue.push_back(WindowMessage{window, message, wParam, 0, mods});
}

}  // namespace

// ---- CP1252 ----

int CodePointToCp1252(uint32_t codePoint)
{
    // ASCII and 0xA0..0xFF share their values with CP1252; any other code point needs the table,
    // and -1 means no byte.
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<int>(codePoint);
    for (int i = 0; i < 32; ++i) {
        if (HIGH_CONTROL_BLOCK[i] == codePoint) return 0x80 + i;
    }
    return -1;
}

std::string Cp1252ToUtf8(const char* text)
{
    std::string out;
    if (!text) return out;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        // Only 0x80..0x9F differ from their code point; every other byte stands for itself.
        uint32_t cp = *p >= 0x80 && *p < 0xA0 ? HIGH_CONTROL_BLOCK[*p - 0x80] : *p;
        AppendUtf8(out, cp);
    }
    return out;
}

std::string Utf8ToCp1252(const char* text)
{
    std::string out;
    if (!text) return out;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; bytes[i];) {
        int b = CodePointToCp1252(NextCodePoint(bytes, i));
        // Characters without a CP1252 byte are dropped rather than replaced.
        if (b >= 0) out += static_cast<char>(b);
    }
    return out;
}

// ---- the queue ----

void QueueSourceEvent(const SourceEvent& event)
{
    WindowId window = Target(event.window);
    switch (event.kind) {
    case SourceEvent::Close:
    case SourceEvent::Quit:
        Post(window, WM_CLOSE, 0);
        break;
    case SourceEvent::FocusGained:
        Post(window, WM_ACTIVATE, WA_ACTIVE);
        break;
    case SourceEvent::FocusLost:
        Post(window, WM_ACTIVATE, WA_INACTIVE);
        break;
    case SourceEvent::Text:
        if (event.leftAlt) break;  // Alt+key is a menu key, never a character
        // One message per converted byte: "é" gives a single WM_CHAR 0xE9, and the unsigned cast
        // keeps bytes above 0x7F positive.
        for (char c : Utf8ToCp1252(event.text.c_str())) Post(window, WM_CHAR, static_cast<unsigned char>(c));
        break;
    case SourceEvent::KeyDown:
        // Left Alt makes the key WM_SYSKEYDOWN, which TranslateKeyMessage ignores, so it yields no
        // character there either.
        Post(window, event.leftAlt ? WM_SYSKEYDOWN : WM_KEYDOWN, static_cast<uint64_t>(event.key),
             event.ctrl ? MSG_MOD_CTRL : 0);
        break;
    case SourceEvent::SysCommand:
        Post(window, WM_SYSCOMMAND, event.command);
        break;
    }
}

void PostWindowMessage(const WindowMessage& message) { gQueue.push_back(message); }

bool PeekWindowMessage(WindowId window, WindowMessage* out, bool remove)
{
    // Pumps first so pending device events are queued; window 0 matches any message, and the first
    // match in queue order is returned.
    ActiveWindowSystem().PumpEvents();
    for (auto it = gQueue.begin(); it != gQueue.end(); ++it) {
        if (window && it->window != window) continue;
        if (out) *out = *it;
        if (remove) gQueue.erase(it);
        return true;
    }
    return false;
}

bool TranslateKeyMessage(const WindowMessage& message)
{
    if (message.message != WM_KEYDOWN) return false;
    int key = static_cast<int>(message.wParam);
    int ch = 0;
    // Ctrl with a letter gives its control code: Ctrl+C, 0x43, yields 3.
    if ((message.mods & MSG_MOD_CTRL) && key >= 'A' && key <= 'Z') {
        ch = key - 'A' + 1;
    } else if (key == KEY_RETURN || key == KEY_BACKSPACE || key == KEY_TAB || key == KEY_ESCAPE) {
        ch = key;
    }
    if (!ch) return false;
    // Pushed to the front so the character is the next message read, ahead of everything already
    // queued.
    gQueue.push_front(WindowMessage{message.window, WM_CHAR, static_cast<uint64_t>(ch), 0, 0});
    return true;
}

void ClearWindowMessages() { gQueue.clear(); }

namespace {

// Not owned; null means FeedEvents does nothing.
EventFeed* gEventFeed = nullptr;

}  // namespace

void SetEventFeed(EventFeed* feed) { gEventFeed = feed; }

void FeedEvents()
{
    if (gEventFeed) gEventFeed->BeforePump();
}

int QueuedWindowMessages() { return static_cast<int>(gQueue.size()); }

void SetMainWindowForEvents(WindowId window) { gEventWindow = window; }

WindowId MainWindowForEvents() { return gEventWindow; }
