// The SDL event layer under the offscreen driver: what one pump makes of a batch of real key
// and text events, as the window pump translates it.
#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "platform/events.h"
#include "platform/window.h"

namespace {

SDL_Event Key(Uint32 type, SDL_Keycode sym, Uint16 mod)
{
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
    e.key.keysym.mod = mod;
    return e;
}
SDL_Event Down(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return Key(SDL_KEYDOWN, sym, mod); }
SDL_Event Up(SDL_Keycode sym, Uint16 mod = KMOD_NONE) { return Key(SDL_KEYUP, sym, mod); }
SDL_Event Text(const char* text)
{
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, text, sizeof e.text.text);
    return e;
}

class SdlEventBatchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseSdlWindowSystem();
        ASSERT_TRUE(ActiveWindowSystem().InitVideo()) << SDL_GetError();
        TypedAfterOnePump();  // whatever SDL had queued already
    }
    void TearDown() override
    {
        SDL_SetModState(KMOD_NONE);
        ClearWindowMessages();
    }

    // The characters of the queued messages, with each key message translated as the window
    // pump translates it. Only the first look pumps: the batch is taken in at once.
    static std::vector<int> TypedAfterOnePump()
    {
        std::vector<int> typed;
        WindowMessage m;
        while (PeekWindowMessage(0, &m, true)) {
            if (m.message == WM_KEYDOWN) TranslateKeyMessage(m);
            if (m.message == WM_CHAR) typed.push_back(static_cast<int>(m.wParam));
        }
        return typed;
    }
};

TEST_F(SdlEventBatchTest, TypedCharactersTakeTheLeftAltTheyWereTypedWith)
{
    // Each key event carries the modifiers SDL holds once it is taken in (the key's own
    // included); liveAfter is SDL's state once the whole batch is in, which is what the pump
    // finds when it reads the queue.
    const struct {
        const char* name;
        std::vector<SDL_Event> batch;
        Uint16 liveAfter;
        std::vector<int> typed;
    } cases[] = {
        {"b, then left Alt pressed",
         {Down(SDLK_b), Text("b"), Down(SDLK_LALT, KMOD_LALT)},
         KMOD_LALT,
         {'b'}},
        {"left Alt+C pressed and released",
         {Down(SDLK_LALT, KMOD_LALT), Down(SDLK_c, KMOD_LALT), Text("c"), Up(SDLK_c, KMOD_LALT), Up(SDLK_LALT)},
         KMOD_NONE,
         {}},
        {"Shift+A, left Alt+A, Ctrl+A, Return",
         {Down(SDLK_LSHIFT, KMOD_LSHIFT), Down(SDLK_a, KMOD_LSHIFT), Text("A"), Up(SDLK_a, KMOD_LSHIFT),
          Up(SDLK_LSHIFT), Down(SDLK_LALT, KMOD_LALT), Down(SDLK_a, KMOD_LALT), Text("a"), Up(SDLK_a, KMOD_LALT),
          Up(SDLK_LALT), Down(SDLK_LCTRL, KMOD_LCTRL), Down(SDLK_a, KMOD_LCTRL), Up(SDLK_a, KMOD_LCTRL),
          Up(SDLK_LCTRL), Down(SDLK_RETURN), Up(SDLK_RETURN)},
         KMOD_NONE,
         {'A', 1, 13}},
    };
    for (const auto& c : cases) {
        for (SDL_Event e : c.batch) ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        SDL_SetModState(static_cast<SDL_Keymod>(c.liveAfter));
        EXPECT_EQ(TypedAfterOnePump(), c.typed) << c.name;
        // Every row ends with left Alt released, so the next starts from no modifiers.
        SDL_SetModState(KMOD_NONE);
        SDL_Event release = Up(SDLK_LALT);
        SDL_PushEvent(&release);
        TypedAfterOnePump();
    }
}

}  // namespace
