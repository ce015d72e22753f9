// The helper threads of a calculation: the scans cut a region into pieces of work defined by
// the image (rows, block rows), and the pool hands them to its threads and the calling one, each
// computing with a worker of its own.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/pixel_worker.h"
#include "core/work_pieces.h"

namespace kal {

// The thread count a calculation asks for: the threads= setting when it is given, else the
// environment variable KALEIDON_THREADS when it holds a count, else every core.
int requested_threads(int setting);

class ThreadPool {
 public:
  // A pool of `threads` participants: the calling thread and threads - 1 helpers.
  explicit ThreadPool(int threads);
  ~ThreadPool();
  ThreadPool(const ThreadPool&) = delete;
  ThreadPool& operator=(const ThreadPool&) = delete;

  int threads() const { return static_cast<int>(helpers_.size()) + 1; }

  // Runs job(piece, worker) for the pieces 0 to count - 1, handed out in order. Every
  // participant computes with a worker bound to `target`, started from `model`'s arithmetic
  // and orbit; their pixel counts are added to `model`. The calling thread runs `poll` after
  // each of its pieces and while it waits for the others, with the number of pieces handed out
  // so far: when it returns true, `target`'s stop flag is set and no further piece starts. The
  // result tells which pieces completed.
  std::vector<uint8_t> run(ScanState& target, PixelWorker& model, int count, const PieceJob& job,
                           const std::function<bool(int started)>& poll);

  // The same run in three steps, for a calling thread that has work of its own meanwhile: start
  // hands the pieces to the helpers and returns; wait_for returns once the given piece is done
  // (true when it completed), the calling thread computing the pieces not yet handed out while
  // it waits; finish waits for the pieces under way (setting `target`'s stop flag first when
  // asked to) and tells which completed. `job` lives until finish.
  void start(ScanState& target, PixelWorker& model, int count, const PieceJob& job);
  bool wait_for(int piece);
  std::vector<uint8_t> finish(bool stop);

 private:
  // A piece's state: not done, completed, or cut short by the stop flag.
  enum : uint8_t { PIECE_PENDING, PIECE_DONE, PIECE_CUT };

  void helper_loop(int index);
  void take_pieces(PixelWorker& wk);
  void compute_piece(int piece, PixelWorker& wk);
  std::vector<uint8_t> results();

  std::vector<std::thread> helpers_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  uint64_t generation_ = 0;
  int running_ = 0;
  bool quit_ = false;
  // The run in progress.
  const PieceJob* job_ = nullptr;
  ScanState* target_ = nullptr;
  int count_ = 0;
  std::atomic<int> next_{0};
  std::unique_ptr<std::atomic<uint8_t>[]> state_;
  std::condition_variable piece_done_;
  std::atomic<bool> waiting_{false};  // the calling thread waits in wait_for
  PixelWorker* model_ = nullptr;
  std::vector<std::unique_ptr<PixelWorker>> workers_;
};

}  // namespace kal
