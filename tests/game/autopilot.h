// The play-through's autopilot: reads the game's globals between frames and answers the keys
// to hold in the next one. Outside the game it taps X (intro pages, the menu's first line);
// in the game it holds X and steers so that its shots meet the living boss, staying left of
// the boss's box. It writes nothing of the game's state.
#pragma once
#include <set>

#include "game/game.h"

class Autopilot {
public:
    std::set<int> Keys()
    {
        std::set<int> keys;
        ++calls_;
        if (gScene == SCENE_ENDING) return keys;
        if (gScene != SCENE_GAME) {
            if (calls_ % 2 == 1) keys.insert(Code(gKeyX));  // a new press every second frame
            return keys;
        }
        keys.insert(Code(gKeyX));
        double targetX = 20;
        double targetY = 110;
        if (const Target t = LivingBoss(); t.boss) {
            targetX = t.heroX;
            // Aim the shot (8 high, fired at gHeroY + 20) at the box's middle where the boss
            // will be when the shot arrives (5 pixels per frame).
            double shotX = gHeroX + 30;
            double framesToArrive = t.boss->x > shotX ? (t.boss->x - shotX) / 5 : 0;
            double vy = haveLast_ && lastList_ == t.list ? t.boss->y - lastY_ : 0;
            double y = t.boss->y + vy * framesToArrive;
            targetY = y + t.boxHeight / 2 - 4 - 20;
            lastY_ = t.boss->y;
            lastList_ = t.list;
            haveLast_ = true;
        } else {
            haveLast_ = false;
        }
        if (gHeroY > targetY + 1.5) keys.insert(Code(gKeyUp));
        if (gHeroY < targetY - 1.5) keys.insert(Code(gKeyDown));
        if (gHeroX > targetX + 2) keys.insert(Code(gKeyLeft));
        if (gHeroX < targetX - 2) keys.insert(Code(gKeyRight));
        return keys;
    }

private:
    struct Target {
        const EnemyRecord* boss = nullptr;
        const void* list = nullptr;
        double boxHeight = 0;
        double heroX = 0;  // keeps the hero box left of the boss's box
    };
    static int Code(double key) { return static_cast<int>(key); }
    static const EnemyRecord* Alive(const DimArray<EnemyRecord>& list)
    {
        if (list.Bound(0) == 0) return nullptr;
        const EnemyRecord& r = const_cast<DimArray<EnemyRecord>&>(list).At(0);
        return r.hitsTaken < r.hitsNeeded ? &r : nullptr;
    }
    static Target LivingBoss()
    {
        if (const EnemyRecord* r = Alive(gBoss1List)) return {r, &gBoss1List, 39, 185};
        if (const EnemyRecord* r = Alive(gBoss2List)) return {r, &gBoss2List, 39, 130};
        if (const EnemyRecord* r = Alive(gBoss3List)) return {r, &gBoss3List, 114, 130};
        return {};
    }

    long calls_ = 0;
    bool haveLast_ = false;
    const void* lastList_ = nullptr;
    double lastY_ = 0;
};
