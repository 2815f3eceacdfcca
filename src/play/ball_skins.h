// Ball skin pictures drawn in code: one wrap-around texture per skin index, each a different
// pattern (dimples, bands, wedges, dots, checks, zigzags, spirals, stars, rings, seams, swirls)
// in one of three colour sets.
#pragma once

#include "host/render/components.h"

namespace skyputt {

// Number of skins with their own picture (the shop's skin count).
inline constexpr int kBallSkinPictures = 33;

// The picture of skin `index` (0 .. kBallSkinPictures-1; others wrap), laid out for the ball's
// sphere: u runs round the equator, v from the top pole (row 0) to the bottom one.
host::TexturePtr makeBallSkinTexture(int index, int width = 128, int height = 64);

}  // namespace skyputt
