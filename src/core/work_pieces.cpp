// Pieces of work on the calculation's threads, or in order on the calling one.
#include "core/work_pieces.h"

#include <algorithm>

#include "core/pixel_worker.h"

namespace kal {

// Without a runner the completed pieces form an unbroken run from piece 0, since the first stop or
// unfinished job ends the loop.
std::vector<uint8_t> run_work_pieces(PixelWorker& wk, int count, const PieceJob& job,
                                     const PieceProgress& progress) {
  ScanState& ss = wk.scan;
  if (ss.piece_runner != nullptr && !ss.orbit_display)
    return ss.piece_runner(wk, count, job, progress);
  // A negative count would convert to a huge size, so it gives an empty result.
  std::vector<uint8_t> done(static_cast<size_t>(std::max(count, 0)), 0);
  for (int piece = 0; piece < count; ++piece) {
    if (progress) progress(piece + 1);
    if (poll_stop(ss)) break;
    if (!job(piece, wk)) break;
    done[static_cast<size_t>(piece)] = 1;
  }
  return done;
}

// For {1, 0, 1} this gives 1 although piece 2 is done; an empty vector gives 0.
int first_incomplete_piece(const std::vector<uint8_t>& done) {
  const auto it = std::find(done.begin(), done.end(), uint8_t{0});
  return static_cast<int>(it - done.begin());
}

}  // namespace kal
