/*
 * Records one spoken utterance from PulseAudio and gives the reader only the part around the
 * speech. Start opens a stream, resets the state and launches a capture thread, which appends each
 * piece to a growing buffer and feeds it to the end-of-speech detector. ReadSome waits on a
 * condition variable and copies out what lies between its own mark and the ready mark. Buffer,
 * detector and marks share one mutex, while the blocking stream read runs outside it. Opening the
 * microphone only probes the source; the recording stream is opened anew by Start.
 */
#include "platform/microphone.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#ifdef VESKA_HAVE_PULSE
#include <pulse/error.h>
#include <pulse/simple.h>
#endif

namespace veska {
namespace {

#ifdef VESKA_HAVE_PULSE

constexpr std::size_t kPieceSamples = 160;  // 10 ms: how soon the end of speech can be seen
// 300 ms at 16 samples per ms, so 4800 samples. Speech beginning at sample 12000 is handed over
// from 7200, speech beginning at 3000 from 0.
constexpr std::int64_t kBeforeSpeechSamples = 300 * 16;

struct Source {
  std::string server;  // empty: the session's
  std::string device;  // empty: the server's default source
  EndOfSpeechLimits limits;
};

// A record stream on `source`; nullptr with `problem` set.
pa_simple* OpenStream(const Source& source, std::string* problem) {
  pa_sample_spec format{};
  format.format = PA_SAMPLE_S16LE;
  format.rate = 16000;
  format.channels = 1;
  // The server hands over 10 ms at a time instead of its default of about two seconds.
  pa_buffer_attr buffer{};
  // All bits set leaves a value to the server; tlength, prebuf and minreq concern playback only.
  buffer.maxlength = static_cast<std::uint32_t>(-1);
  buffer.tlength = static_cast<std::uint32_t>(-1);
  buffer.prebuf = static_cast<std::uint32_t>(-1);
  buffer.minreq = static_cast<std::uint32_t>(-1);
  // Counted in bytes: 160 samples of 2 bytes make 320.
  buffer.fragsize = kPieceSamples * sizeof(std::int16_t);
  int error = 0;
  pa_simple* stream =
      pa_simple_new(source.server.empty() ? nullptr : source.server.c_str(), "VESKA",
                    PA_STREAM_RECORD, source.device.empty() ? nullptr : source.device.c_str(),
                    "spoken answer", &format, nullptr, &buffer, &error);
  if (stream == nullptr) {
    *problem = "no microphone" + (source.device.empty() ? "" : " " + source.device) +
               " (PulseAudio: " + pa_strerror(error) + ")";
  }
  return stream;
}

class PulseMicrophone final : public Microphone {
 public:
  explicit PulseMicrophone(Source source) : source_(std::move(source)) {}
  ~PulseMicrophone() override { Stop(); }

  bool Start(std::string* problem) override {
    // An earlier capture thread must be joined first: assigning to a std::thread that is still
    // joinable terminates the program.
    Stop();
    pa_simple* stream = OpenStream(source_, problem);
    if (stream == nullptr) return false;
    {
      std::lock_guard lock(mutex_);
      stream_ = stream;
      samples_.clear();
      detector_ = EndOfSpeech(source_.limits);
      handed_over_ = -1;
      first_handed_over_ = -1;
      failure_.clear();
      // Set before the thread exists, so that a ReadSome right after Start waits instead of
      // reporting the end.
      capturing_ = true;
    }
    // Stop left this true; it must be cleared before the thread starts, or Capture would leave its
    // loop at once.
    stopping_ = false;
    capture_ = std::thread([this] { Capture(); });
    return true;
  }

  // Appends to `samples` without clearing it. kMore may come with nothing added, when the wait ran
  // out first. After Stop the stream is null, so the call fails as if never started.
  Read ReadSome(std::vector<std::int16_t>& samples, int wait_ms, std::string* problem) override {
    std::unique_lock lock(mutex_);
    if (stream_ == nullptr) {
      *problem = "the microphone was not started";
      return Read::kFailed;
    }
    // Until speech begins both marks are -1, so the wait lasts its full time unless speech starts
    // or capturing ends. A negative wait counts as zero.
    cv_.wait_for(lock, std::chrono::milliseconds(std::max(wait_ms, 0)),
                 [&] { return ReadyTo() > handed_over_ || !capturing_; });
    const std::int64_t ready = ReadyTo();
    if (ready > handed_over_ && handed_over_ >= 0) {
      samples.insert(samples.end(), samples_.begin() + handed_over_, samples_.begin() + ready);
      handed_over_ = ready;
    }
    // Checked after the copy, so samples captured before the failure still reach the caller along
    // with kFailed.
    if (!failure_.empty()) {
      *problem = failure_;
      return Read::kFailed;
    }
    if (capturing_ || ReadyTo() > handed_over_) return Read::kMore;
    switch (detector_.state()) {
      case EndOfSpeech::State::kNothingSaid:
        *problem = "nothing was said";
        break;
      case EndOfSpeech::State::kTooLong:
        *problem = "spoke for too long";
        break;
      default:
        problem->clear();
    }
    return Read::kEnded;
  }

