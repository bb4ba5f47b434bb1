// The learners' review history in one SQLite database beside DAT/ in the working
// directory (veska-review.db): the log of every grade given and the current state of
// every card. The dictionary files are never touched; cards are keyed by phrase number,
// so a changed wording keeps its card and a deleted phrase's reviews stay in the log.
//
// Every grade is one transaction (log row and card state together) in a WAL journal, so
// a killed program loses at most the grade being written. The card states are a cache of
// the log: ComputeStatesFromLog derives them again and RebuildStates stores the result.
// Texts are code page 866 at this interface and UTF-8 in the database. The schema
// version is PRAGMA user_version.
//
// Errors (the file cannot be opened or written, a newer schema) throw HistoryError.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "learning/card.h"
#include "learning/fsrs.h"

struct sqlite3;

namespace veska::learning {

inline constexpr std::string_view kHistoryFileName = "veska-review.db";
inline constexpr int kHistorySchemaVersion = 1;

// The database's path in `working_directory` ("" for the current directory).
inline std::string HistoryPath(const std::string& working_directory) {
  if (working_directory.empty()) return std::string(kHistoryFileName);
  return working_directory + "/" + std::string(kHistoryFileName);
}

class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ReviewEntry {
  std::int64_t id = 0;  // grows with every review
  CardKey key;
  std::int64_t time = 0;  // local seconds (platform/clock.h: LocalSeconds)
  Grade grade = Grade::kAgain;
  std::string answer;  // as typed, code page 866
  int duration_ms = 0;
  ReviewKind kind = ReviewKind::kFirst;
};

enum class HistoryAccess : std::uint8_t {
  kReadWrite,  // creates the database when missing
  kReadOnly,   // an existing database, only read (for reports): never created or changed
};

class ReviewHistory {
 public:
  // Opens the database at `path`. Read-only, a missing file or one without the review
  // tables throws HistoryError, and Record, Undo and RebuildStates throw too.
  explicit ReviewHistory(const std::string& path, const FsrsParameters& parameters = {},
                         HistoryAccess access = HistoryAccess::kReadWrite);
  ~ReviewHistory();
  ReviewHistory(const ReviewHistory&) = delete;
  ReviewHistory& operator=(const ReviewHistory&) = delete;

  const Fsrs& fsrs() const { return fsrs_; }

  std::optional<CardState> Card(const CardKey& key) const;
  // Every card state of `learner`, by phrase and direction.
  std::vector<CardState> Cards(int learner) const;

  // Logs a grade of `key` given at `time` and moves the card's state, in one
  // transaction. The returned entry carries its id and how it counted.
  ReviewEntry Record(const CardKey& key, std::int64_t time, Grade grade, std::string_view answer,
                     int duration_ms);
  // Takes back the review `id` when it is the newest of its learner: its log row goes and
  // its card returns to the state of the reviews before. nullopt when it is not.
  std::optional<ReviewEntry> Undo(std::int64_t id);

  // The reviews of `learner` (0: of all learners) with from <= time < to, in id order.
  std::vector<ReviewEntry> Reviews(int learner, std::int64_t from_time, std::int64_t to_time) const;
  void ForEachReview(int learner, const std::function<void(const ReviewEntry&)>& visit) const;

  // The card states as the log gives them, by learner, phrase and direction.
  std::vector<CardState> ComputeStatesFromLog() const;
  // Replaces the stored card states with ComputeStatesFromLog, in one transaction.
  void RebuildStates();

 private:
  class Statement;
  void Execute(const char* sql);
  std::int64_t SchemaVersion();
  void CreateSchema();
  std::optional<CardState> ReplayCard(const CardKey& key) const;
  std::unique_ptr<Statement> UpsertStatement();
  void StoreState(const CardState& state);
  void StoreState(Statement& upsert, const CardState& state);
  void DeleteState(const CardKey& key);

  std::string path_;
  sqlite3* db_ = nullptr;
  Fsrs fsrs_;
};

}  // namespace veska::learning
