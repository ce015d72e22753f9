// The PC clock services: the BIOS tick counter (18.2065 ticks a second, counted from
// midnight) and a millisecond clock, both taken from the monotonic clock.
#pragma once
#include <cstdint>
#include <string>

namespace kal {

inline constexpr uint32_t TICKS_PER_DAY = 1573040;
inline constexpr double TICKS_PER_SECOND = 18.2065;

// Ticks since the program's notion of midnight; wraps at TICKS_PER_DAY like the BIOS counter.
uint32_t bios_ticks();
// Replaces the tick counter (tests of timed behaviour); nullptr restores the clock.
using TickSource = uint32_t (*)();
void set_tick_source(TickSource source);

// Milliseconds since an arbitrary start: the clock that timings use.
int64_t clock_ms();

// Seconds since the epoch, used to seed the random generator.
int64_t wall_seconds();

// Pauses the program for the given number of milliseconds.
void sleep_ms(int ms);

// The local date and time in the C library's ctime() layout, without the final newline.
std::string date_time_text();

}  // namespace kal
