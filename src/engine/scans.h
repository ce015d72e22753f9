// The scan orders of the work list besides the one- and two-pass scan: each scans the current
// region of the driver and returns 0 when done, -1 when a key interrupted it (after putting
// the rest of the region back on the work list).
#pragma once

namespace kal {

int solid_guess();
// The first-pass block size of solid guessing for the current image size.
int block_size();
int boundary_trace();
int tesseral_scan();
int diffusion_scan();

}  // namespace kal
