// The zoom box's corners in arbitrary precision.
#pragma once

namespace kal {

// Installs the BigFloat forms of the zoom box's corner operations.
void install_precise_zoom();

}  // namespace kal
