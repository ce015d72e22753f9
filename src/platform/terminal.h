// Whether the program's standard error is a terminal (for the progress line of batch runs).
#pragma once

namespace kal {

bool stderr_is_terminal();

}  // namespace kal
