// The course loader and writer reach the piece component `Block` through PieceAccess; this is
// the access the game uses. registerPieceKit installs it.
#pragma once

#include "course/map_tools.h"

namespace skyputt {

PieceAccess blockPieceAccess();

}  // namespace skyputt
