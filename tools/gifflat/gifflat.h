// gifflat: rewrites any GIF (interlaced, several images on one logical screen, GIF89a
// extensions) as one plain GIF87a image of the whole logical screen, composed in a work file.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "files/lzw/gifencod.h"

namespace kal::gifflat {

// The whole program: prints to `out`; returns the exit code (0 done, 1 an error).
int run(int argc, const char* const* argv, std::string& out);

// Gives the sink the picture is written to, once it is ready (nullptr: it cannot be opened).
using OutputOpener = std::function<ByteSink*()>;

// The same on a GIF held in memory: messages to `out`, the picture to the sink open_output
// gives, the work file in `work_dir` (empty: the current directory); the exit code as for run.
int flatten(std::span<const uint8_t> gif, bool interlaced_output, const OutputOpener& open_output,
            std::string& out, const std::string& work_dir = "");

}  // namespace kal::gifflat
