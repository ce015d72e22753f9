// The image preparation: the state of a context derived from its description before each
// calculation, and the corners brought within the limits of the arithmetic.
#pragma once
#include "core/image_calc.h"
#include "core/scan_state.h"

namespace kal {

// Derives the context's state from its description, its state's x_dots/y_dots and num_colors;
// the forms without a context prepare the program's current image.
void prepare_image(ImageCalc& ic, ScanState& ss);
void prepare_image();

// Adjusts the corners of the description to the limits of the arithmetic in use, first scaling
// the region about its centre by `expansion`.
void adjust_corners_to_limits(ImageCalc& ic, double expansion);
void adjust_corners_to_limits(double expansion);

}  // namespace kal
