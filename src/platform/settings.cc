/*
 * Resolves settings from the environment, veska.conf and a learner's values, and creates the
 * private file that holds the owner string. Setting text goes through Apply, which checks it
 * against one setting's rules before storing it. ReadStartSettings builds the base from file and
 * environment, and WithLearnerValues lays a learner's values over a copy of that base. Both record
 * where a value came from and which ones were refused, and RefusalText puts a refusal into words.
 * EnsureOwner joins the owner functions: it reads the string, or else generates one and writes it.
 */
#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

namespace veska::settings {
namespace {

// An empty directory gives the bare file name, which the system resolves against the process's
// current directory.
std::string SettingsPath(const std::string& working_directory) {
  if (working_directory.empty()) return std::string(kSettingsFileName);
  std::string path = working_directory;
  if (path.back() != '/') path += '/';
  return path + std::string(kSettingsFileName);
}

// write may take only part of the text, so the loop goes on from done until nothing is left. An
// interrupted call is repeated; another error returns false with errno still set for
// WritePrivateFile to report.
bool WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The names here are matched as strings in Apply and EffectiveSettings::Text, so a new row needs a
// branch in both: without one in Apply, each value given for it is refused. ReadStartSettings
// visits the rows in this order, which is also the order of its refusals.
constexpr SettingInfo kSettingInfos[] = {
    {"reviews_per_day", "VESKA_REVIEWS_PER_DAY", "a number from 0 to 99999", "от 0 до 99999"},
    {"new_cards_per_day", "VESKA_NEW_CARDS_PER_DAY", "a number from 0 to 9999 or auto",
     "от 0 до 9999 или auto"},
    {"repeat_failed", "VESKA_REPEAT_FAILED", "on or off", "on или off"},
    {"speech", "VESKA_SPEECH", "on, off or auto", "on, off или auto"},
    {"speech_voice", "VESKA_SPEECH_VOICE", "an espeak-ng voice such as en-gb",
     "голос espeak-ng, например en-gb"},
    {"speech_rate", "VESKA_SPEECH_RATE", "a number from 80 to 450", "от 80 до 450"},
    {"review_gain_floor", "VESKA_REVIEW_GAIN_FLOOR", "a number from 0 to 30", "от 0 до 30", false},
    {"desired_retention", "VESKA_DESIRED_RETENTION", "a number from 0.5 to 0.99", "от 0.5 до 0.99",
     false},
};

// Text of blanks alone becomes "", which ReadStartSettings takes as not set.
std::string Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Folds ASCII letters only, whatever the locale; other bytes pass unchanged.
std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// `text` as a whole number (or decimal) within [low, high].
template <typename Number>
std::optional<Number> ReadNumber(std::string_view text, Number low, Number high) {
  Number read{};
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, read);
  // The range test is a negated "inside" test so that NaN, which from_chars reads from "nan" and
  // which fails both comparisons, is refused. Empty text comes back as an error from from_chars,
  // and ptr != end refuses leftovers as in "80x".
  if (ec != std::errc() || ptr != end || !(read >= low && read <= high)) return std::nullopt;
  return read;
}

std::optional<SpeechMode> ReadMode(std::string_view text) {
  if (text == "on") return SpeechMode::kOn;
  if (text == "off") return SpeechMode::kOff;
  if (text == "auto") return SpeechMode::kAuto;
  return std::nullopt;
}

// A voice name of espeak-ng ("en-gb", "en-us+f3", "mb/mb-en1"): no spaces, no controls.
bool IsVoiceName(std::string_view text) {
  if (text.empty() || text.size() > 40) return false;
  // Bytes from 128 up are refused whichever sign char has: as negative values they fail c > ' ',
  // as positive ones c < 127.
  return std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 127; });
}

