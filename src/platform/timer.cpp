// Timing of the long routines and the "bench" log.
#include "platform/timer.h"

#include <cstdio>
#include <string>

#include "core/image_description.h"
#include "core/image_state.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace kal {

// Starts at zero; run_timer does not write it by itself, since the duration goes to whichever
// variable the caller passes.
int32_t last_timer_duration = 0;

// The duration is set on every run, and the settings decide just whether a log line follows. The
// routine's result is returned unchanged.
int run_timer(TimerKind kind, const std::function<int()>& routine, int32_t& duration,
              std::string_view type_name) {
  int64_t start = clock_ms();
  int result = routine();
  // Milliseconds become hundredths: 12345 ms gives 1234, logged as 12.34.
  duration = static_cast<int32_t>((clock_ms() - start) / 10);
  if (run_settings.timer_flag != 0 ||
      (kind == TIMER_ENCODE && run_settings.debug_flag == DEBUG_TIME_ENCODER)) {
    // The leading star is dropped, so a type named with one is logged under its bare name.
    if (!type_name.empty() && type_name[0] == '*') type_name.remove_prefix(1);
    const std::string name(type_name);
    char line[256];
    std::snprintf(line, sizeof line,
                  "%s%s type=%s resolution = %dx%d maxiter=%ld time= %ld.%02ld secs\n",
                  kind == TIMER_DECODE ? "decode " : (kind == TIMER_ENCODE ? "encode " : ""),
                  date_time_text().c_str(), name.c_str(), image_state.x_dots, image_state.y_dots,
                  static_cast<long>(image_desc.max_iter), static_cast<long>(duration / 100),
                  static_cast<long>(duration % 100));
    append_text("bench", line);
  }
  return result;
}

}  // namespace kal
