#include "learning/trial_history.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "learning/review_history.h"

namespace veska::learning {
namespace {

// A step copies this many pages (128 KiB of 4 KiB pages) and lets go of the source.
constexpr int kPagesPerStep = 32;
constexpr int kBusyRetries = 200;  // of 10 ms, while another program writes the source
constexpr const char* kJournals[] = {"-journal", "-wal", "-shm"};
constexpr const char* kTempSuffix = ".tmp";

struct Connection {
  sqlite3* db = nullptr;
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { sqlite3_close(db); }
};

[[noreturn]] void Fail(const std::string& path, const std::string& what) {
  throw HistoryError(path + ": " + what);
}

bool Exists(const std::string& path) {
  struct stat status;
  return ::lstat(path.c_str(), &status) == 0;
}

void RemoveWithJournals(const std::string& path) {
  ::unlink(path.c_str());
  for (const char* journal : kJournals) ::unlink((path + journal).c_str());
}

// The journals of a trial that is not there belong to no database; left in place they
// would be played into the new copy.
void RemoveJournals(const std::string& path) {
  for (const char* journal : kJournals) ::unlink((path + journal).c_str());
}

bool IsDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// How many of the two review tables the open database holds; sets `damage` (and returns
// 0) when the file is not a sound database. Other errors throw.
int ReviewTables(sqlite3* db, const std::string& path, std::string* damage) {
  auto fail = [&](int rc) -> int {
    if (!IsDamage(rc) || damage == nullptr) Fail(path, sqlite3_errmsg(db));
    *damage = sqlite3_errmsg(db);
    return 0;
  };
  sqlite3_stmt* statement = nullptr;
  if (damage != nullptr) {
    int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check(1)", -1, &statement, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW) {
      sqlite3_finalize(statement);
      return fail(rc);
    }
    const auto* verdict = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    const std::string result = verdict ? verdict : "";
    sqlite3_finalize(statement);
    if (result != "ok") {
      *damage = result;
      return 0;
    }
  }
  int rc = sqlite3_prepare_v2(db,
                              "SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN "
                              "('review_log', 'card_state')",
                              -1, &statement, nullptr);
  if (rc == SQLITE_OK) rc = sqlite3_step(statement);
  const int tables = rc == SQLITE_ROW ? sqlite3_column_int(statement, 0) : 0;
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW) return fail(rc);
  return tables;
}

