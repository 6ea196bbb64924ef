// States of a power-up record (PowerUpRecord::state).
#pragma once

inline constexpr double POWERUP_BOX = 1;     // closed box: four hits open it
inline constexpr double POWERUP_LIFE = 2;    // extra-life item
inline constexpr double POWERUP_SPREAD = 3;  // spread-weapon item
