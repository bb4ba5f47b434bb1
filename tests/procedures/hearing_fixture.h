// Spoken answers in the procedures' tests: the host's recogniser (loaded once for all the
// tests, and skipped with the reason when it or the synthesiser is missing), phrases said
// by espeak-ng into WAV files, and an audio input that plays, at each utterance, the
// recording the test chooses for it, through the recording input of the trainer.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio_input.h"
#include "platform/audio_recording.h"
#include "platform/speech.h"
#include "platform/speech_recognizer.h"
#include "platform/wav_file.h"

namespace veska::testing {

// The host's recogniser, shared by the tests; null with `reason` when it cannot hear.
inline std::shared_ptr<SpeechRecognizer> SharedRecognizer(std::string* reason) {
  static std::string why;
  static const std::shared_ptr<SpeechRecognizer> recognizer = [] {
    if (!SpeechLibraryPresent()) {
      why = "built without espeak-ng";
      return std::shared_ptr<SpeechRecognizer>();
    }
    std::string problem;
    std::shared_ptr<SpeechRecognizer> opened =
        OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &problem);
    if (!opened) why = problem;
    return opened;
  }();
  *reason = why;
  return recognizer;
}

// Writes `utf8` as espeak-ng says it (default voice and rate) to the WAV file `path`.
inline void WriteSpoken(const std::string& path, const std::string& utf8) {
  std::string problem;
  const std::optional<SpeechAudio> audio = SynthesizeSpeech(SpeechSettings{}, utf8, &problem);
  ASSERT_TRUE(audio) << problem;
  std::ofstream(path, std::ios::binary) << WavFileBytes(audio->samples, audio->sample_rate);
}

inline void WriteSilence(const std::string& path, int seconds) {
  std::ofstream(path, std::ios::binary) << WavFileBytes(
      std::vector<std::int16_t>(static_cast<std::size_t>(seconds) * kHearingSampleRate, 0),
      kHearingSampleRate);
}

// Plays, at each Start, the recording `choose` names (a recording input made anew), or
// when `choose` gives an empty name, silence that does not end until stopped.
class ChosenRecordings : public AudioInput {
 public:
  explicit ChosenRecordings(std::function<std::string()> choose) : choose_(std::move(choose)) {}
  bool Start(std::string* problem) override {
    ++starts;
    const std::string path = choose_();
    endless_ = path.empty();
    if (endless_) return true;
    current_ = OpenRecording(path);
    return current_->Start(problem);
  }
  Read ReadSome(std::vector<std::int16_t>& samples, int wait_ms, std::string* problem) override {
    if (reading) reading();
    if (endless_) {
      samples.insert(samples.end(), static_cast<std::size_t>(wait_ms) * 16, 0);
      return Read::kMore;
    }
    return current_->ReadSome(samples, wait_ms, problem);
  }
  void Stop() override {
    ++stops;
    if (current_) current_->Stop();
  }

  int starts = 0, stops = 0;
  std::function<void()> reading;  // called at each read, to look at the screen meanwhile

 private:
  std::function<std::string()> choose_;
  std::unique_ptr<AudioInput> current_;
  bool endless_ = false;
};

}  // namespace veska::testing
