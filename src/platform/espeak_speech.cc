// The speech of platform/speech.h on espeak-ng. The library keeps one global engine per
// process and is not safe to call from two threads, so the trainer's speech gives it a
// worker thread of its own: the screen's thread only leaves the latest command (speak a
// text, or stop) in a mailbox and returns. The worker plays through espeak-ng's own
// asynchronous audio output, where espeak_Cancel cuts an utterance at once.
//
// An audio output that cannot be opened is not reported by the asynchronous output (it
// just stays silent), so in auto mode the worker first tries the synchronous output,
// which does report it: synthesising an empty text there fails without a device and
// plays nothing with one.
//
// Built without the library, every speech is unavailable.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/speech.h"

#ifdef VESKA_HAVE_ESPEAK
#include <espeak-ng/espeak_ng.h>
#endif

namespace veska {
namespace {

class SilentSpeech : public Speech {
 public:
  SilentSpeech(SpeechStatus status, std::string problem)
      : status_(status), problem_(std::move(problem)) {}
  SpeechStatus Status() const override { return status_; }
  std::string Problem() const override { return problem_; }
  void Speak(std::string_view) override {}
  void Stop() override {}

 private:
  SpeechStatus status_;
  std::string problem_;
};

// Sends standard error to /dev/null while it lives (always, or only when it is a
// terminal), and puts it back afterwards.
class QuietStderr {
 public:
  explicit QuietStderr(bool only_terminal) {
    if (only_terminal && !::isatty(2)) return;
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_ = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
    if (saved_ >= 0) ::dup2(null, 2);
    ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    ::dup2(saved_, 2);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

#ifdef VESKA_HAVE_ESPEAK

constexpr int kBufferMilliseconds = 100;

bool SelectVoice(const std::string& voice) {
  if (espeak_SetVoiceByName(voice.c_str()) == EE_OK) return true;
  // Language codes such as "en-gb" are not voice names in every version of the data.
  espeak_VOICE wanted{};
  wanted.languages = voice.c_str();
  return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}

// Sets up the engine for `output`; empty on success, else the problem (and the engine
// is shut again).
std::string StartEngine(espeak_AUDIO_OUTPUT output, const SpeechSettings& s) {
  if (espeak_Initialize(output, kBufferMilliseconds, nullptr, espeakINITIALIZE_DONT_EXIT) < 0) {
    return "the espeak-ng data cannot be loaded";
  }
  if (!SelectVoice(s.voice)) {
    espeak_Terminate();
    return "the voice " + s.voice + " is not installed";
  }
  espeak_SetParameter(espeakRATE, s.rate, 0);
  return "";
}

espeak_ERROR Synth(const std::string& text, void* user_data) {
  return espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                      user_data);
}

std::string ProbeOutput(const SpeechSettings& s) {
  std::string problem = StartEngine(AUDIO_OUTPUT_SYNCH_PLAYBACK, s);
  if (!problem.empty()) return problem;
  if (Synth("", nullptr) != EE_OK) problem = "no audio output can be opened";
  espeak_Terminate();
  return problem;
}

// What the screen's thread and the worker share. The worker holds it too, so that a
// worker stuck in the library may be left behind at exit without touching freed memory.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable wake;
  bool has_command = false;
  bool speak = false;  // the command: speak `text`, or stop
  std::string text;
  bool quit = false;
  bool finished = false;
  std::string problem;
  std::atomic<SpeechStatus> status{SpeechStatus::kStarting};
};

void Work(std::shared_ptr<Mailbox> box, SpeechSettings settings) {
  std::string problem = settings.mode == SpeechMode::kAuto ? ProbeOutput(settings) : std::string();
  if (problem.empty()) problem = StartEngine(AUDIO_OUTPUT_PLAYBACK, settings);
  std::unique_lock lock(box->mutex);
  if (!problem.empty()) {
    box->problem = problem;
    box->status = SpeechStatus::kUnavailable;
  } else {
    box->status = SpeechStatus::kReady;
    for (;;) {
      box->wake.wait(lock, [&] { return box->quit || box->has_command; });
      if (box->quit) break;
      const bool speak = box->speak;
      const std::string text = std::move(box->text);
      box->has_command = false;
      lock.unlock();
      espeak_Cancel();
      if (speak) Synth(text, nullptr);
      lock.lock();
    }
    lock.unlock();
    espeak_Cancel();
    espeak_Terminate();
    lock.lock();
  }
  box->finished = true;
  box->wake.notify_all();
}

class EspeakSpeech : public Speech {
 public:
  explicit EspeakSpeech(const SpeechSettings& settings)
      : quiet_(/*only_terminal=*/true),
        box_(std::make_shared<Mailbox>()),
        worker_(Work, box_, settings) {}

