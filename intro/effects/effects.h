// The seven effects, in the order the sequence first shows them.
#pragma once

#include "intro/intro.h"

namespace intro {

void TitleCards(Intro& in);
void RainbowWobble(Intro& in);
void SquarePlasma(Intro& in);
void DotTunnel(Intro& in);
void MirroredFan(Intro& in);
void TiledPlasma(Intro& in);
void SlidingCredits(Intro& in);

}  // namespace intro
