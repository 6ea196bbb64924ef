// The eight stage-one enemy kinds and their two projectile lists, as descriptors of the shared
// enemy engine, and the launchers that the first boss drives.
#pragma once
#include "game/enemy_engine.h"

extern const EnemyKind kGegner1Kind;
extern const EnemyKind kGegner1n2Kind;
extern const EnemyKind kGegner2Kind;
extern const EnemyKind kGegner3Kind;
extern const EnemyKind kBulletEnemyKind;
extern const EnemyKind kGegner1n3Kind;
extern const EnemyKind kGegner3n3Kind;
extern const EnemyKind kStarKind;
extern const ProjectileKind kFireballKind;
extern const ProjectileKind kGegner3n3ShotKind;

// The launchers that run just before the gBulletEnemyList and gStarList walks; they belong to
// the first boss and append records to those lists.
void BulletEnemyLauncher();
void StarLauncher();
