// Clock services from the C++ monotonic and system clocks.
#include "platform/clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace kal {

namespace {
// The tick counter starts at the local time of day, as the BIOS one does, then runs on the
// monotonic clock so that adjustments of the wall clock do not make it jump.
struct TickOrigin {
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  double start_ticks = 0;
  TickOrigin() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    start_ticks = (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * TICKS_PER_SECOND;
  }
};
const TickOrigin& tick_origin() {
  static const TickOrigin origin;
  return origin;
}
TickSource tick_source = nullptr;
}  // namespace

void set_tick_source(TickSource source) {
  tick_source = source;
}

uint32_t bios_ticks() {
  if (tick_source != nullptr) return tick_source() % TICKS_PER_DAY;
  const TickOrigin& o = tick_origin();
  std::chrono::duration<double> since = std::chrono::steady_clock::now() - o.start;
  double ticks = o.start_ticks + since.count() * TICKS_PER_SECOND;
  return static_cast<uint32_t>(static_cast<uint64_t>(ticks) % TICKS_PER_DAY);
}

int64_t clock_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int64_t wall_seconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

void sleep_ms(int ms) {
  if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

std::string date_time_text() {
  std::time_t now = std::time(nullptr);
  char buf[32];
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &local);
  return buf;
}

}  // namespace kal
