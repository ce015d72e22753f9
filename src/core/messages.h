// The message service: every message the engine and the subsystems show goes through
// stop_message, which the main loop serves with a message box (or a log line in batch runs).
#pragma once
#include <string>
#include <string_view>

namespace kal {

// Flags of stop_message.
inline constexpr int STOPMSG_NO_STACK = 1;    // a small box over the image, not a text screen
inline constexpr int STOPMSG_CANCEL = 2;      // "Escape to cancel, any other key to continue..."
inline constexpr int STOPMSG_NO_BUZZER = 4;   // no sound
inline constexpr int STOPMSG_FIXED_FONT = 8;  // no effect on the display
inline constexpr int STOPMSG_INFO = 16;       // an information message, not an error

// Shows the text and waits for a key: -1 when that key was Escape, else 0.
int stop_message(int flags, std::string_view text);

// The handler behind stop_message. Until the main loop installs its own, messages are
// written to standard error and answered with 0 (continue).
using MessageHandler = int (*)(int flags, std::string_view text);
MessageHandler set_message_handler(MessageHandler handler);

}  // namespace kal
