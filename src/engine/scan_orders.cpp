// Boundary tracing, tesseral and diffusion are not built yet: each computes its region with
// the one-pass scan, so images are complete and identical, only slower.
#include "engine/calc.h"
#include "engine/scans.h"

namespace kal {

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
