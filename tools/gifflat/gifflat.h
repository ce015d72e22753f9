// gifflat: rewrites any GIF (interlaced, several images on one logical screen, GIF89a
// extensions) as one plain GIF87a image of the whole logical screen, composed in a work file.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kal::gifflat {

// The whole program: prints to `out`; returns the exit code (0 done, 1 an error).
int run(int argc, const char* const* argv, std::string& out);

// The conversion of a GIF held in memory to one in memory, composed in memory, with the
// program's messages and exit code: for tests and fuzzing. `output` is left alone unless the
// result is 0.
int flatten_bytes(std::span<const uint8_t> input, bool interlaced_output,
                  std::vector<uint8_t>& output, std::string& out);

}  // namespace kal::gifflat
