// The shell command: runs the user's interactive shell in place of the program until it exits.
#pragma once

namespace kal {

// The shell that the shell command runs: $SHELL, else /bin/sh.
const char* user_shell();

// Runs the user's shell interactively on the terminal and waits for it; returns its exit
// status, or -1 when it could not be started.
int run_user_shell();

}  // namespace kal
