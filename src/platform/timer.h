// Timing of the long routines: the calculation, the GIF decoder and encoder, with the
// "bench" log of the timer setting.
#pragma once
#include <cstdint>
#include <functional>
#include <string_view>

namespace kal {

// Runs a routine and measures it; kind 0 calculation, 1 GIF decoder, 2 GIF encoder. The
// duration in hundredths of a second is left in `duration`; the log names the type.
enum TimerKind { TIMER_CALC = 0, TIMER_DECODE = 1, TIMER_ENCODE = 2 };
// The debugging value that times every GIF encode into the "bench" file.
inline constexpr int16_t DEBUG_TIME_ENCODER = 200;
int run_timer(TimerKind kind, const std::function<int()>& routine, int32_t& duration,
              std::string_view type_name);
// The duration of the program's last timed GIF decode.
extern int32_t last_timer_duration;

}  // namespace kal
