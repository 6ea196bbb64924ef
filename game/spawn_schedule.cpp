// The spawn schedule as data, one line of text per kind, read once into entries, and its
// evaluator. Entry forms: "F C" (stage one: trigger frame with a coordinate line; later stages:
// a flag line), "F C*" a flag line, "F C&" trigger and flag line, "F keep" (stage one: trigger
// without a line; later stages: flag line without a coordinate), "(F C)" a coordinate line.
#include "game/spawn_schedule.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/game_globals.h"

namespace {

struct KindText {
    const char* kind;
    int stage;
    int flagIndex;
    int coordIndex;
    int appends;
    const char* text;
};

constexpr KindText kStageOne[] = {
    {"gGegner1List", 1, 18, 19, 23,
     "120 50&, 121 150, 150 100, 170 160, 190 60, 380 180, 540 100, 550 180, 551 20, 1030 20, 1040 200, "
     "1270 95, 1480 95, 1500 40, 1501 170, 2030 60*, 2031 95*, 2260 180*, 2470 50*, 2510 100*, 2550 150*, "
     "2590 200*, 2730 160*"},
    {"gGegner1n2List", 1, 13, 16, 11,
     "230 30, 231 175, 240 60, 241 145, 590 50, 1180 95, 1430 30, 1431 180, 1540 140, 1541 70, 2400 110*"},
    {"gGegner2List", 1, 14, 15, 8, "350 300, 650 210, 670 220, 680 112, 1770 280, 1820 120, 1830 50, 1870 60"},
    {"gGegner3List", 1, 12, 14, 26,
     "450 130, 470 200, 500 20, 520 100, 1100 0, 1101 214, 1130 0, 1131 214, 1160 0, 1161 214, 1600 40, "
     "1610 200, 1650 100, 1680 50, 1710 160, 1750 0, 1780 140, 1800 80, 1850 200, 2170 140*, 2350 30*, "
     "2450 230*, 2670 100*, 2671 140*, 2800 40*, 2850 120*"},
    {"gGegner1n3List", 1, 15, 12, 24,
     "350 50, 575 190, 600 160, 980 110, 1010 110, 1040 110, 1230 40, 1231 170, 1350 50, 1380 120, 1400 50, "
     "1740 140, 2000 30, 2001 70, 2002 110, 2003 150, 2004 190, 2250 40*, 2270 70*, 2650 50*, 2651 160*, "
     "2720 40*, 2721 100*, 2735 70*"},
    {"gGegner3n3List", 1, 11, 11, 1, "(1350 140), (1400 40), 99999 keep"},
    {"gBlockList", 1, 17, 18, 24,
     "340 100, 341 150, 348 100, 349 150, 356 100, 364 100, 520 170, 536 170, 770 65, 790 140, 820 100, "
     "840 190, 845 50, 860 145, 875 180, 900 59, 920 150, 940 200, 1220 112, 1228 keep, 1236 keep, "
     "1244 keep, 1252 112, 1425 112"},
    {"gPowerUpList", 1, 16, 17, 2, "528 170, 2720 60*"},
};

constexpr KindText kStageTwo[] = {
    {"gSoldier1List", 2, 10, 10, 31,
     "100 160, 120 110, 140 200, 180 130, 350 110, 351 180, 380 145, 480 170, 510 170, 530 120, 560 130, "
     "770 keep, 1150 140, 1170 110, 1200 180, 1400 keep, 1650 keep, 1660 120, 1680 170, 1770 keep, "
     "1780 keep, 1800 keep, 1850 130, 1860 190, 2050 160, 2200 162, 2450 145, 2470 178, 3460 160, "
     "3480 157, 3500 159"},
    {"gSoldier2List", 2, 9, 9, 16,
     "1260 100, 1280 120, 1300 140, 1320 160, 1650 140, 1710 140, 2400 163, 2520 155, 3000 197, 3001 154, "
     "3030 201, 3031 158, 3780 158, 3810 190, 3850 210, 3870 110"},
    {"gSoldier4List", 2, 8, 8, 32,
     "130 20, 260 30, 510 10, 720 50, 1600 10, 1867 30, 2060 15, 2230 78, 2510 100, 2540 62, 2850 0, "
     "2851 42, 2852 80, 2853 125, 2880 0, 2881 34, 2882 74, 2883 116, 2910 0, 2911 40, 2912 88, 2913 119, "
     "3120 104, 3140 78, 3160 60, 3180 31, 3200 10, 3220 5, 3500 65, 3520 55, 3540 61, 3560 58"},
    {"gMachineAList", 2, 7, 7, 29,
     "220 100, 230 160, 460 110, 670 120, 690 170, 740 110, 750 150, 1010 80, 1011 170, 1030 100, "
     "1300 160, 1350 120, 1430 200, 1450 100, 1500 130, 1730 130, 1750 100, 1760 170, 1800 116, "
     "1820 127, 1834 159, 2260 158, 2580 197, 2780 137, 2781 207, 2880 158, 2881 210, 2910 203, 2911 155"},
    {"gMachineBList", 2, 6, 6, 14,
     "2075 115, 2088 94, 2231 50, 2350 30, 2580 3, 2590 40, 2595 80, 2684 42, 2687 3, 3264 110, 3298 110, "
     "3820 110, 3850 50, 3898 95"},
    {"gRpgAList", 2, 5, 5, 36,
     "300 120, 420 140, 800 180, 850 130, 900 100, 920 140, 1520 120, 1560 150, 1580 120, 1600 170, "
     "1900 170, 1920 130, 1940 150, 1960 110, 1980 180, 2000 120, 2120 180, 2123 140, 2585 160, 2782 160, "
     "2788 160, 3086 160, 3110 140, 3133 120, 3314 130, 3330 150, 3350 170, 3370 190, 3390 210, 3599 110, "
     "3617 110, 3642 110, 3661 110, 3685 110, 3704 110, 3722 110"},
    {"gRpgBList", 2, 4, 4, 31,
     "600 50, 960 70, 1070 70, 1250 30, 1740 47, 1940 21, 2350 80, 2480 50, 2680 81, 3000 0, 3001 40, "
     "3002 80, 3003 120, 3250 110, 3310 90, 3335 70, 3350 50, 3370 30, 3387 10, 3721 13, 3900 13, 3920 13, "
     "3921 113, 3940 13, 3941 113, 3958 120, 3960 13, 3971 107, 3974 13, 3997 25, 3998 101"},
};

// Stage three; "@1", "@2", "@3" stand for the generated runs below.
constexpr KindText kStageThree[] = {
    {"gAgegner1List", 3, 3, 3, 22,
     "100 110, 140 200, 141 10, @1, 1430 110, 1470 25, 1471 185, 1490 80, 1491 130, 1820 110, 1860 80, "
     "1861 140, 2640 50, 2660 220, 2670 90"},
    {"gAgegner2List", 3, 2, 2, 59,
     "200 60, 201 160, 340 60, 341 160, 1271 50, 1272 170, 1280 110, 1301 50, 1302 170, 1310 110, "
     "1331 50, 1332 170, 1340 110, 1370 110, 1710 110, 1720 170, 1760 50, 1890 50, 1891 170, 2500 110, "
     "2580 50, 2581 147, 2730 90, 2731 160, 2770 50, 2771 121, 2772 197, @2"},
    {"gAgegner3List", 3, 1, 1, 135,
     "750 220, 760 0, 780 160, 790 80, 792 110, 800 50, 820 150, 830 90, 833 120, 840 200, 845 50, "
     "855 0, 860 220, 870 180, 880 20, 890 70, 895 190, 901 170, 910 100, 915 130, 920 220, 926 100, "
     "950 80, 980 0, 985 40, 1000 10, 1002 85, 1020 70, 1026 215, 1040 140, 1055 175, 1060 90, 1066 130, "
     "1070 170, 1080 200, 1084 90, 1090 30, 1095 190, 1100 10, 1101 150, 1109 100, 1111 60, 1120 30, "
     "1130 190, 1140 140, 1150 130, 1160 50, 1880 110, @3, 3090 10, 3091 32, 3092 54, 3093 76, 3094 98, "
     "3096 152, 3097 174, 3098 196, 3099 218, 3189 10, 3191 64, 3192 86, 3193 108, 3194 130, 3195 152, "
     "3196 174, 3197 196, 3198 218, 3289 10, 3291 32, 3292 54, 3293 76, 3294 98, 3295 125, 3296 152, "
     "3298 218, 3299 218"},
    {"gAgegner4List", 3, 0, 0, 36,
     "290 20, 291 70, 292 120, 460 110, 480 80, 481 140, 500 50, 501 170, 550 200, 1590 200, 1591 50, "
     "1670 110, 1980 30, 1981 190, 1990 45, 1991 205, 2150 103, 2250 40, 2350 165, 2450 70, 2451 145, "
     "2890 10, 2891 170, 2920 45, 2921 205, 2960 10, 2961 170, 2990 100, 3020 100, 3050 100, 3080 100, "
     "3530 185, 3550 130, 3570 75, 3590 10, 3610 75"},
};

ScheduleEntry FlagLine(int frame, double coord)
{
    ScheduleEntry e;
    e.frame = frame;
    e.coord = coord;
    e.hasCoord = true;
    e.raisesFlag = true;
    return e;
}

// The generated runs of stage three.
void AppendRun(int run, std::vector<ScheduleEntry>& out)
{
    switch (run) {
    case 1:  // 570 + 20k at 30k
        for (int k = 0; k <= 7; ++k) out.push_back(FlagLine(570 + 20 * k, 30 * k));
        break;
    case 2:  // groups f..f+3 at 50, 98, 144, 192 for f = 3680 + 50k
        for (int k = 0; k <= 7; ++k) {
            const int f = 3680 + 50 * k;
            const double ys[] = {50, 98, 144, 192};
            for (int j = 0; j < 4; ++j) out.push_back(FlagLine(f + j, ys[j]));
        }
        break;
    case 3:  // pairs f at 25 and f + 1 at 203 for f = 2030 + 13k
        for (int k = 0; k <= 29; ++k) {
            const int f = 2030 + 13 * k;
            out.push_back(FlagLine(f, 25));
            out.push_back(FlagLine(f + 1, 203));
        }
        break;
    default: break;
    }
}

std::vector<ScheduleEntry> ReadEntries(const KindText& t)
{
    std::vector<ScheduleEntry> out;
    const char* p = t.text;
    while (*p) {
        while (*p == ' ' || *p == ',') ++p;
        if (!*p) break;
        if (*p == '@') {
            AppendRun(int(std::strtol(p + 1, const_cast<char**>(&p), 10)), out);
            continue;
        }
        const bool coordOnly = *p == '(';
        if (coordOnly) ++p;
        ScheduleEntry e;
        e.frame = int(std::strtol(p, const_cast<char**>(&p), 10));
        while (*p == ' ') ++p;
        if (std::strncmp(p, "keep", 4) == 0) {
            p += 4;
            // stage one: a trigger frame without a line; later: a flag line without a coordinate
            e.trigger = t.stage == 1;
            e.raisesFlag = t.stage != 1;
        } else {
            e.coord = std::strtod(p, const_cast<char**>(&p));
            e.hasCoord = true;
            if (coordOnly) {
                ++p;  // ')'
            } else if (*p == '*') {
                ++p;
                e.raisesFlag = true;
            } else if (*p == '&') {
                ++p;
                e.raisesFlag = true;
                e.trigger = true;
            } else {
                e.raisesFlag = t.stage != 1;
                e.trigger = t.stage == 1;
            }
        }
        out.push_back(e);
    }
    return out;
}

std::vector<KindSchedule> ReadAll()
{
    std::vector<KindSchedule> all;
    auto add = [&](const KindText& t) {
        all.push_back({t.kind, t.stage, t.flagIndex, t.coordIndex, t.appends, ReadEntries(t)});
    };
    for (const KindText& t : kStageOne) add(t);
    for (const KindText& t : kStageTwo) add(t);
    for (const KindText& t : kStageThree) add(t);
    return all;
}

const std::vector<KindSchedule>& Schedules()
{
    static const std::vector<KindSchedule> all = ReadAll();
    return all;
}

double StageCounter(int stage)
{
    switch (stage) {
    case 1: return gStage1Counter;
    case 2: return gStage2Counter;
    case 3: return gStage3Counter;
    default: return 0;
    }
}

}  // namespace