// Sets `setting` from `text` (trimmed); false, changing nothing, when it is not a value of it.
bool Apply(const SettingInfo& setting, const std::string& text, ReviewSettings& review,
           SpeechSettings& speech) {
  const std::string_view name = setting.name;
  // Keywords are compared in lower case, so "ON" and "Auto" are accepted; a voice name is stored
  // from text, with its case kept.
  const std::string word = Lower(text);
  if (name == "reviews_per_day") {
    const auto goal = ReadNumber(text, 0, 99999);
    if (goal) review.reviews_per_day = *goal;
    return goal.has_value();
  }
  if (name == "new_cards_per_day") {
    if (word == "auto") {
      // An empty optional stands for auto. The reset matters when values are layered: a learner's
      // "auto" has to clear a number already taken from the file.
      review.new_cards_per_day.reset();
      return true;
    }
    const auto cap = ReadNumber(text, 0, 9999);
    if (cap) review.new_cards_per_day = *cap;
    return cap.has_value();
  }
  if (name == "repeat_failed") {
    if (word != "on" && word != "off") return false;
    review.repeat_failed = word == "on";
    return true;
  }
  if (name == "speech") {
    const auto mode = ReadMode(word);
    if (mode) speech.mode = *mode;
    return mode.has_value();
  }
  if (name == "speech_voice") {
    if (!IsVoiceName(text)) return false;
    speech.voice = text;
    return true;
  }
  if (name == "speech_rate") {
    const auto rate = ReadNumber(text, kMinSpeechRate, kMaxSpeechRate);
    if (rate) speech.rate = *rate;
    return rate.has_value();
  }
  if (name == "review_gain_floor") {
    const auto floor = ReadNumber(text, 0.0, 30.0);
    if (floor) review.gain_floor = *floor;
    return floor.has_value();
  }
  if (name == "desired_retention") {
    const auto retention = ReadNumber(text, 0.5, 0.99);
    if (retention) review.desired_retention = *retention;
    return retention.has_value();
  }
  return false;
}

// %g keeps up to six significant digits and drops trailing zeros: 0.9 gives "0.9" and 30.0 gives
// "30".
std::string Figure(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string_view ModeText(SpeechMode mode) {
  switch (mode) {
    case SpeechMode::kOn:
      return "on";
    case SpeechMode::kOff:
      return "off";
    case SpeechMode::kAuto:
      break;
  }
  return "auto";
}

}  // namespace

// The lookup hands out getenv's own pointer, not a copy, so the text must be used or copied before
// the environment is changed.
EnvLookup ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

// The first non-empty variable wins. VESKA_HOME is the directory itself, while the other two are
// bases to which a subdirectory is added. With none set the result is empty, and SettingsPath then
// yields the bare file name.
std::string WorkingDirectory(const EnvLookup& env) {
  auto value = [&](const char* name) -> std::string {
    const char* v = env(name);
    return v != nullptr ? std::string(v) : std::string();
  };
  if (std::string home = value("VESKA_HOME"); !home.empty()) return home;
  if (std::string data = value("XDG_DATA_HOME"); !data.empty()) return data + "/veska";
  if (std::string home = value("HOME"); !home.empty()) return home + "/.local/share/veska";
  return {};
}

// Brings the owner to exactly kOwnerLength bytes: longer text is cut, shorter text is padded with
// blanks on the right.
std::string NormalizeOwner(std::string_view value) {
  std::string owner(value.substr(0, std::min(value.size(), kOwnerLength)));
  owner.resize(kOwnerLength, ' ');
  return owner;
}

// Keeps file order and duplicate names, leaving it to the caller to choose between them. Nothing
// is trimmed here, so "speech =on" yields a name ending in a blank, which matches no setting. An
// unreadable file gives an empty list.
std::vector<std::pair<std::string, std::string>> ReadSettingsLines(
    const std::string& working_directory) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(SettingsPath(working_directory));
  for (std::string line; in && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    // The first '=' splits the line, so a value may itself contain more of them.
    if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
  }
  return lines;
}

std::optional<std::string> ReadOwner(const std::string& working_directory, const EnvLookup& env,
                                     std::string* problem) {
  if (const char* v = env("VESKA_OWNER"); v != nullptr && *v != '\0') return NormalizeOwner(v);
  const std::string path = SettingsPath(working_directory);
  std::ifstream in(path);
  if (!in) {
    *problem = "no owner string: VESKA_OWNER is not set and " + path + " cannot be read";
    return std::nullopt;
  }
  std::optional<std::string> owner;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    auto eq = line.find('=');
    if (eq == std::string::npos || line.substr(0, eq) != "owner") continue;
    // The loop goes on after a match, so the last owner= line counts, even when it is empty and an
    // earlier one was not.
    owner = line.substr(eq + 1);
  }
  // An owner made only of blanks counts as missing, as does an empty one; npos covers both.
  if (!owner || owner->find_first_not_of(' ') == std::string::npos) {
    *problem = "no owner string: " + path + " has no non-empty owner= line";
    return std::nullopt;
  }
  return NormalizeOwner(*owner);
}

// nullopt has two meanings: VESKA_NOW is unset or empty, with problem left untouched, or its value
// was rejected, with problem filled in. A caller that must tell them apart has to pass an empty
// problem and look at it afterwards.
std::optional<LocalDateTime> StartTime(const EnvLookup& env, std::string* problem) {
  const char* value = env("VESKA_NOW");
  if (value == nullptr || *value == '\0') return std::nullopt;
  auto start = ParseLocalDateTime(value);
  if (!start) {
    *problem = "VESKA_NOW is not a local time like 2027-01-03T09:00";
  } else if (!InSetTimeRange(*start)) {
    *problem = std::string("VESKA_NOW ") + value + " is outside " + kSetTimeRange;
    return std::nullopt;
  }
  return start;
}

