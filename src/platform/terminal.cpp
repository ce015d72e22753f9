// Terminal detection.
#include "platform/terminal.h"

#include <unistd.h>

namespace kal {

bool stderr_is_terminal() {
  return isatty(STDERR_FILENO) == 1;
}

}  // namespace kal
