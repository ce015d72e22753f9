// gifflat's entry point.
#include <cstdio>

#include "gifflat.h"

// Prints the messages run() collected and returns its status as exit code.
int main(int argc, char** argv) {
  std::string out;
  int status = kal::gifflat::run(argc, argv, out);
  std::fputs(out.c_str(), stdout);
  return status;
}
