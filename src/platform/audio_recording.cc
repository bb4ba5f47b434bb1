#include "platform/audio_recording.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "platform/wav_file.h"

namespace veska {
namespace {

class Recording : public AudioInput {
 public:
  explicit Recording(std::string path) : path_(std::move(path)) {}

  bool Start(std::string* problem) override {
    std::optional<std::vector<std::int16_t>> samples = ReadWavFile(path_, problem);
    if (!samples) return false;
    samples_ = std::move(*samples);
    next_ = 0;
    return true;
  }

  // The file does not make the caller wait: each call gives the samples of `wait_ms`
  // (at least a tenth of a second), as a microphone would have in that time.
  Read ReadSome(std::vector<std::int16_t>& samples, int wait_ms, std::string*) override {
    const std::size_t slice =
        static_cast<std::size_t>(std::max(wait_ms, 100)) * kHearingSampleRate / 1000;
    const std::size_t end = std::min(samples_.size(), next_ + slice);
    samples.insert(samples.end(), samples_.begin() + static_cast<std::ptrdiff_t>(next_),
                   samples_.begin() + static_cast<std::ptrdiff_t>(end));
    next_ = end;
    return next_ >= samples_.size() ? Read::kEnded : Read::kMore;
  }

  void Stop() override {
    samples_.clear();
    next_ = 0;
  }

 private:
  std::string path_;
  std::vector<std::int16_t> samples_;
  std::size_t next_ = 0;
};

}  // namespace

std::unique_ptr<AudioInput> OpenRecording(const std::string& path) {
  return std::make_unique<Recording>(path);
}

}  // namespace veska
