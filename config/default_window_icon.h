#pragma once

#include "framework/app/context.h"

namespace tavlin {

// The icon the shell's windows carry: every size of the icon set (16, 24, 32, 48, 64, 128 and
// 256 pixels square, the images of the executable's icon group and of the installed icons,
// pixel for pixel) as straight-alpha RGBA, smallest first, and the name the package installs
// the icon under in the desktop's icon theme (the identifier).
fw::WindowIcon default_window_icon();

}  // namespace tavlin
