// gifflat: rewrites any GIF (interlaced, several images on one logical screen, GIF89a
// extensions) as one plain GIF87a image of the whole logical screen, composed in a work file.
#pragma once
#include <string>

namespace kal::gifflat {

// The whole program: prints to `out`; returns the exit code (0 done, 1 an error).
int run(int argc, const char* const* argv, std::string& out);

}  // namespace kal::gifflat
