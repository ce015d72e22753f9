// Orbit steps that the set-ups install in place of a row's own (specialised forms chosen by
// the parameters or the selected functions). Private to the types folder.
#pragma once

#include "types/complex.h"

namespace kal {

// c * fn1(z) with the test before the step suited to the function.
int lambdafn_sine_step();
int lambdafn_hyper_step();
int lambdafn_exp_step();
int lambdafn_sine_step_fixed();
int lambdafn_hyper_step_fixed();
int lambdafn_exp_step_fixed();

// z^P2 + c with a complex or non-integer exponent.
int complex_zpower_step();
int complex_zpower_step_fixed();

// P1 fn1(z) + P2 z^2 (fn+fn with fn2 = sqr).
int fn_plus_zsqr_step();
int fn_plus_zsqr_step_fixed();

// The older popcorn step of images up to release 1960 and the classic sine/tangent step.
int popcorn_old_step();
int popcorn_classic_step();
int popcorn_old_step_fixed();
int popcorn_classic_step_fixed();

// The popcorn row draws nothing through the driver: its steps plot each orbit point
// themselves, in the colour of the pixel's row.
bool popcorn_plots();
void popcorn_plot(ComplexD z);

}  // namespace kal
