// The message service and its replaceable handler.
#include "core/messages.h"

#include <cstdio>

namespace kal {

namespace {
int print_message(int /*flags*/, std::string_view text) {
  // A string_view need not end in a null character, so the length is passed as the precision.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  return 0;
}
MessageHandler current_handler = print_message;
}  // namespace

int stop_message(int flags, std::string_view text) {
  return current_handler(flags, text);
}

MessageHandler set_message_handler(MessageHandler handler) {
  MessageHandler old = current_handler;
  // Null brings back print_message, so current_handler is never null and stop_message can call it
  // unchecked.
  current_handler = handler != nullptr ? handler : print_message;
  return old;
}

}  // namespace kal
