#include "platform/settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace veska::settings {
namespace {

std::string SettingsPath(const std::string& working_directory) {
  if (working_directory.empty()) return std::string(kSettingsFileName);
  std::string path = working_directory;
  if (path.back() != '/') path += '/';
  return path + std::string(kSettingsFileName);
}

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

// Reads `text` as a number within [low, high] into `value`; false leaves it.
template <typename Number>
bool ReadSetting(const std::string& text, Number low, Number high, Number& value) {
  std::size_t used = 0;
  try {
    Number read;
    if constexpr (std::is_integral_v<Number>) {
      read = static_cast<Number>(std::stol(text, &used));
    } else {
      read = static_cast<Number>(std::stod(text, &used));
    }
    if (used != text.size() || read < low || read > high) return false;
    value = read;
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

EnvLookup ProcessEnvironment() {
  return [](const char* name) -> const char* { return std::getenv(name); };
}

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

std::string NormalizeOwner(std::string_view value) {
  std::string owner(value.substr(0, std::min(value.size(), kOwnerLength)));
  owner.resize(kOwnerLength, ' ');
  return owner;
}

std::vector<std::pair<std::string, std::string>> ReadSettingsLines(
    const std::string& working_directory) {
  std::vector<std::pair<std::string, std::string>> lines;
  std::ifstream in(SettingsPath(working_directory));
  for (std::string line; in && std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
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
    owner = line.substr(eq + 1);
  }
  if (!owner || owner->find_first_not_of(' ') == std::string::npos) {
    *problem = "no owner string: " + path + " has no non-empty owner= line";
    return std::nullopt;
  }
  return NormalizeOwner(*owner);
}

std::optional<LocalDateTime> StartTime(const EnvLookup& env, std::string* problem) {
  const char* value = env("VESKA_NOW");
  if (value == nullptr || *value == '\0') return std::nullopt;
  auto start = ParseLocalDateTime(value);
  if (!start) *problem = "VESKA_NOW is not a local time like 2027-01-03T09:00";
  return start;
}

ReviewSettings ReadReviewSettings(const std::string& working_directory, const EnvLookup& env,
                                  std::string* problem) {
  ReviewSettings result;
  std::map<std::string, std::string> values;
  for (auto& [name, value] : ReadSettingsLines(working_directory)) values[name] = value;
  const std::pair<const char*, const char*> names[] = {
      {"new_cards_per_day", "VESKA_NEW_CARDS_PER_DAY"},
      {"reviews_per_day", "VESKA_REVIEWS_PER_DAY"},
      {"repeat_failed", "VESKA_REPEAT_FAILED"},
      {"review_gain_floor", "VESKA_REVIEW_GAIN_FLOOR"},
      {"desired_retention", "VESKA_DESIRED_RETENTION"}};
  for (const auto& [file_name, env_name] : names) {
    if (const char* v = env(env_name); v != nullptr && *v != '\0') values[file_name] = v;
  }
  auto complain = [&](const std::string& what) {
    if (!problem->empty()) *problem += "; ";
    *problem += what;
  };
  auto take = [&](const char* name, auto low, auto high, const char* range, auto& value) {
    auto it = values.find(name);
    if (it == values.end() || ReadSetting(it->second, low, high, value)) return;
    complain(std::string(name) + " is not a number from " + range);
  };
  if (auto it = values.find("new_cards_per_day"); it != values.end()) {
    int cap = 0;
    if (ReadSetting(it->second, 0, 9999, cap)) {
      result.new_cards_per_day = cap;
    } else {
      complain("new_cards_per_day is not a number from 0 to 9999");
    }
  }
  take("reviews_per_day", 0, 99999, "0 to 99999", result.reviews_per_day);
  take("review_gain_floor", 0.0, 30.0, "0 to 30", result.gain_floor);
  take("desired_retention", 0.5, 0.99, "0.5 to 0.99", result.desired_retention);
  if (auto it = values.find("repeat_failed"); it != values.end()) {
    if (it->second == "on") {
      result.repeat_failed = true;
    } else if (it->second != "off") {
      complain("repeat_failed is not on or off");
    }
  }
  return result;
}

std::string RandomOwner() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  constexpr unsigned kAlphabetSize = sizeof kAlphabet - 1;  // 62
  std::ifstream random("/dev/urandom", std::ios::binary);
  std::string owner;
  while (owner.size() < kOwnerLength) {
    char byte;
    if (!random.get(byte)) throw std::runtime_error("/dev/urandom cannot be read");
    auto value = static_cast<unsigned char>(byte);
    // 248 = 4 * 62: bytes above it are dropped so that every character is equally likely.
    if (value < 4 * kAlphabetSize) owner += kAlphabet[value % kAlphabetSize];
  }
  return owner;
}

bool WritePrivateFile(const std::string& path, const std::string& text, std::string* problem) {
  const std::string temp = path + ".new";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    *problem = temp + ": " + std::strerror(errno);
    return false;
  }
  // An existing file keeps its mode under O_CREAT; a secret must not stay readable.
  bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
  int saved = errno;
  ::close(fd);
  if (ok && ::rename(temp.c_str(), path.c_str()) == 0) return true;
  if (ok) saved = errno;
  ::unlink(temp.c_str());
  *problem = path + ": " + std::strerror(saved);
  return false;
}

bool WriteSettingsFile(const std::string& working_directory, std::string_view owner,
                       std::string* problem) {
  return WritePrivateFile(SettingsPath(working_directory),
                          "# VESKA settings\nowner=" + std::string(owner) + "\n", problem);
}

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
  problem->clear();
  return NormalizeOwner(fresh);
}

}  // namespace veska::settings