std::span<const KindSchedule> SpawnSchedules() { return Schedules(); }

const KindSchedule* FindSchedule(const char* kind)
{
    for (const KindSchedule& s : Schedules()) {
        if (std::strcmp(s.kind, kind) == 0) return &s;
    }
    return nullptr;
}

std::vector<int> ScheduleTriggerFrames(const char* kind)
{
    std::vector<int> frames;
    if (const KindSchedule* s = FindSchedule(kind)) {
        for (const ScheduleEntry& e : s->entries) {
            if (e.trigger) frames.push_back(e.frame);
        }
    }
    return frames;
}

void EvaluateScheduleLines(int stage)
{
    const double counter = StageCounter(stage);
    for (const KindSchedule& s : Schedules()) {
        if (s.stage != stage) continue;
        gSpawnFlags[s.flagIndex] = 0;
        for (const ScheduleEntry& e : s.entries) {
            if (e.frame != counter) continue;
            if (e.hasCoord) gSpawnY[s.coordIndex] = e.coord;
            if (e.raisesFlag) gSpawnFlags[s.flagIndex] = 1;
        }
    }
    // list-emptying lines, before this frame's updates; nothing explodes
    if (stage == 1 && (counter == 450 || counter == 790)) gFireballList.Redim(0, 0, 0, 0);
    if (stage == 2 && counter == 450) gMachineABulletList.Redim(0, 0, 0, 0);
    if (stage == 2 && counter == 451) gMachineAList.Redim(0, 0, 0, 0);
}
