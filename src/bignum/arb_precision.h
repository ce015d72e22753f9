// Arbitrary-precision mode of an image: the BigFloat view kept with the description, the digits
// a view needs, and entering and leaving the mode.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "bignum/bignum.h"
#include "core/image_description.h"

namespace kal {

// The 22 numbers of the view, in the order an image file stores them.
inline constexpr int ARB_VALUES = 22;
inline constexpr int ARB_XMIN = 0, ARB_XMAX = 1, ARB_YMIN = 2, ARB_YMAX = 3, ARB_X3RD = 4,
                     ARB_Y3RD = 5, ARB_PARAM0 = 6, ARB_SXMIN = 16;
// The most decimal digits the mode offers (the bfdigits limit).
inline constexpr int ARB_MAX_DIGITS = 2000;

// Bytes of the integer part for the image's type and bailout test.
int arb_intlength(const ImageDescription& d);
// The lengths of the view kept with the description (bnlength 0 when there is none).
BigLengths arb_lengths(const ImageDescription& d);
BigFloat arb_value(const ImageDescription& d, int index);
void set_arb_value(ImageDescription& d, int index, const BigFloat& v);
// The view's bytes are a well-formed block of 22 numbers of one length.
bool arb_view_valid(const std::vector<uint8_t>& bytes);

// Sizes the view for `digits` decimal digits (the bfdigits setting raises them), keeping its
// values aligned at the top. False after a message when the precision was cut down to the
// largest the work area holds.
bool set_arb_precision_digits(ImageDescription& d, int digits);
// Switches the mode on from the double corners and parameters: with the digits the view
// needs, or with the digits given.
void enter_arbitrary_precision(ImageDescription& d, int x_dots, int y_dots);
void arb_view_from_doubles(ImageDescription& d, int digits);
// The double corners and parameters from the view, and the mode off.
void bf_corners_to_doubles(ImageDescription& d);
void leave_arbitrary_precision(ImageDescription& d);

// Decimal digits that resolve one pixel of the view: at the maximum resolution of 2048 pixels
// (rez_flag 0) or at the image size; -1 for a view of zero size.
int digits_needed_double(const ImageDescription& d, int x_dots, int y_dots, int rez_flag);
int digits_needed_bf(const ImageDescription& d, int x_dots, int y_dots, int rez_flag);

// Corners from their decimal texts (4 or 6 values) in full precision; false when one is no
// number (the view is then unchanged).
bool arb_corners_from_text(ImageDescription& d, const std::vector<std::string>& texts);
// A view value as text with `digits` significant digits.
std::string arb_value_text(const ImageDescription& d, int index, int digits);

}  // namespace kal