  // The join comes before the lock because Capture takes the mutex for every piece, and holding it
  // here would deadlock. Samples and detector stay as they are, so Progress still describes the
  // last utterance. A repeated call finds nothing to join or free.
  void Stop() override {
    stopping_ = true;
    if (capture_.joinable()) capture_.join();
    std::lock_guard lock(mutex_);
    if (stream_ != nullptr) pa_simple_free(stream_);
    stream_ = nullptr;
    capturing_ = false;
  }

  int QuietMs() const override {
    std::lock_guard lock(mutex_);
    if (detector_.state() != EndOfSpeech::State::kSpeaking || handed_over_ < 0) return 0;
    // Measured from what the reader has received, not from what was captured: handed over to 24000
    // with speech ending at 20000 gives 4000 / 16 = 250 ms.
    const std::int64_t quiet = handed_over_ - detector_.speech_end();
    return quiet > 0 ? static_cast<int>(quiet / 16) : 0;
  }

  MicrophoneProgress Progress() const override {
    std::lock_guard lock(mutex_);
    MicrophoneProgress progress;
    progress.state = detector_.state();
    progress.captured = static_cast<std::int64_t>(samples_.size());
    progress.speech_begin = detector_.speech_begin();
    progress.speech_end = detector_.speech_end();
    progress.decided_at = detector_.decided_at();
    progress.first_handed_over = first_handed_over_;
    return progress;
  }

 private:
  // The capture thread: the stream is read here alone until the end of speech or Stop.
  void Capture() {
    std::int16_t piece[kPieceSamples];
    while (!stopping_) {
      int error = 0;
      // Blocks until a whole piece has come, hence without the mutex; otherwise ReadSome and
      // Progress would stall for that time.
      const bool read = pa_simple_read(stream_, piece, sizeof piece, &error) >= 0;
      std::lock_guard lock(mutex_);
      if (!read) {
        failure_ = std::string("the microphone failed (PulseAudio: ") + pa_strerror(error) + ")";
        capturing_ = false;
      } else {
        samples_.insert(samples_.end(), piece, piece + kPieceSamples);
        detector_.Feed(piece);
        // Happens once per utterance: here the mark leaves -1, and from then on only ReadSome
        // moves it until the next Start.
        if (detector_.speech_begin() >= 0 && handed_over_ < 0) {
          handed_over_ = std::max<std::int64_t>(0, detector_.speech_begin() - kBeforeSpeechSamples);
          first_handed_over_ = handed_over_;
        }
        if (EndOfSpeech::Final(detector_.state())) capturing_ = false;
      }
      cv_.notify_all();
      if (!capturing_) return;
    }
  }

  // Where the samples ReadSome may hand over end (mutex_ held).
  std::int64_t ReadyTo() const {
    if (handed_over_ < 0) return -1;
    // After the decision the hand-over ends at the detector's mark, not at the end of the buffer.
    if (EndOfSpeech::Final(detector_.state())) return detector_.decided_at();
    return static_cast<std::int64_t>(samples_.size());
  }

  const Source source_;
  std::thread capture_;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // Guarded by mutex_ (the stream is read by the capture thread without it, and freed
  // only after that thread has been joined).
  pa_simple* stream_ = nullptr;
  bool capturing_ = false;
  std::vector<std::int16_t> samples_;  // everything captured since Start
  EndOfSpeech detector_;
  std::int64_t handed_over_ = -1;  // the samples before this were handed over; -1: none yet
  std::int64_t first_handed_over_ = -1;
  std::string failure_;
};

#endif  // VESKA_HAVE_PULSE

}  // namespace

bool MicrophoneLibraryPresent() {
#ifdef VESKA_HAVE_PULSE
  return true;
#else
  return false;
#endif
}

std::unique_ptr<Microphone> OpenMicrophone(const settings::EnvLookup& env, std::string* problem) {
#ifdef VESKA_HAVE_PULSE
  Source source;
  if (const char* server = env("PULSE_SERVER"); server != nullptr) source.server = server;
  if (const char* device = env("VESKA_HEAR_DEVICE"); device != nullptr) source.device = device;
  if (const char* wait = env("VESKA_HEAR_SILENCE_MS"); wait != nullptr) {
    char* end = nullptr;
    const long ms = std::strtol(wait, &end, 10);
    // The whole text must be a number in range: "700" is taken, while "700ms", an empty value and
    // 5000 leave the default standing.
    if (end != wait && *end == '\0' && ms >= kShortestSilenceMs && ms <= kLongestSilenceMs) {
      source.limits.silence_ms = static_cast<int>(ms);
    }
  }
  // Opening a stream now reports a missing server or source early. Start can still fail later,
  // since it opens its own.
  pa_simple* probe = OpenStream(source, problem);
  if (probe == nullptr) return nullptr;
  pa_simple_free(probe);
  return std::make_unique<PulseMicrophone>(std::move(source));
#else
  (void)env;
  *problem = "built without microphone input (libpulse-dev)";
  return nullptr;
#endif
}

}  // namespace veska
