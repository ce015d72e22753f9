// Pieces of work: a calculation cuts its image into pieces defined by the image (rows, columns,
// row pairs), never by the thread count, and runs them on its helper threads when it has them,
// else in order on the calling thread. The types that draw by themselves reach the threads
// through here.
#pragma once
#include <cstdint>
#include <functional>
#include <vector>

namespace kal {

struct PixelWorker;

// One piece of work: true when it was completed, false when the stop flag cut it short.
using PieceJob = std::function<bool(int piece, PixelWorker& wk)>;
// Called on the calling thread between pieces with the number of pieces started so far.
using PieceProgress = std::function<void(int started)>;
// The driver's runner of pieces on the calculation's helper threads (see run_work_pieces).
using PieceRunnerFn = std::vector<uint8_t> (*)(PixelWorker& wk, int count, const PieceJob& job,
                                               const PieceProgress& progress);

// Runs job(piece, worker) for the pieces 0 to count - 1. With helper threads (the calculation's
// piece runner, while the orbit display is off) every participant computes with a worker of its
// own, for a copy of the calculation record that never polls; else the pieces run in order with
// `wk`, the poll running before each of them. Either way the poll runs on the calling thread
// only, and once it asks to stop no further piece starts. The result tells which pieces
// completed (1) and which did not (0).
std::vector<uint8_t> run_work_pieces(PixelWorker& wk, int count, const PieceJob& job,
                                     const PieceProgress& progress = {});

// The first piece that did not complete, or the number of pieces when all did.
int first_incomplete_piece(const std::vector<uint8_t>& done);

}  // namespace kal
