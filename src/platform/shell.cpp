// Runs the user's shell with fork and exec, the program's own arguments never reaching it.
#include "platform/shell.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace kal {

const char* user_shell() {
  const char* shell = std::getenv("SHELL");
  return (shell != nullptr && *shell != '\0') ? shell : "/bin/sh";
}

int run_user_shell() {
  const char* shell = user_shell();
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? -1 : WEXITSTATUS(status);
  return -1;
}

}  // namespace kal
