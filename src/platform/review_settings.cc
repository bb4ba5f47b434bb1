/*
 * Builds the review settings by reading veska.conf into a map, then taking each value from the
 * environment or else from that map. Text that Parse rejects leaves the member's default in place.
 * A non-empty variable hides the file line even when its own value is then rejected: "abc" in the
 * environment gives the default, not the file's number.
 */
#include "platform/review_settings.h"

#include <charconv>
#include <fstream>
#include <map>
#include <optional>
#include <string_view>

namespace veska {
namespace {

std::string_view Trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The name=value lines of veska.conf, the last line of a name winning.
std::map<std::string, std::string> ConfLines(const std::string& working_directory) {
  std::map<std::string, std::string> lines;
  std::ifstream in(working_directory + "/" + std::string(settings::kSettingsFileName));
  for (std::string line; in && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    lines[std::string(Trim(std::string_view(line).substr(0, eq)))] =
        std::string(Trim(std::string_view(line).substr(eq + 1)));
  }
  return lines;
}

// T follows from the bounds: 0 and 9999 read a whole number, so "20.5" stops at the dot and is
// rejected, while 0.70 and 0.99 read a decimal.
template <typename T>
std::optional<T> Parse(std::string_view text, T low, T high) {
  T value{};
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value);
  // from_chars accepts a valid beginning, so ptr != end is needed to turn away trailing text as in
  // "20x".
  if (text.empty() || error != std::errc() || ptr != end || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

ReviewSettings ReadReviewSettings(const std::string& working_directory,
                                  const settings::EnvLookup& env) {
  const std::map<std::string, std::string> conf = ConfLines(working_directory);
  auto raw = [&](const char* variable, const char* name) -> std::string {
    if (const char* v = env(variable); v != nullptr && *v != '\0') return std::string(Trim(v));
    const auto it = conf.find(name);
    return it == conf.end() ? std::string() : it->second;
  };
  ReviewSettings s;
  s.new_per_day =
      Parse(raw("VESKA_REVIEW_NEW_PER_DAY", "review_new_per_day"), 0, 9999).value_or(s.new_per_day);
  s.reviews_per_day =
      Parse(raw("VESKA_REVIEW_PER_DAY", "review_per_day"), 0, 99999).value_or(s.reviews_per_day);
  s.retention =
      Parse(raw("VESKA_REVIEW_RETENTION", "review_retention"), 0.70, 0.99).value_or(s.retention);
  return s;
}

}  // namespace veska