std::span<const SettingInfo> ReviewSettingInfos() { return kSettingInfos; }

// The pointer leads into the static table, so it stays valid for the whole run and RefusedSetting
// can hold it through copies. An unknown name gives nullptr.
const SettingInfo* FindSetting(std::string_view name) {
  for (const SettingInfo& setting : kSettingInfos) {
    if (setting.name == name) return &setting;
  }
  return nullptr;
}

std::string_view SourceName(SettingSource source) {
  switch (source) {
    case SettingSource::kFile:
      return "veska.conf";
    case SettingSource::kLearner:
      return "learner";
    case SettingSource::kEnvironment:
      return "environment";
    case SettingSource::kDefault:
      break;
  }
  return "default";
}

// Names the setting as the user wrote it. For -1 reviews the environment gives
// "VESKA_REVIEWS_PER_DAY=-1 is refused: a number from 0 to 99999", while the file gives
// "reviews_per_day=-1 in veska.conf is refused: ...". refused.setting must not be null.
std::string RefusalText(const RefusedSetting& refused) {
  const SettingInfo& setting = *refused.setting;
  std::string given = std::string(setting.name) + "=" + refused.value;
  switch (refused.source) {
    case SettingSource::kEnvironment:
      given = std::string(setting.variable) + "=" + refused.value;
      break;
    case SettingSource::kFile:
      given += " in veska.conf";
      break;
    case SettingSource::kLearner:
      given = "the learner's " + given;
      break;
    case SettingSource::kDefault:
      break;
  }
  return given + " is refused: " + std::string(setting.range);
}

// A name without an entry, including an unknown one, reports the default.
SettingSource EffectiveSettings::SourceOf(std::string_view name) const {
  const auto it = sources.find(name);
  return it == sources.end() ? SettingSource::kDefault : it->second;
}

// Writes values in the words Apply reads, which lets CheckSetting return them as the normal form.
// An unknown name gives an empty string.
std::string EffectiveSettings::Text(std::string_view name) const {
  if (name == "reviews_per_day") return std::to_string(review.reviews_per_day);
  if (name == "new_cards_per_day") {
    return review.new_cards_per_day ? std::to_string(*review.new_cards_per_day) : "auto";
  }
  if (name == "repeat_failed") return review.repeat_failed ? "on" : "off";
  if (name == "speech") return std::string(ModeText(speech.mode));
  if (name == "speech_voice") return speech.voice;
  if (name == "speech_rate") return std::to_string(speech.rate);
  if (name == "review_gain_floor") return Figure(review.gain_floor);
  if (name == "desired_retention") return Figure(review.desired_retention);
  return "";
}

// Tries the value on a scratch object, so no live setting changes, and returns it in normal form:
// " ON " for repeat_failed becomes "on", and "007" for reviews_per_day becomes "7".
std::optional<std::string> CheckSetting(const SettingInfo& setting, std::string_view text) {
  EffectiveSettings scratch;
  if (!Apply(setting, Trim(text), scratch.review, scratch.speech)) return std::nullopt;
  return scratch.Text(setting.name);
}

EffectiveSettings ReadStartSettings(const std::string& working_directory, const EnvLookup& env) {
  std::map<std::string, std::string> file;  // the last line of a name wins
  for (auto& [name, value] : ReadSettingsLines(working_directory)) file[name] = value;
  EffectiveSettings result;
  for (const SettingInfo& setting : kSettingInfos) {
    result.sources[std::string(setting.name)] = SettingSource::kDefault;
    // Returns false both for a blank value and for a refused one, so the file still gets its turn
    // after a bad variable. With "abc" in the environment and 50 in the file for reviews_per_day,
    // "abc" is listed as refused and 50 applies with the file as its source.
    auto take = [&](SettingSource source, std::string_view given) {
      const std::string value = Trim(given);
      if (value.empty()) return false;
      if (Apply(setting, value, result.review, result.speech)) {
        result.sources[std::string(setting.name)] = source;
        return true;
      }
      result.refused.push_back({&setting, source, value});
      return false;
    };
    const char* variable = env(std::string(setting.variable).c_str());
    if (variable != nullptr && take(SettingSource::kEnvironment, variable)) continue;
    if (auto it = file.find(std::string(setting.name)); it != file.end()) {
      take(SettingSource::kFile, it->second);
    }
  }
  return result;
}

