// The end signals' handler and its flag.
#include "platform/end_signals.h"

#include <csignal>
#include <initializer_list>

namespace kal {

namespace {
// A handler may store to a volatile sig_atomic_t, and the main code then reads the value whole.
volatile std::sig_atomic_t end_signal = 0;

extern "C" void on_end_signal(int) {
  end_signal = 1;
}
}  // namespace

void install_end_signal_handlers() {
  // The braces zero sa_flags, so without SA_RESTART a blocking call may fail with EINTR.
  struct sigaction action {};
  action.sa_handler = on_end_signal;
  sigemptyset(&action.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

bool end_signal_received() {
  return end_signal != 0;
}

void clear_end_signal() {
  end_signal = 0;
}

}  // namespace kal
