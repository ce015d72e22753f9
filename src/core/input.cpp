// The scripted input queue.
#include "core/input.h"

namespace kal {

bool ScriptedInput::poll(InputEvent& event) {
  if (queue_.empty()) return false;
  event = queue_.front();
  queue_.pop_front();
  return true;
}

bool ScriptedInput::wait(InputEvent& event, int /*timeout_ms*/) {
  return poll(event);
}

}  // namespace kal
