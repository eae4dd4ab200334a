#pragma once

#include "framework/app/context.h"

namespace tavlin {

// The icon the shell's windows carry: the 32x32 image of the executable's icon group, pixel
// for pixel, as straight-alpha RGBA (4,096 bytes).
fw::Icon default_window_icon();

}  // namespace tavlin
