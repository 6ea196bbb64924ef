// Stand-ins for the game block's sections and the ending, which arrive with the stages: each
// does nothing until its own file defines it (move it there and delete it here).
#include "game/game.h"

void StageOneCounterSection() {}
void StageOneScheduleSection() {}
void FirstBossTimerSection() {}
void StageTwoSection() {}
void SecondBossTimerSection() {}
void StageThreeSection() {}
void LastBossTimerSection() {}
void DefeatTimersSection() {}
void BackgroundLayersSection() {}
void StageTitleCardsSection() {}
void HeroMovementSection() {}
void HeroShotsSection() {}
void StageOneEnemiesSection() {}
void FirstBossSection() {}
void BlocksAndPowerUpsSection() {}
void StageTwoEnemiesSection() {}
void SecondBossSection() {}
void StageThreeEnemiesSection() {}
void LastBossSection() {}
void HeroDrawingSection() {}
void StormOverlaySection() {}

void EndingBlock() {}
