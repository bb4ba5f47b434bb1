// Speech: the English wording of a phrase spoken aloud through the host's speech
// synthesiser (espeak-ng). The screens see only the small Speech interface: Speak starts
// an utterance in the background and returns at once, a new Speak cuts the utterance
// still playing, Stop silences it, and Status tells whether anything can be heard.
// Nothing here ever touches the screen, blocks the caller or throws.
//
// Settings (platform/settings.h reads them: an environment variable wins over the
// learner's own in the review database, which wins over the line of veska.conf in the
// working directory; a value that cannot be used is passed over):
//   VESKA_SPEECH        / speech=        on, off or auto (default auto: on when an audio
//                                        output can be opened; on speaks without
//                                        waiting for that check and only reports it)
//   VESKA_SPEECH_VOICE  / speech_voice=  an espeak-ng voice or language (default en-gb)
//   VESKA_SPEECH_RATE   / speech_rate=   words per minute, 80 to 450 (default 175)
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/settings.h"
#include "platform/speech_settings.h"

namespace veska {

// The speech settings of the environment over veska.conf over the defaults (no learner's).
SpeechSettings ReadSpeechSettings(const std::string& working_directory,
                                  const settings::EnvLookup& env);

enum class SpeechStatus {
  kOff,          // switched off by the settings: say nothing about it
  kStarting,     // being set up in the background; Speak is already accepted
  kReady,        // speaking works
  kUnavailable,  // wanted, but there is no sound (no library, voice or audio output)
};

// Starting or ready: an utterance may be heard.
inline bool SpeechWanted(SpeechStatus status) {
  return status == SpeechStatus::kStarting || status == SpeechStatus::kReady;
}

class Speech {
 public:
  virtual ~Speech() = default;
  // May change from kStarting to kReady or kUnavailable at any time; never back.
  virtual SpeechStatus Status() const = 0;
  // Why nothing is heard, in a few English words: why the status is kUnavailable, or,
  // with speech switched on (which speaks without waiting for the audio output check),
  // what that check found while speaking goes on. Empty otherwise.
  virtual std::string Problem() const = 0;
  // Starts speaking `utf8_text`, cutting what still plays. Ignored unless SpeechWanted.
  virtual void Speak(std::string_view utf8_text) = 0;
  // Silences the utterance still playing, if any.
  virtual void Stop() = 0;
};

// The speech of the trainer. It sets itself up on a worker thread of its own, which
// alone calls the synthesiser; while it exists, standard error is sent to /dev/null
// when it is a terminal, so that the audio libraries' complaints cannot write over the
// screen. At most one per process, and not together with the functions below.
std::unique_ptr<Speech> OpenSpeech(const SpeechSettings& settings);

// Whether the program was built with the speech library.
bool SpeechLibraryPresent();

// 16-bit mono samples of a synthesised text.
struct SpeechAudio {
  int sample_rate = 0;
  std::vector<std::int16_t> samples;
};

// Synthesises `utf8_text` with the voice and rate of `settings` without playing it.
// nullopt with `problem` set when the library, its data or the voice are missing.
std::optional<SpeechAudio> SynthesizeSpeech(const SpeechSettings& settings,
                                            std::string_view utf8_text, std::string* problem);

// Speaks `utf8_text` on the audio output and returns when it has been played; false with
// `problem` set when nothing could be played.
bool SpeakAndWait(const SpeechSettings& settings, std::string_view utf8_text, std::string* problem);

}  // namespace veska
