// Kaleidon: the fractal generator's entry point.
#include <cstdio>

int main(int argc, char** /*argv*/) {
  std::fputs("usage: kaleidon [keyword=value ...] [@file[/entry]] [image.gif]\n", stderr);
  return argc > 1 ? 1 : 0;
}
