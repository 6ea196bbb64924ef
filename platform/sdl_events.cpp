// SDL events of the main window turned into window messages.
#include "platform/events.h"
#include "platform/sdl_window_internal.h"

namespace {

int KeyCode(SDL_Keycode sym)
{
    if (sym >= SDLK_a && sym <= SDLK_z) return 'A' + (sym - SDLK_a);
    if (sym >= SDLK_0 && sym <= SDLK_9) return '0' + (sym - SDLK_0);
    if (sym >= SDLK_F1 && sym <= SDLK_F12) return KEY_F1 + (sym - SDLK_F1);
    switch (sym) {
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return KEY_RETURN;
    case SDLK_BACKSPACE: return KEY_BACKSPACE;
    case SDLK_TAB: return KEY_TAB;
    case SDLK_ESCAPE: return KEY_ESCAPE;
    case SDLK_LEFT: return KEY_LEFT;
    case SDLK_UP: return KEY_UP;
    case SDLK_RIGHT: return KEY_RIGHT;
    case SDLK_DOWN: return KEY_DOWN;
    default: return 0;
    }
}

}  // namespace

void SdlWindowSystem::PumpEvents()
{
    if (!videoUp_) return;
    Uint32 mine = window_ ? SDL_GetWindowID(window_) : 0;
    SDL_Event e;
    // Key, mouse and joystick state stays in SDL, where the input object reads it; the
    // mouse wheel is counted by the input object's own event watch. SDL's live modifier state
    // is already that after the whole batch, so the left Alt a text event was typed with is
    // followed through the key events ahead of it instead.
    while (SDL_PollEvent(&e)) {
        SourceEvent out;
        out.window = id_;
        switch (e.type) {
        case SDL_QUIT:  // the window manager, or SIGINT / SIGTERM: an orderly close
            out.kind = SourceEvent::Quit;
            break;
        case SDL_WINDOWEVENT:
            if (!mine || e.window.windowID != mine) continue;
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
                out.kind = SourceEvent::Close;
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) {
                out.kind = SourceEvent::FocusGained;
                AllowScreenSaver(false);
            } else if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
                out.kind = SourceEvent::FocusLost;
                AllowScreenSaver(true);
            } else {
                continue;
            }
            break;
        case SDL_TEXTINPUT:
            if (mine && e.text.windowID && e.text.windowID != mine) continue;
            out.kind = SourceEvent::Text;
            out.text = e.text.text;
            out.leftAlt = typingLeftAlt_;  // that of the key-down which typed it
            break;
        case SDL_KEYUP:
            typingLeftAlt_ = (e.key.keysym.mod & KMOD_LALT) != 0;
            continue;
        case SDL_KEYDOWN:  // repeats included, as the key messages they stand for
            typingLeftAlt_ = (e.key.keysym.mod & KMOD_LALT) != 0;
            if (mine && e.key.windowID && e.key.windowID != mine) continue;
            out.kind = SourceEvent::KeyDown;
            out.key = KeyCode(e.key.keysym.sym);
            out.ctrl = (e.key.keysym.mod & KMOD_CTRL) != 0;
            out.leftAlt = typingLeftAlt_;
            break;
        default:
            continue;
        }
        QueueSourceEvent(out);
    }
}
