// The installation's settings: the working directory and the owner string of the data
// files. The owner string is the secret the data files are enciphered with; it is never
// shown, logged or written anywhere but the settings file.
//
// Working directory: $VESKA_HOME, else ${XDG_DATA_HOME:-$HOME/.local/share}/veska.
//
// Owner string: $VESKA_OWNER when set and not empty, else the settings file `veska.conf`
// in the working directory. Its format is one setting per line, `name=value`; lines
// that are empty or start with '#' are ignored, as are unknown names; a CR before the
// line end is dropped. The value runs from after the first '=' to the end of the line,
// spaces included. Only `owner` is known:
//
//     # VESKA settings
//     owner=Xy7kQ2mP9aZr
//
// The owner string always has 12 characters: longer values keep their first 12, shorter
// ones are padded with spaces (which the owner key ignores, so "abc" and "abc   " open
// the same files). The settings file is written with mode 0600.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock.h"
#include "platform/speech_settings.h"

namespace veska::settings {

inline constexpr std::size_t kOwnerLength = 12;
inline constexpr std::string_view kSettingsFileName = "veska.conf";

// Looks up an environment variable; nullptr when unset. The default reads the process
// environment; tests pass their own.
using EnvLookup = std::function<const char*(const char*)>;
EnvLookup ProcessEnvironment();

// The name=value lines of veska.conf in `working_directory`, in file order, without
// comments and lines that hold no '='; none when the file cannot be read.
std::vector<std::pair<std::string, std::string>> ReadSettingsLines(
    const std::string& working_directory);

// The working directory; empty when neither VESKA_HOME, XDG_DATA_HOME nor HOME is set.
std::string WorkingDirectory(const EnvLookup& env);

// Cuts or pads a value to the 12-character owner string.
std::string NormalizeOwner(std::string_view value);

// The owner string from the environment or the settings file of `working_directory`.
// nullopt when neither supplies one (a missing file, no owner line, or an empty value);
// `problem` then says which, without ever quoting a value.
std::optional<std::string> ReadOwner(const std::string& working_directory, const EnvLookup& env,
                                     std::string* problem);

// The local time the clock starts at: $VESKA_NOW, an ISO-8601 local time such as
// "2027-01-03T09:00" (or "2027-01-03", midnight), for trying the review schedule on a
// later date. nullopt when unset or empty; also nullopt with `problem` set when the value
// cannot be read.
std::optional<LocalDateTime> StartTime(const EnvLookup& env, std::string* problem);

// The review schedule's settings and the speech's (platform/speech.h), each from the first
// of: its environment variable, the learner's own (kept in the review database, changed
// with F9 in the review or by veska-data review), its veska.conf line, the default:
//   VESKA_REVIEWS_PER_DAY / reviews_per_day=       the day's goal in answers, 0..99999 (80)
//   VESKA_NEW_CARDS_PER_DAY / new_cards_per_day=   new cards a day at most, 0..9999, or auto:
//                                                  the review plans the pace alone (20)
//   VESKA_REPEAT_FAILED / repeat_failed=           on: a card graded 1 comes back in the
//                                                  sitting (off)
//   VESKA_SPEECH / speech=                         on, off or auto (auto)
//   VESKA_SPEECH_VOICE / speech_voice=             an espeak-ng voice (en-gb)
//   VESKA_SPEECH_RATE / speech_rate=               words a minute, 80..450 (175)
// and, not the learner's to set:
//   VESKA_REVIEW_GAIN_FLOOR / review_gain_floor=   the least gain worth a review, 0..30 (0.25)
//   VESKA_DESIRED_RETENTION / desired_retention=   recall aimed at, 0.5..0.99 (0.9)
// Values are trimmed of spaces and tabs; an empty one counts as not given. A value that
// is not one of its setting's is refused: the next source down gives the setting.
struct ReviewSettings {
  std::optional<int> new_cards_per_day = 20;  // nullopt: auto
  int reviews_per_day = 80;
  bool repeat_failed = false;
  double gain_floor = 0.25;
  double desired_retention = 0.9;
};

// One setting: its veska.conf name (also the review database's and the protocol's), its
// environment variable and its values in words, in English and in Russian ("от 80 до 450").
struct SettingInfo {
  std::string_view name;
  std::string_view variable;
  std::string_view range;
  std::string_view range_ru;
  bool learners = true;  // a learner may set it for itself
};
// Every setting above, in that order.
std::span<const SettingInfo> ReviewSettingInfos();
// nullptr for a name that is not one of them.
const SettingInfo* FindSetting(std::string_view name);

enum class SettingSource { kDefault, kFile, kLearner, kEnvironment };
// "default", "veska.conf", "learner", "environment".
std::string_view SourceName(SettingSource source);

// A value refused: where it came from and as it was given.
struct RefusedSetting {
  const SettingInfo* setting = nullptr;
  SettingSource source = SettingSource::kDefault;
  std::string value;
};
// "speech_rate=1000 (VESKA_SPEECH_RATE) is refused: a number from 80 to 450".
std::string RefusalText(const RefusedSetting& refused);

// The settings in force, with where each comes from.
struct EffectiveSettings {
  ReviewSettings review;
  SpeechSettings speech;
  std::map<std::string, SettingSource, std::less<>> sources;  // every setting, by name
  std::vector<RefusedSetting> refused;

  SettingSource SourceOf(std::string_view name) const;
  // The setting's value as veska.conf would write it: "20", "auto", "on", "en-gb".
  std::string Text(std::string_view name) const;
};

// `text` as a value of `setting`, normalised ("ON" is "on", " 50" is "50"); nullopt when
// it is not one of its values.
std::optional<std::string> CheckSetting(const SettingInfo& setting, std::string_view text);

// The settings of the environment over veska.conf in `working_directory` over the defaults.
EffectiveSettings ReadStartSettings(const std::string& working_directory, const EnvLookup& env);
// `start` with a learner's own values (by name, as the review database keeps them) laid
// over it, except where the environment gives the setting. Unknown names are passed over.
EffectiveSettings WithLearnerValues(const EffectiveSettings& start,
                                    const std::map<std::string, std::string>& values);

// The review's part of ReadStartSettings; `problem` names the values refused.
ReviewSettings ReadReviewSettings(const std::string& working_directory, const EnvLookup& env,
                                  std::string* problem);

// A fresh random owner string of 12 letters and digits from /dev/urandom. Throws
// std::runtime_error when no random bytes can be read.
std::string RandomOwner();

// A fresh id for a learner seat's device in the class database: 16 hexadecimal digits
// from /dev/urandom; nullopt when no random bytes can be read.
std::optional<std::string> RandomDeviceId();

// Writes `text` to `path` readable by its owner only (mode 0600), replacing the file
// atomically; false with `problem` set when it cannot.
bool WritePrivateFile(const std::string& path, const std::string& text, std::string* problem);

// Writes the settings file of `working_directory` holding `owner`, mode 0600, replacing
// an older one atomically. Returns false with `problem` set on failure.
bool WriteSettingsFile(const std::string& working_directory, std::string_view owner,
                       std::string* problem);

// The owner string, creating the settings file with a random one when neither the
// environment nor the file gives one. nullopt (with `problem`) when that fails too.
std::optional<std::string> EnsureOwner(const std::string& working_directory, const EnvLookup& env,
                                       std::string* problem);

}  // namespace veska::settings
