// Orbit steps that the set-ups install in place of a row's own (specialised forms chosen by
// the parameters or the selected functions). Private to the types folder.
#pragma once

#include "core/complex.h"
#include "core/fractal_type.h"

namespace kal {

// c * fn1(z) with the test before the step suited to the function.
int lambdafn_sine_step(const ImageCalc&, PixelWorker&);
int lambdafn_hyper_step(const ImageCalc&, PixelWorker&);
int lambdafn_exp_step(const ImageCalc&, PixelWorker&);
int lambdafn_sine_step_fixed(const ImageCalc&, PixelWorker&);
int lambdafn_hyper_step_fixed(const ImageCalc&, PixelWorker&);
int lambdafn_exp_step_fixed(const ImageCalc&, PixelWorker&);

// z^P2 + c with a complex or non-integer exponent.
int complex_zpower_step(const ImageCalc&, PixelWorker&);
int complex_zpower_step_fixed(const ImageCalc&, PixelWorker&);

// P1 fn1(z) + P2 z^2 (fn+fn with fn2 = sqr).
int fn_plus_zsqr_step(const ImageCalc&, PixelWorker&);
int fn_plus_zsqr_step_fixed(const ImageCalc&, PixelWorker&);

// The older popcorn step of images up to release 1960 and the classic sine/tangent step.
int popcorn_old_step(const ImageCalc&, PixelWorker&);
int popcorn_classic_step(const ImageCalc&, PixelWorker&);
int popcorn_old_step_fixed(const ImageCalc&, PixelWorker&);
int popcorn_classic_step_fixed(const ImageCalc&, PixelWorker&);

// The popcorn row draws nothing through the driver: its steps plot each orbit point
// themselves, in the colour of the pixel's row.
bool popcorn_plots(const PixelWorker& wk);
void popcorn_plot(const ImageCalc& ic, PixelWorker& wk, ComplexD z);

}  // namespace kal
