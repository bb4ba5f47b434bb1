// A text spoken for as long as a screen shows it: spoken when the guard is made (if the
// program has speech that is not off or unavailable, and the text is not blank), spoken
// again on request, cutting itself, and silenced when the guard goes (also when the
// screen is left by an exception) or when another screen covers it.
#pragma once

#include <string>
#include <utility>

#include "platform/speech.h"

namespace veska {

class SpokenWhileOpen {
 public:
  SpokenWhileOpen(Speech* speech, std::string utf8_text)
      : speech_(speech != nullptr && SpeechWanted(speech->Status()) && !utf8_text.empty()
                    ? speech
                    : nullptr),
        text_(std::move(utf8_text)) {
    Again();
  }
  ~SpokenWhileOpen() {
    if (speech_ != nullptr) speech_->Stop();
  }
  SpokenWhileOpen(const SpokenWhileOpen&) = delete;
  SpokenWhileOpen& operator=(const SpokenWhileOpen&) = delete;

  // Speaks the text again from its start.
  void Again() {
    if (speech_ != nullptr) speech_->Speak(text_);
  }
  // Silences it while another screen covers this one; Again speaks it once more.
  void Stop() {
    if (speech_ != nullptr) speech_->Stop();
  }

 private:
  Speech* speech_;
  std::string text_;
};

}  // namespace veska
