// The breakout game's wall: 9 rows of 80 cells copied to the top of the screen at every level.
#pragma once

#include "reader/images.h"

namespace reader {

// Every cell's attribute differs from 07h, so the whole area starts as bricks, its coloured
// spaces included.
extern const ScreenImage<9> BrickWall;

}  // namespace reader
