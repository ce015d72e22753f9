// The parameter writer as the program uses it: the 'b' dialog, makepar and makemig.
#pragma once

#include "core/settings.h"

namespace kal {

// The "Save Current Parameters" dialog and the save it asks for.
void save_parameter_set();

// The end keywords: write the entry of an image file or map (makepar), join tiles (makemig).
// Each returns the program's exit status.
int make_parameter_file(const EndRequest& end);
int make_multi_image(const EndRequest& end);

}  // namespace kal
