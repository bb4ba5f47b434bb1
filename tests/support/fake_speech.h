// A silent speech that keeps every call: "speak:TEXT" or "stop", in order, with the
// clock's time of each when it has a clock, and what would be playing now (a new Speak
// cuts the previous utterance, Stop ends it).
#pragma once

#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/speech.h"

namespace veska::testing {

class FakeSpeech : public Speech {
 public:
  explicit FakeSpeech(SpeechStatus status = SpeechStatus::kReady, Clock* clock = nullptr)
      : status(status), clock_(clock) {}

  SpeechStatus Status() const override { return status; }
  std::string Problem() const override {
    return status == SpeechStatus::kUnavailable ? "no audio output" : problem;
  }
  void Speak(std::string_view utf8_text) override {
    Record("speak:" + std::string(utf8_text));
    playing = std::string(utf8_text);
  }
  void Stop() override {
    Record("stop");
    playing.clear();
  }

  SpeechStatus status;
  std::string problem;  // while ready: what the output check of speech switched on found
  std::vector<std::string> calls;
  std::string playing;           // empty when silent
  std::vector<std::int64_t> at;  // hundredths, beside `calls`, when there is a clock

 private:
  void Record(std::string call) {
    calls.push_back(std::move(call));
    if (clock_ != nullptr) at.push_back(clock_->NowHundredths());
  }
  Clock* clock_;
};

}  // namespace veska::testing
