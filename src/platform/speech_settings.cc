#include <charconv>
#include <map>

#include "platform/speech.h"

namespace veska {
namespace {

std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The speech lines of veska.conf, by name; the last line of a name wins.
std::map<std::string, std::string> ConfValues(const std::string& working_directory) {
  std::map<std::string, std::string> values;
  for (const auto& [name, value] : settings::ReadSettingsLines(working_directory)) {
    if (name.starts_with("speech")) values[name] = Trim(value);
  }
  return values;
}

std::optional<SpeechMode> ParseMode(const std::string& value) {
  const std::string v = Lower(value);
  if (v == "on") return SpeechMode::kOn;
  if (v == "off") return SpeechMode::kOff;
  if (v == "auto") return SpeechMode::kAuto;
  return std::nullopt;
}

std::optional<int> ParseRate(const std::string& value) {
  int rate = 0;
  const char* end = value.data() + value.size();
  const auto [ptr, ec] = std::from_chars(value.data(), end, rate);
  if (ec != std::errc() || ptr != end || rate < kMinSpeechRate || rate > kMaxSpeechRate) {
    return std::nullopt;
  }
  return rate;
}

}  // namespace

SpeechSettings ReadSpeechSettings(const std::string& working_directory,
                                  const settings::EnvLookup& env) {
  std::map<std::string, std::string> values = ConfValues(working_directory);
  const std::pair<const char*, const char*> names[] = {{"VESKA_SPEECH", "speech"},
                                                       {"VESKA_SPEECH_VOICE", "speech_voice"},
                                                       {"VESKA_SPEECH_RATE", "speech_rate"}};
  for (const auto& [variable, key] : names) {
    if (const char* v = env(variable); v != nullptr && *v != '\0') values[key] = Trim(v);
  }
  SpeechSettings s;
  if (auto mode = ParseMode(values["speech"])) s.mode = *mode;
  if (!values["speech_voice"].empty()) s.voice = values["speech_voice"];
  if (auto rate = ParseRate(values["speech_rate"])) s.rate = *rate;
  return s;
}

}  // namespace veska
