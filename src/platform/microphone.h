// The microphone as an AudioInput: PulseAudio's record stream (libpulse-simple) at 16 kHz
// mono 16-bit, captured on a thread of its own in 10 ms pieces while the end of speech
// (platform/end_of_speech.h) listens to them. ReadSome hands over the utterance from a
// little before speech began (the soft first sounds of a word are quieter than its onset
// mark) to where the silence wait after it ran out; what came before is dropped. The
// utterance ends with kEnded when the speaker fell silent, said nothing for 5 s or spoke
// for 15 s: `problem` is then empty, "nothing was said" or "spoke for too long", and
// Progress tells the same. Stop ends it early, as the caller's stop key does, once the
// 10 ms piece being read has come (a source delivers them as long as it records). QuietMs
// counts, while speaking, the samples handed over since the level last stood above the
// keep mark, so that a caller who knows a whole phrase was said need not wait for the rest.
//
// Settings: PULSE_SERVER (PulseAudio's own, e.g. unix:/run/user/1000/pulse/native; unset:
// the session's server), VESKA_HEAR_DEVICE (a PulseAudio source name, as `pactl list short
// sources` shows them; unset or empty: the server's default source) and
// VESKA_HEAR_SILENCE_MS (the silence wait, 200 to 3000 ms, default 500; a value outside
// that, or not a number, is passed over).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/audio_input.h"
#include "platform/end_of_speech.h"
#include "platform/settings.h"

namespace veska {

// Where the current (or the last) utterance has got to, in samples from its Start.
struct MicrophoneProgress {
  EndOfSpeech::State state = EndOfSpeech::State::kWaiting;
  std::int64_t captured = 0;
  std::int64_t speech_begin = -1;  // as EndOfSpeech's
  std::int64_t speech_end = -1;
  std::int64_t decided_at = -1;
  std::int64_t first_handed_over = -1;  // the sample ReadSome began with
};

class Microphone : public AudioInput {
 public:
  virtual MicrophoneProgress Progress() const = 0;
};

inline constexpr int kShortestSilenceMs = 200;
inline constexpr int kLongestSilenceMs = 3000;

// Whether the program was built with the PulseAudio client library.
bool MicrophoneLibraryPresent();

// The microphone of the settings in `env`, once a record stream on it has been opened
// and closed again; nullptr with `problem` set when the library, the server or the source
// is missing.
std::unique_ptr<Microphone> OpenMicrophone(const settings::EnvLookup& env, std::string* problem);

}  // namespace veska