// Learner values override the file and the defaults but not the environment, and start itself is
// left unchanged. Unknown names and settings not open to learners are skipped without a refusal. A
// refused value leaves the earlier value and its source standing. Unlike in ReadStartSettings, a
// blank value is not skipped: Apply gets "" and refuses it.
EffectiveSettings WithLearnerValues(const EffectiveSettings& start,
                                    const std::map<std::string, std::string>& values) {
  EffectiveSettings result = start;
  for (const auto& [name, given] : values) {
    const SettingInfo* setting = FindSetting(name);
    if (setting == nullptr || !setting->learners) continue;
    if (result.SourceOf(name) == SettingSource::kEnvironment) continue;
    const std::string value = Trim(given);
    if (Apply(*setting, value, result.review, result.speech)) {
      result.sources[name] = SettingSource::kLearner;
    } else {
      result.refused.push_back({setting, SettingSource::kLearner, value});
    }
  }
  return result;
}

// Appends to problem, separated by "; ", so text already there is kept. The refusals cover the
// speech settings too, although only the review part is returned.
ReviewSettings ReadReviewSettings(const std::string& working_directory, const EnvLookup& env,
                                  std::string* problem) {
  const EffectiveSettings settings = ReadStartSettings(working_directory, env);
  for (const RefusedSetting& refused : settings.refused) {
    if (!problem->empty()) *problem += "; ";
    *problem += RefusalText(refused);
  }
  return settings.review;
}

std::string RandomOwner() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // sizeof counts the terminating zero, hence the minus 1.
  constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;  // 62
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string owner;
  // A dropped byte adds nothing and the loop draws another, so the number of bytes read varies.
  // Byte 65 gives index 3, 'D'; 247 gives index 61, '9'; 248 and up are drawn again.
  while (owner.size() < kOwnerLength) {
    char byte;
    if (!random.get(byte)) throw std::runtime_error("/dev/urandom cannot be read");
    auto value = static_cast<unsigned char>(byte);
    // 248 = 4 * 62: bytes above it are dropped so that every character is equally likely.
    if (value < 4 * kAlphabetSize) owner += kAlphabet[value % kAlphabetSize];
  }
  return owner;
}

// Turns eight random bytes into sixteen hex digits, high half first: byte 167 gives "a7". If the
// device cannot be opened the loop does not run, and the length check returns nullopt.
std::optional<std::string> RandomDeviceId() {
  std::ifstream random("/dev/urandom", std::ios::binary);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 8 && random; ++i) {
    const int byte = random.get();
    if (byte < 0) return std::nullopt;
    id += kHex[byte >> 4];
    id += kHex[byte & 15];
  }
  if (id.size() != 16) return std::nullopt;
  return id;
}

// Writes the text beside the target under a temporary name and renames it into place, so a reader
// finds the old file or the complete new one, and a failure leaves the old one as it was. The
// shared directory matters, because rename cannot cross file systems.
bool WritePrivateFile(const std::string& path, const std::string& text, std::string* problem) {
  const std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *problem = temp + ": " + std::strerror(errno);
    return false;
  }
  // An existing file keeps its mode under O_CREAT; a secret must not stay readable.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  // Saved before close and unlink, either of which may overwrite errno and hide the real cause.
  int saved = errno;
  ::close(fd);
  // The rename comes after fsync has succeeded, so the final name is not given to data that has
  // yet to reach the disk.
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  ::unlink(temp.c_str());
  *problem = path + ": " + std::strerror(saved);
  return false;
}

// Writes a whole new file rather than editing the old one: lines already in veska.conf are not
// carried over.
bool WriteSettingsFile(const std::string& working_directory, std::string_view owner,
                       std::string* problem) {
  return WritePrivateFile(SettingsPath(working_directory),
                          "# VESKA settings\nowner=" + std::string(owner) + "\n", problem);
}

// The new owner is returned only once it is in the file, so a later start reads the same string
// instead of drawing another.
std::optional<std::string> EnsureOwner(const std::string& working_directory, const EnvLookup& env,
                                       std::string* problem) {
  if (auto owner = ReadOwner(working_directory, env, problem)) return owner;
  std::string fresh;
  try {
    fresh = RandomOwner();
  } catch (const std::runtime_error& e) {
    *problem = e.what();
    return std::nullopt;
  }
  if (!WriteSettingsFile(working_directory, fresh, problem)) return std::nullopt;
  // ReadOwner left its message in problem; with an owner now written, a caller must not take it
  // for a failure.
  problem->clear();
  return NormalizeOwner(fresh);
}

}  // namespace veska::settings
