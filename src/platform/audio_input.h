// Where a spoken answer comes from: the microphone, or a recording played in its place (for
// tests and the review protocol). Samples are 16 kHz mono 16-bit, as the recogniser
// (platform/speech_recognizer.h) hears them. One utterance at a time: Start, ReadSome until
// it says the utterance ended (the speaker fell silent, or the recording ran out) or the
// caller stops early (a key, or the hearing found a whole phrase said before a short quiet,
// as QuietMs tells it), then Stop.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace veska {

class AudioInput {
 public:
  virtual ~AudioInput() = default;

  enum class Read : std::uint8_t {
    kMore,   // keep reading
    kEnded,  // the utterance is over; what this call appended still belongs to it
    kFailed  // the input failed: `problem` says why
  };

  // Begins an utterance; false with `problem` set when the input cannot be used.
  virtual bool Start(std::string* problem) = 0;
  // Appends the samples that arrived, waiting at most `wait_ms` for some, so that the
  // caller can read keys between calls.
  virtual Read ReadSome(std::vector<std::int16_t>& samples, int wait_ms, std::string* problem) = 0;
  // Ends the utterance (also early); the next Start begins another.
  virtual void Stop() = 0;
  // How long the samples handed over so far have been quiet since the speaker last spoke,
  // in ms; 0 while speaking, before speech, or when the input cannot tell (a recording).
  virtual int QuietMs() const { return 0; }
};

}  // namespace veska
