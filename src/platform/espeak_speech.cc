// The speech of platform/speech.h on espeak-ng. The library keeps one global engine per
// process and is not safe to call from two threads, so the trainer's speech gives it a
// worker thread of its own: the screen's thread only leaves the latest command (speak a
// text, or stop) in a mailbox and returns. The worker plays through espeak-ng's own
// asynchronous audio output, where espeak_Cancel cuts an utterance at once.
//
// An audio output that cannot be opened is not reported by the asynchronous output (it
// just stays silent), so a child process tries the synchronous one: in auto mode before
// anything is spoken, in on mode beside the speaking, which goes on whatever it finds,
// only so that Problem() can tell that nothing is heard.
//
// Built without the library, every speech is unavailable.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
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

// The engine's data are loaded once per process and never unloaded: espeak-ng does not
// survive being shut and set up again (the second shutdown waits forever). Between
// uses only the output is switched.
std::string LoadEngine() {
  static const std::string problem = [] {
    espeak_ng_InitializePath(nullptr);
    return espeak_ng_Initialize(nullptr) == ENS_OK
               ? std::string()
               : std::string("the espeak-ng data cannot be loaded");
  }();
  return problem;
}

bool SelectVoice(const std::string& voice) {
  if (espeak_SetVoiceByName(voice.c_str()) == EE_OK) return true;
  // Language codes such as "en-gb" are not voice names in every version of the data.
  espeak_VOICE wanted{};
  wanted.languages = voice.c_str();
  return espeak_SetVoiceByProperties(&wanted) == EE_OK;
}

// Sets up the engine for `output`; empty on success, else the problem.
std::string StartEngine(espeak_ng_OUTPUT_MODE output, const SpeechSettings& s) {
  if (std::string problem = LoadEngine(); !problem.empty()) return problem;
  if (espeak_ng_InitializeOutput(output, 0, nullptr) != ENS_OK) return "espeak-ng cannot start";
  if (!SelectVoice(s.voice)) return "the voice " + s.voice + " is not installed";
  espeak_SetParameter(espeakRATE, s.rate, 0);
  return "";
}

constexpr auto kPlayWhenSynthesised =
    static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO);

espeak_ERROR Synth(const std::string& text, void* user_data) {
  return espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                      user_data);
}

// Whether an audio output can be opened, tried in a child process so that an output
// that does not answer cannot hold up the trainer: the synchronous output (unlike the
// asynchronous one) reports a device it cannot open, and an empty text plays nothing.
// Started on the caller's thread, waited for on the worker.
pid_t StartOutputProbe(const SpeechSettings& s) {
  const pid_t child = ::fork();
  if (child != 0) return child;  // the parent, or -1
  const int null = ::open("/dev/null", O_RDWR);
  for (int fd = 0; fd <= 2; ++fd) ::dup2(null, fd);
  const bool opened = StartEngine(kPlayWhenSynthesised, s).empty() && Synth("", nullptr) == EE_OK;
  ::_exit(opened ? 0 : 1);
}

// Looks at the probe, every 10 ms, for 3 s at most.
constexpr auto kProbeLookEvery = std::chrono::milliseconds(10);
constexpr int kProbeLooks = 300;

// The `look`th look at the probe: nullopt while it still runs, else what it found (empty
// when an output opens). At the last look a probe still running is ended.
std::optional<std::string> LookAtOutputProbe(pid_t child, int look) {
  if (child < 0) return "no audio output can be opened";
  int status = 0;
  const pid_t done = ::waitpid(child, &status, WNOHANG);
  if (done == child) {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "no audio output can be opened";
  }
  if (done < 0) return "no audio output can be opened";
  if (look < kProbeLooks) return std::nullopt;
  ::kill(child, SIGKILL);
  ::waitpid(child, &status, 0);
  return "the audio output does not answer";
}

std::string AwaitOutputProbe(pid_t child) {
  for (int look = 1;; ++look) {
    if (std::optional<std::string> found = LookAtOutputProbe(child, look)) return *found;
    std::this_thread::sleep_for(kProbeLookEvery);
  }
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

void Work(std::shared_ptr<Mailbox> box, SpeechSettings settings, pid_t probe) {
  // Auto mode speaks only once the probe has found an output; on mode starts at once and
  // looks at the probe between commands (a probe that could not be started tells nothing).
  const bool probe_first = settings.mode == SpeechMode::kAuto;
  std::string problem = probe_first ? AwaitOutputProbe(probe) : std::string();
  pid_t beside = probe_first || probe < 0 ? 0 : probe;
  int looks = 0;
  if (problem.empty()) problem = StartEngine(ENOUTPUT_MODE_SPEAK_AUDIO, settings);
  std::unique_lock lock(box->mutex);
  if (!problem.empty()) {
    box->problem = problem;
    box->status = SpeechStatus::kUnavailable;
  } else {
    box->status = SpeechStatus::kReady;
    const auto woken = [&] { return box->quit || box->has_command; };
    for (;;) {
      if (beside == 0) {
        box->wake.wait(lock, woken);
      } else if (!box->wake.wait_for(lock, kProbeLookEvery, woken)) {
        if (std::optional<std::string> found = LookAtOutputProbe(beside, ++looks)) {
          box->problem = *found;
          beside = 0;
        }
        continue;
      }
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
    lock.lock();
  }
  if (beside != 0) {
    ::kill(beside, SIGKILL);
    ::waitpid(beside, nullptr, 0);
  }
  box->finished = true;
  box->wake.notify_all();
}

class EspeakSpeech : public Speech {
 public:
  explicit EspeakSpeech(const SpeechSettings& settings)
      : quiet_(/*only_terminal=*/true),
        box_(std::make_shared<Mailbox>()),
        worker_(Work, box_, settings, StartOutputProbe(settings)) {}

  ~EspeakSpeech() override {
    bool finished;
    {
      std::unique_lock lock(box_->mutex);
      box_->quit = true;
      box_->wake.notify_all();
      finished = box_->wake.wait_for(lock, std::chrono::seconds(4), [&] { return box_->finished; });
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
  *problem = StartEngine(ENOUTPUT_MODE_SYNCHRONOUS, settings);
  if (!problem->empty()) return std::nullopt;
  SpeechAudio audio;
  audio.sample_rate = espeak_ng_GetSampleRate();
  espeak_SetSynthCallback(CollectSamples);
  const espeak_ERROR result = Synth(std::string(utf8_text), &audio);
  if (result != EE_OK) {
    *problem = "espeak-ng could not synthesise the text";
    return std::nullopt;
  }
  return audio;
}

bool SpeakAndWait(const SpeechSettings& settings, std::string_view utf8_text,
                  std::string* problem) {
  QuietStderr quiet(/*only_terminal=*/false);
  *problem = StartEngine(kPlayWhenSynthesised, settings);
  if (!problem->empty()) return false;
  const bool played = Synth(std::string(utf8_text), nullptr) == EE_OK;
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