  ~EspeakSpeech() override {
    bool finished;
    {
      std::unique_lock lock(box_->mutex);
      box_->quit = true;
      box_->wake.notify_all();
      finished = box_->wake.wait_for(lock, std::chrono::seconds(2), [&] { return box_->finished; });
    }
    // A worker that does not come back from the library must not hold up the exit.
    if (finished) {
      worker_.join();
    } else {
      worker_.detach();
    }
  }

  SpeechStatus Status() const override { return box_->status; }
  std::string Problem() const override {
    std::lock_guard lock(box_->mutex);
    return box_->problem;
  }
  void Speak(std::string_view utf8_text) override {
    if (!SpeechWanted(Status())) return;
    Post(true, utf8_text);
  }
  void Stop() override { Post(false, {}); }

 private:
  void Post(bool speak, std::string_view text) {
    std::lock_guard lock(box_->mutex);
    box_->has_command = true;
    box_->speak = speak;
    box_->text = std::string(text);
    box_->wake.notify_all();
  }

  QuietStderr quiet_;
  std::shared_ptr<Mailbox> box_;
  std::thread worker_;
};

int CollectSamples(short* wav, int count, espeak_EVENT* events) {
  auto* audio = static_cast<SpeechAudio*>(events->user_data);
  if (wav != nullptr && count > 0 && audio != nullptr) {
    audio->samples.insert(audio->samples.end(), wav, wav + count);
  }
  return 0;
}

#else

constexpr const char* kNoLibrary = "VESKA was built without espeak-ng";

#endif  // VESKA_HAVE_ESPEAK

}  // namespace

#ifdef VESKA_HAVE_ESPEAK

bool SpeechLibraryPresent() { return true; }

std::unique_ptr<Speech> OpenSpeech(const SpeechSettings& settings) {
  if (settings.mode == SpeechMode::kOff) {
    return std::make_unique<SilentSpeech>(SpeechStatus::kOff, "");
  }
  return std::make_unique<EspeakSpeech>(settings);
}

std::optional<SpeechAudio> SynthesizeSpeech(const SpeechSettings& settings,
                                            std::string_view utf8_text, std::string* problem) {
  QuietStderr quiet(/*only_terminal=*/false);
  *problem = StartEngine(AUDIO_OUTPUT_SYNCHRONOUS, settings);
  if (!problem->empty()) return std::nullopt;
  SpeechAudio audio;
  audio.sample_rate = espeak_ng_GetSampleRate();
  espeak_SetSynthCallback(CollectSamples);
  const espeak_ERROR result = Synth(std::string(utf8_text), &audio);
  espeak_Terminate();
  if (result != EE_OK) {
    *problem = "espeak-ng could not synthesise the text";
    return std::nullopt;
  }
  return audio;
}

bool SpeakAndWait(const SpeechSettings& settings, std::string_view utf8_text,
                  std::string* problem) {
  QuietStderr quiet(/*only_terminal=*/false);
  *problem = StartEngine(AUDIO_OUTPUT_SYNCH_PLAYBACK, settings);
  if (!problem->empty()) return false;
  const bool played = Synth(std::string(utf8_text), nullptr) == EE_OK;
  espeak_Terminate();
  if (!played) *problem = "no audio output can be opened";
  return played;
}

#else

bool SpeechLibraryPresent() { return false; }

std::unique_ptr<Speech> OpenSpeech(const SpeechSettings& settings) {
  if (settings.mode == SpeechMode::kOff) {
    return std::make_unique<SilentSpeech>(SpeechStatus::kOff, "");
  }
  return std::make_unique<SilentSpeech>(SpeechStatus::kUnavailable, kNoLibrary);
}

std::optional<SpeechAudio> SynthesizeSpeech(const SpeechSettings&, std::string_view,
                                            std::string* problem) {
  *problem = kNoLibrary;
  return std::nullopt;
}

bool SpeakAndWait(const SpeechSettings&, std::string_view, std::string* problem) {
  *problem = kNoLibrary;
  return false;
}

#endif  // VESKA_HAVE_ESPEAK

}  // namespace veska
