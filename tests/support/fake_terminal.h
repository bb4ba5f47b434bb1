// A terminal for tests: keys come from a script, each available from a given instant of
// the fake clock; waiting for a key advances the clock instead of sleeping. The last
// presented grid and cursor are kept for golden-screen comparisons.
#pragma once

#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/terminal.h"
#include "tests/support/fake_clock.h"

namespace veska::testing {

// Thrown when the program under test waits for a key and the script has none left.
struct OutOfKeys : std::runtime_error {
  OutOfKeys() : std::runtime_error("the key script ran out") {}
};

class FakeTerminal : public Terminal {
 public:
  explicit FakeTerminal(FakeClock& clock) : clock_(clock) {}

  // Queues a key that becomes available `delay` hundredths after the previous scripted
  // key (or after now, for the first one queued while the queue is empty).
  void Type(key::Code code, std::int64_t delay = 0) {
    std::int64_t base = keys_.empty() ? clock_.NowHundredths() : keys_.back().at;
    keys_.push_back({code, base + delay, {}});
  }
  // Queues code page 866 characters typed in one burst.
  void TypeText(const std::string& cp866, std::int64_t delay_each = 0) {
    for (unsigned char c : cp866) Type(c, delay_each);
  }
  // Queues a step of the test itself: it runs when the program next looks for a key
  // after the keys queued before it (to wait there for another thread, or to look).
  void Then(std::function<void()> action) {
    std::int64_t at = keys_.empty() ? clock_.NowHundredths() : keys_.back().at;
    keys_.push_back({key::kNone, at, std::move(action)});
  }
  std::size_t pending() const { return keys_.size(); }

  void Present(const CellGrid& grid, const CursorState& cursor) override {
    grid_ = grid;
    cursor_ = cursor;
    ++frames_;
  }

  key::Code ReadKey(std::int64_t timeout_hundredths) override {
    RunActions();
    if (keys_.empty()) {
      if (timeout_hundredths < 0) throw OutOfKeys();
      clock_.Advance(timeout_hundredths);
      return key::kNone;
    }
    std::int64_t now = clock_.NowHundredths();
    const ScriptedKey next = keys_.front();
    if (timeout_hundredths >= 0 && next.at > now + timeout_hundredths) {
      clock_.Advance(timeout_hundredths);
      return key::kNone;
    }
    if (next.at > now) clock_.Advance(next.at - now);
    keys_.pop_front();
    return next.code;
  }

  key::Code PeekKey() override {
    RunActions();
    if (keys_.empty() || keys_.front().at > clock_.NowHundredths()) return key::kNone;
    return keys_.front().code;
  }

  void Bell() override { ++bells_; }
  bool TakeBreak() override {
    bool b = break_;
    break_ = false;
    return b;
  }
  void PressBreak() { break_ = true; }

  const CellGrid& grid() const { return grid_; }
  const CursorState& cursor() const { return cursor_; }
  int bells() const { return bells_; }
  void reset_bells() { bells_ = 0; }
  int frames() const { return frames_; }

 private:
  struct ScriptedKey {
    key::Code code;
    std::int64_t at;
    std::function<void()> action;  // a step of the test (Then) instead of a key
  };
  void RunActions() {
    while (!keys_.empty() && keys_.front().action) {
      const std::function<void()> action = std::move(keys_.front().action);
      keys_.pop_front();
      action();
    }
  }
  FakeClock& clock_;
  std::deque<ScriptedKey> keys_;
  CellGrid grid_{};
  CursorState cursor_{};
  int bells_ = 0;
  int frames_ = 0;
  bool break_ = false;
};

}  // namespace veska::testing