// Why the trial at `trial` cannot be used; "" when it can. It is opened for writing, so
// that a journal left by a killed writer is rolled back before it is looked at.
std::string TrialDamage(const std::string& trial, const std::string& real) {
  Connection connection;
  if (sqlite3_open_v2(trial.c_str(), &connection.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Fail(trial, connection.db ? sqlite3_errmsg(connection.db) : "cannot be opened");
  }
  sqlite3_busy_timeout(connection.db, 2000);
  std::string damage;
  const int tables = ReviewTables(connection.db, trial, &damage);
  if (!damage.empty() || tables == 2 || !Exists(real)) return damage;
  Connection source;
  if (sqlite3_open_v2(real.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Fail(real, source.db ? sqlite3_errmsg(source.db) : "cannot be opened");
  }
  sqlite3_busy_timeout(source.db, 2000);
  return ReviewTables(source.db, real, nullptr) == 2 ? "holds no review history" : "";
}

std::string TempPath(const std::string& trial, long pid) {
  return trial + "." + std::to_string(pid) + kTempSuffix;
}

// Removes the temporary copies (and their journals) of programs that are gone.
void SweepDeadCopies(const std::string& trial) {
  const std::filesystem::path trial_path(trial);
  const std::string prefix = trial_path.filename().string() + ".";
  std::filesystem::path directory = trial_path.parent_path();
  if (directory.empty()) directory = ".";
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(directory, error)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const std::size_t end = name.find(kTempSuffix, prefix.size());
    if (end == std::string::npos || end == prefix.size()) continue;
    const std::string digits = name.substr(prefix.size(), end - prefix.size());
    if (digits.find_first_not_of("0123456789") != std::string::npos || digits.size() > 9) continue;
    const long pid = std::stol(digits);
    if (pid == ::getpid() || ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    RemoveWithJournals((directory / (prefix + digits + kTempSuffix)).string());
  }
}

void SyncPath(const std::string& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies `real` into `temp`, a new file with the real one's permissions.
void CopyInto(const std::string& real, const struct stat& real_status, const std::string& temp,
              const std::function<void()>& after_step) {
  RemoveWithJournals(temp);
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) Fail(temp, std::strerror(errno));
  // The owner must be able to write the trial even when the real file is read-only.
  const int chmod_rc = ::fchmod(fd, (real_status.st_mode & 0777) | S_IRUSR | S_IWUSR);
  const int chmod_errno = errno;
  ::close(fd);
  if (chmod_rc != 0) Fail(temp, std::strerror(chmod_errno));

  Connection copy;
  Connection source;
  if (sqlite3_open_v2(temp.c_str(), &copy.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    Fail(temp, copy.db ? sqlite3_errmsg(copy.db) : "cannot be opened");
  }
  if (sqlite3_open_v2(real.c_str(), &source.db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    Fail(real, source.db ? sqlite3_errmsg(source.db) : "cannot be opened");
  }
  sqlite3_busy_timeout(source.db, 2000);
  sqlite3_backup* backup = sqlite3_backup_init(copy.db, "main", source.db, "main");
  if (backup == nullptr) Fail(temp, sqlite3_errmsg(copy.db));
  int rc = SQLITE_OK;
  for (int busy = 0; busy < kBusyRetries;) {
    rc = sqlite3_backup_step(backup, kPagesPerStep);
    if (rc == SQLITE_DONE) break;
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      ++busy;
      sqlite3_sleep(10);
    } else if (rc != SQLITE_OK) {
      break;
    } else if (after_step) {
      after_step();
    }
  }
  sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) Fail(real, std::string("cannot be copied: ") + sqlite3_errstr(rc));
  if (sqlite3_close(copy.db) != SQLITE_OK) Fail(temp, sqlite3_errmsg(copy.db));
  copy.db = nullptr;
  SyncPath(temp, O_RDONLY);
}

}  // namespace

TrialPreparation PrepareTrialHistory(const std::string& real_path, const std::string& trial_path,
                                     const std::function<void()>& after_step) {
  SweepDeadCopies(trial_path);
  TrialPreparation preparation;
  const bool replace = Exists(trial_path);
  if (replace) {
    preparation.damage = TrialDamage(trial_path, real_path);
    if (preparation.damage.empty()) return preparation;
    preparation.start = TrialStart::kRemade;
  } else {
    preparation.start = TrialStart::kMade;
    RemoveJournals(trial_path);
  }
  struct stat real_status;
  if (::stat(real_path.c_str(), &real_status) != 0) {
    if (errno != ENOENT) Fail(real_path, std::strerror(errno));
    // No real history: the trial starts empty, the damaged one thrown away.
    if (replace) RemoveWithJournals(trial_path);
    return preparation;
  }
  const std::string temp = TempPath(trial_path, ::getpid());
  try {
    CopyInto(real_path, real_status, temp, after_step);
    if (replace) {
      RemoveJournals(trial_path);
      if (::rename(temp.c_str(), trial_path.c_str()) != 0) Fail(trial_path, std::strerror(errno));
    } else if (::link(temp.c_str(), trial_path.c_str()) == 0 || errno == EEXIST) {
      // EEXIST: another program made the trial meanwhile, which is kept.
      ::unlink(temp.c_str());
    } else if (::rename(temp.c_str(), trial_path.c_str()) != 0) {  // no hard links here
      Fail(trial_path, std::strerror(errno));
    }
  } catch (...) {
    RemoveWithJournals(temp);
    throw;
  }
  const std::string directory = std::filesystem::path(trial_path).parent_path().string();
  SyncPath(directory.empty() ? "." : directory, O_RDONLY | O_DIRECTORY);
  return preparation;
}

std::string TrialNote(const TrialPreparation& preparation) {
  if (preparation.start != TrialStart::kRemade) return "";
  return "the trial history " + std::string(kTrialHistoryFileName) + " was damaged (" +
         preparation.damage + ") and is made again from " + std::string(kHistoryFileName);
}

}  // namespace veska::learning
