// The settings of the speech (platform/speech.h): on, off or auto, the espeak-ng voice and
// the rate. Plain values, so that the settings module reads them beside the review's.
#pragma once

#include <string>
#include <string_view>

namespace veska {

enum class SpeechMode { kOff, kOn, kAuto };

inline constexpr int kDefaultSpeechRate = 175;
inline constexpr int kMinSpeechRate = 80;
inline constexpr int kMaxSpeechRate = 450;
inline constexpr std::string_view kDefaultSpeechVoice = "en-gb";

struct SpeechSettings {
  SpeechMode mode = SpeechMode::kAuto;
  std::string voice{kDefaultSpeechVoice};
  int rate = kDefaultSpeechRate;  // words per minute
  bool operator==(const SpeechSettings&) const = default;
};

}  // namespace veska
