// The helper threads of a calculation and the thread count a calculation asks for.
#include "engine/thread_pool.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/environment.h"

namespace kal {

namespace {

// The most threads a calculation starts, whatever it is asked for.
constexpr int MAX_THREADS = 256;

// A count of decimal digits, held at MAX_THREADS; 0 for anything else.
int parsed_count(const std::string& text) {
  if (text.empty()) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    // Holding the value at every digit keeps a long string from overflowing: "9999" goes 9, 99,
    // 256, 256, and the product never passes 2569.
    n = std::min(n * 10 + (c - '0'), MAX_THREADS);
  }
  return n;
}

}  // namespace

int requested_threads(int setting) {
  int n = setting;
  if (n <= 0) {
    if (const std::optional<std::string> env = env_value("KALEIDON_THREADS"))
      n = parsed_count(*env);
  }
  if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
  // hardware_concurrency may return 0 when the core count is unknown, so the lower bound still
  // leaves the calling thread to do the work.
  return std::clamp(n, 1, MAX_THREADS);
}

ThreadPool::ThreadPool(int threads) {
  const int helpers = std::clamp(threads, 1, MAX_THREADS) - 1;
  helpers_.reserve(static_cast<size_t>(helpers));
  // Helper indices start at 1 because workers_[0] belongs to the calling thread. With threads = 1
  // there are no helpers and the caller computes every piece.
  for (int i = 0; i < helpers; ++i) helpers_.emplace_back([this, i] { helper_loop(i + 1); });
}

ThreadPool::~ThreadPool() {
  {
    std::lock_guard lock(mutex_);
    // Set under the mutex, so a helper about to sleep in helper_loop cannot miss the notification.
    // A helper still busy with pieces sees the flag only once it comes back to wait.
    quit_ = true;
  }
  start_.notify_all();
  for (std::thread& t : helpers_) t.join();
}

void ThreadPool::compute_piece(int piece, PixelWorker& wk) {
  const bool done = (*job_)(piece, wk);
  // The state is stored before the waiting flag is read, and wait_for sets the flag before it
  // reads the state: either the waiter sees the piece done or this sees it waiting.
  state_[static_cast<size_t>(piece)].store(done ? PIECE_DONE : PIECE_CUT);
  if (!waiting_.load()) return;
  { std::lock_guard lock(mutex_); }
  // wait_for holds the mutex from setting its flag until it sleeps. Passing through the mutex
  // first means the waiter is either asleep, and woken here, or has yet to test the new state.
  piece_done_.notify_all();
}

void ThreadPool::take_pieces(PixelWorker& wk) {
  for (;;) {
    // The flag is tested before an index is taken, never between taking and computing. An index
    // once handed out therefore always ends as done or cut, which wait_for relies on.
    if (target_->stop.is_set()) return;
    const int piece = next_.fetch_add(1, std::memory_order_relaxed);
    if (piece >= count_) return;
    compute_piece(piece, wk);
  }
}

void ThreadPool::helper_loop(int index) {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // A generation number rather than a flag lets each helper join a run exactly once, even
      // after a spurious wake-up.
      start_.wait(lock, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
    }
    take_pieces(*workers_[static_cast<size_t>(index)]);
    {
      std::lock_guard lock(mutex_);
      // After this the helper no longer touches the job or its worker, so finish may release them
      // once the count is zero.
      --running_;
    }
    finished_.notify_all();
  }
}

void ThreadPool::start(ScanState& target, PixelWorker& model, int count, const PieceJob& job) {
  count = std::max(count, 0);
  state_ = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) state_[static_cast<size_t>(i)].store(PIECE_PENDING);
  workers_.clear();
  for (int i = 0; i < threads(); ++i) {
    auto wk = std::make_unique<PixelWorker>(target);
    wk->orbit = model.orbit;
    wk->pixel = model.pixel;
    wk->math = model.math;
    workers_.push_back(std::move(wk));
  }
  // These fields are written without the lock, so the previous run must be finished. The helpers
  // read them only after seeing the new generation under the mutex.
  job_ = &job;
  target_ = &target;
  model_ = &model;
  count_ = count;
  next_.store(0, std::memory_order_relaxed);
  {
    std::lock_guard lock(mutex_);
    // Every helper is counted, even one that will find no piece left, since each reports back once
    // per run.
    running_ = static_cast<int>(helpers_.size());
    ++generation_;
  }
  start_.notify_all();
}

bool ThreadPool::wait_for(int piece) {
  if (piece < 0 || piece >= count_) return false;
  std::atomic<uint8_t>& state = state_[static_cast<size_t>(piece)];
  PixelWorker& own = *workers_[0];
  for (;;) {
    const uint8_t s = state.load(std::memory_order_acquire);
    if (s != PIECE_PENDING) return s == PIECE_DONE;
    if (!target_->stop.is_set()) {
      // Pieces are handed out in order: computing the next one brings this one nearer.
      const int next = next_.fetch_add(1, std::memory_order_relaxed);
      if (next < count_) {
        compute_piece(next, own);
        continue;
      }
    } else if (next_.load(std::memory_order_relaxed) <= piece) {
      return false;  // stopped before anyone took it
    }
    // Here the piece is already in another thread's hands: either all pieces are handed out, or
    // the run is stopped with next_ beyond this one.
    std::unique_lock lock(mutex_);
    waiting_.store(true);
    piece_done_.wait(lock, [&] {
      return state.load() != PIECE_PENDING ||
             (target_->stop.is_set() && next_.load(std::memory_order_relaxed) <= piece);
    });
    waiting_.store(false);
  }
}

std::vector<uint8_t> ThreadPool::results() {
  std::vector<uint8_t> done(static_cast<size_t>(count_));
  for (int i = 0; i < count_; ++i)
    done[static_cast<size_t>(i)] =
        state_[static_cast<size_t>(i)].load(std::memory_order_acquire) == PIECE_DONE ? 1 : 0;
  return done;
}

std::vector<uint8_t> ThreadPool::finish(bool stop) {
  if (stop) target_->stop.set();
  {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [&] { return running_ == 0; });
  }
  std::vector<uint8_t> done = results();
  // The workers count their pixels without a lock, so the sums are taken only after every helper
  // has reported.
  for (const auto& wk : workers_) model_->pixels_computed += wk->pixels_computed;
  workers_.clear();
  job_ = nullptr;
  target_ = nullptr;
  model_ = nullptr;
  return done;
}

std::vector<uint8_t> ThreadPool::run(ScanState& target, PixelWorker& model, int count,
                                     const PieceJob& job,
                                     const std::function<bool(int started)>& poll) {
  if (count <= 0) return {};
  start(target, model, count, job);

  // The calling thread computes pieces too, polling between them.
  PixelWorker& own = *workers_[0];
  for (;;) {
    if (target.stop.is_set()) break;
    const int piece = next_.fetch_add(1, std::memory_order_relaxed);
    if (piece >= count_) break;
    compute_piece(piece, own);
    if (poll(std::min(next_.load(std::memory_order_relaxed), count))) target.stop.set();
  }
  {
    std::unique_lock lock(mutex_);
    while (running_ > 0) {
      // The short timeout keeps poll running while helpers are busy with long pieces. The lock is
      // released around poll so that they can report meanwhile.
      if (finished_.wait_for(lock, std::chrono::milliseconds(20), [&] { return running_ == 0; }))
        break;
      lock.unlock();
      if (poll(std::min(next_.load(std::memory_order_relaxed), count))) target.stop.set();
      lock.lock();
    }
  }
  return finish(false);
}

}  // namespace kal
