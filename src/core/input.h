// Input events (keys as key codes, mouse moves and buttons) and the sources that deliver them:
// the window, or a scripted queue that tests and batch runs use instead.
#pragma once
#include <deque>

namespace kal {

struct InputEvent {
  enum class Kind { None, Key, MouseMove, MouseButton, Wheel, Quit };
  Kind kind = Kind::None;
  int key = 0;         // Kind::Key: the key code
  int x = 0, y = 0;    // mouse position in image pixels
  int dx = 0, dy = 0;  // Kind::MouseMove: movement in image pixels; Kind::Wheel: notches (dy > 0
                       // away from the user)
  int buttons = 0;     // mouse buttons held: 1 left, 2 right, 4 middle
  // Mouse events: the cell of the 80 x 25 text screen under the pointer (-1 outside it).
  int text_row = -1, text_col = -1;
};

class InputSource {
 public:
  virtual ~InputSource() = default;
  // Takes the next event if one is waiting; false when none is.
  virtual bool poll(InputEvent& event) = 0;
  // Waits up to timeout_ms (negative: without limit) for an event; false on time-out.
  virtual bool wait(InputEvent& event, int timeout_ms) = 0;
  // True when the source will never deliver another event (a script that has run out).
  virtual bool exhausted() const { return false; }
};

// A queue of prepared events. An empty queue reports no event at once, so it never blocks.
class ScriptedInput : public InputSource {
 public:
  void push(const InputEvent& event) { queue_.push_back(event); }
  void push_key(int key) { push(InputEvent{InputEvent::Kind::Key, key}); }
  bool empty() const { return queue_.empty(); }
  bool poll(InputEvent& event) override;
  bool wait(InputEvent& event, int timeout_ms) override;
  bool exhausted() const override { return queue_.empty(); }

 private:
  std::deque<InputEvent> queue_;
};

}  // namespace kal
