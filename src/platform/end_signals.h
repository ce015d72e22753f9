// The signals that ask the program to end (SIGTERM, SIGINT, SIGHUP): their handler only sets a
// flag, which the window and the keyboard poll report as the close pseudo key.
#pragma once

namespace kal {

// Installs the handler for the three signals.
void install_end_signal_handlers();
// Whether one of them arrived since the start.
bool end_signal_received();
// Forgets an earlier signal (a new run inside the same process, in tests).
void clear_end_signal();

}  // namespace kal
