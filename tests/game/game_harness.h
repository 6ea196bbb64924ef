// The deterministic game harness: the game's runtime seam bound to a recorder, a virtual
// millisecond clock, a fixed random seed and one key table per frame. Tests drive start-up and
// frames themselves and read or write the game's globals between frames.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "app/startup.h"
#include "core/maths.h"
#include "game/game.h"

// Key codes as the game reads them.
inline constexpr int KEY_ESC = 1;
inline constexpr int KEY_RETURN = 28;
inline constexpr int KEY_LCTRL = 29;
inline constexpr int KEY_LSHIFT = 42;
inline constexpr int KEY_X = 45;
inline constexpr int KEY_UP = 200;
inline constexpr int KEY_PGUP = 201;
inline constexpr int KEY_LEFT = 203;
inline constexpr int KEY_RIGHT = 205;
inline constexpr int KEY_DOWN = 208;
inline constexpr int KEY_PGDN = 209;

// One call the game made, with the frame it was made in (0: start-up).
struct GameCall {
    int frame;
    std::string name;  // "draw", "anim", "rotated", "sound", "music", "stopmusic", "volume", "end", ...
    std::vector<double> args;
    std::string text;

    std::string Str() const
    {
        std::string s = name;
        if (!text.empty()) s += " " + text;
        for (double a : args) {
            char buf[32];
            std::snprintf(buf, sizeof buf, " %.10g", a);
            s += buf;
        }
        return s;
    }
};

// The game's globals as at process start: every number 0, every list empty without storage.
inline void ResetGameGlobals()
{
    for (const GameNumber& n : GameNumbers()) {
        for (int i = 0; i < n.count; ++i) n.value[i] = 0;
    }
    GameGlobalsInitDestroy(0);
    GameGlobalsInitDestroy(1);
}

class GameHarness {
public:
    static constexpr double STEP_MS = 17;  // the single shot every 12 frames, the spread every 9

    struct ProgramEnded {};

    // Fresh state (numbers 0, lists empty, as at process start), the recorder bound, the fixed
    // seed, then the game's start-up.
    void Start()
    {
        Current() = this;
        ResetGameGlobals();
        SetGameRuntime(Binding());
        RandomSeed(TEST_MODE_SEED);
        frame_ = 0;
        clockMs_ = 0;
        ended_ = false;
        keys_.clear();
        calls.clear();
        GameStartup();
    }

    // One frame with exactly these keys down; false when the program ended in it.
    bool Frame(std::initializer_list<int> keys = {}) { return Frame(std::set<int>(keys)); }
    bool Frame(const std::set<int>& keys)
    {
        if (ended_) return false;
        ++frame_;
        clockMs_ += STEP_MS;
        keys_ = keys;
        try {
            GameFrame();
        } catch (const ProgramEnded&) {
            ended_ = true;
        }
        return !ended_;
    }
    // n frames with the same keys; false as soon as the program ended.
    bool Frames(int n, std::initializer_list<int> keys = {})
    {
        for (int i = 0; i < n; ++i) {
            if (!Frame(keys)) return false;
        }
        return true;
    }

    // From the intro to the menu: two new X presses, then one frame without keys.
    void ToMenu()
    {
        Frame({KEY_X});
        Frame();
        Frame({KEY_X});
        Frame();
    }
    // From the menu on line 1 into the game (the frame of the choice runs the first game frame).
    void MenuToGame()
    {
        gMenuItem = 1;
        Frame({KEY_X});
        Frame();
    }

    // Calls of one frame as text, optionally of one kind only.
    std::vector<std::string> CallsOf(int frame, const std::string& name = "") const
    {
        std::vector<std::string> out;
        for (const GameCall& c : calls) {
            if (c.frame == frame && (name.empty() || c.name == name)) out.push_back(c.Str());
        }
        return out;
    }
    std::vector<std::string> Draws(int frame) const
    {
        std::vector<std::string> out;
        for (const GameCall& c : calls) {
            if (c.frame == frame && (c.name == "draw" || c.name == "anim" || c.name == "rotated")) {
                out.push_back(c.Str());
            }
        }
        return out;
    }
    std::vector<std::string> LastDraws() const { return Draws(frame_); }
    std::vector<std::string> LastCalls(const std::string& name = "") const { return CallsOf(frame_, name); }

    int frame() const { return frame_; }
    bool ended() const { return ended_; }
    double clockMs() const { return clockMs_; }

    std::vector<GameCall> calls;

private:
    static GameHarness*& Current()
    {
        static GameHarness* current = nullptr;
        return current;
    }
    static void Record(const char* name, std::vector<double> args, std::string text = "")
    {
        GameHarness* h = Current();
        h->calls.push_back({h->frame_, name, std::move(args), std::move(text)});
    }

    static GameRuntime Binding()
    {
        GameRuntime b{};
        b.setWorkingDirectory = [](const BasicString& path) {
            Record("cd", {}, path.c_str());
            return 1.0;
        };
        b.setScreenMode = [](int w, int h, int f) { Record("mode", {double(w), double(h), double(f)}); };
        b.setTransparentColour = [](int c) { Record("key", {double(c)}); };
        b.loadSprite = [](const BasicString& file, int slot) { Record("load", {double(slot)}, file.c_str()); };
        b.loadAnimation = [](const BasicString& file, int slot, int cw, int ch) {
            Record("loadanim", {double(slot), double(cw), double(ch)}, file.c_str());
        };
        b.loadSound = [](const BasicString& file, int slot, int buffers) {
            Record("loadsound", {double(slot), double(buffers)}, file.c_str());
        };
        b.keyDown = [](int code) { return Current()->keys_.count(code) ? 1 : 0; };
        b.msSinceStart = [] { return Current()->clockMs_; };
        b.drawSprite = [](int s, int x, int y) { Record("draw", {double(s), double(x), double(y)}); };
        b.drawAnimFrame = [](int s, int f, int x, int y) {
            Record("anim", {double(s), double(f), double(x), double(y)});
        };
        b.drawSpriteRotated = [](int s, int x, int y, double a) {
            Record("rotated", {double(s), double(x), double(y), a});
        };
        b.playSound = [](int s, double pan, double vol) {
            Record("sound", {double(s), pan, vol});
            return s * 256;
        };
        b.playMusic = [](const BasicString& file, int loop) { Record("music", {double(loop)}, file.c_str()); };
        b.stopMusic = [] { Record("stopmusic", {}); };
        b.setMusicVolume = [](double v) { Record("volume", {v}); };
        b.endProgram = [] {
            Record("end", {});
            throw ProgramEnded{};
        };
        return b;
    }

    int frame_ = 0;
    double clockMs_ = 0;
    bool ended_ = false;
    std::set<int> keys_;
};

// Each test starts the game afresh and leaves the runtime's own commands bound.
class GameTest : public ::testing::Test {
protected:
    void SetUp() override { game.Start(); }
    void TearDown() override
    {
        ResetGameRuntime();
        ResetGameGlobals();  // later tests in this process start as a fresh process would
    }
    // One run of a section of the game block on its own; the runtime calls it made, as text.
    std::vector<std::string> RunSection(void (*section)())
    {
        game.calls.clear();
        section();
        std::vector<std::string> out;
        for (const GameCall& c : game.calls) out.push_back(c.Str());
        return out;
    }
    // The hero far below the play field (box 23, 1001, 28, 32) with the first weapon: nothing
    // under test reaches it.
    static void ParkHeroOutOfReach()
    {
        gHeroX = 0;
        gHeroY = 1000;
        gWeapon = 1;
    }
    GameHarness game;
};
