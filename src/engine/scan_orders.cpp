// Solid guessing, boundary tracing, tesseral and diffusion are not built yet: each computes
// its region with the one-pass scan, so images are complete and identical, only slower.
#include "engine/calc.h"
#include "engine/scans.h"

namespace kal {

int solid_guess() {
  // The three-pass mode wants only guessing's quick first pass; without it there is nothing
  // to show before the full pass that follows.
  if (scan_state.three_pass) return 0;
  return one_or_two_pass();
}

int boundary_trace() {
  return one_or_two_pass();
}
int tesseral() {
  return one_or_two_pass();
}
int diffusion_scan() {
  return one_or_two_pass();
}

}  // namespace kal
