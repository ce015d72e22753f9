// The palettes a video mode starts with: the 2-, 4- and 16-colour PC palettes, and for 256
// colours those 16 followed by ramps of our own through the hues, so that escape-time bands
// are distinguishable before any map file is loaded.
#pragma once
#include "core/image_description.h"

namespace kal {

// The palette a mode of `colors` colours (2, 4, 16 or 256) starts with.
const Palette& startup_palette(int colors);

}  // namespace kal
