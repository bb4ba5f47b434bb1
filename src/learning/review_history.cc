#include "learning/review_history.h"

#include <sqlite3.h>

#include <map>

#include "platform/clock.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace {

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS review_log (
  id INTEGER PRIMARY KEY,
  learner INTEGER NOT NULL,
  phrase INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  reviewed_at INTEGER NOT NULL,
  grade INTEGER NOT NULL,
  answer TEXT NOT NULL,
  duration_ms INTEGER NOT NULL,
  kind INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS review_log_card ON review_log (learner, phrase, direction, id);
CREATE INDEX IF NOT EXISTS review_log_time ON review_log (learner, reviewed_at);
CREATE TABLE IF NOT EXISTS card_state (
  learner INTEGER NOT NULL,
  phrase INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  stability REAL NOT NULL,
  difficulty REAL NOT NULL,
  first_day INTEGER NOT NULL,
  last_day INTEGER NOT NULL,
  due_day INTEGER NOT NULL,
  reviews INTEGER NOT NULL,
  lapses INTEGER NOT NULL,
  PRIMARY KEY (learner, phrase, direction)
) WITHOUT ROWID;
)sql";

constexpr const char* kStateColumns =
    "learner, phrase, direction, stability, difficulty, first_day, last_day, due_day, reviews, "
    "lapses";
constexpr const char* kReviewColumns =
    "id, learner, phrase, direction, reviewed_at, grade, answer, duration_ms, kind";

// Code page 866 back from the stored UTF-8; a character the code page lacks (the file
// was edited by hand) becomes '?'.
std::string ToCp866(std::string_view utf8) {
  if (auto text = Utf8ToCp866(utf8)) return *text;
  return std::string(utf8.size(), '?');
}

}  // namespace

// A prepared statement that finalizes itself; errors throw HistoryError.
class ReviewHistory::Statement {
 public:
  Statement(sqlite3* db, const std::string& sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  Statement& BindDouble(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  Statement& BindText(int index, const std::string& value) {
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
    return *this;
  }
  Statement& BindKey(int first, const CardKey& key) {
    return Bind(first, key.learner)
        .Bind(first + 1, key.phrase)
        .Bind(first + 2, static_cast<int>(key.direction));
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  sqlite3_stmt* handle() { return stmt_; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  CardState State() const {
    CardState s;
    s.key = {static_cast<int>(Int(0)), static_cast<int>(Int(1)), static_cast<Direction>(Int(2))};
    s.memory = {Double(3), Double(4)};
    s.first_day = Int(5);
    s.last_day = Int(6);
    s.due_day = Int(7);
    s.reviews = static_cast<int>(Int(8));
    s.lapses = static_cast<int>(Int(9));
    return s;
  }
  ReviewEntry Review() const {
    ReviewEntry r;
    r.id = Int(0);
    r.key = {static_cast<int>(Int(1)), static_cast<int>(Int(2)), static_cast<Direction>(Int(3))};
    r.time = Int(4);
    r.grade = static_cast<Grade>(Int(5));
    r.answer = ToCp866(Text(6));
    r.duration_ms = static_cast<int>(Int(7));
    r.kind = static_cast<ReviewKind>(Int(8));
    return r;
  }

 private:
  [[noreturn]] void Fail() const { throw HistoryError(path_ + ": " + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

ReviewHistory::ReviewHistory(const std::string& path, const FsrsParameters& parameters,
                             HistoryAccess access)
    : path_(path), fsrs_(parameters) {
  const bool read_only = access == HistoryAccess::kReadOnly;
  const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string message = path + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot be opened");
    sqlite3_close(db_);
    throw HistoryError(message);
  }
  try {
    sqlite3_busy_timeout(db_, 2000);
    if (read_only) {
      if (SchemaVersion() != kHistorySchemaVersion) {
        throw HistoryError(path_ + ": holds no review history");
      }
      return;
    }
    Execute("PRAGMA journal_mode=WAL");
    // In WAL mode NORMAL loses nothing committed when the program dies, only on a power cut.
    Execute("PRAGMA synchronous=NORMAL");
    CreateSchema();
  } catch (...) {
    sqlite3_close(db_);
    throw;
  }
}

ReviewHistory::~ReviewHistory() { sqlite3_close(db_); }

void ReviewHistory::Execute(const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::string message = path_ + ": " + (error ? error : sqlite3_errmsg(db_));
    sqlite3_free(error);
    throw HistoryError(message);
  }
}

std::int64_t ReviewHistory::SchemaVersion() {
  Statement version(db_, "PRAGMA user_version", path_);
  const std::int64_t found = version.Step() ? version.Int(0) : 0;
  if (found > kHistorySchemaVersion) {
    throw HistoryError(path_ + ": written by a newer version (schema " + std::to_string(found) +
                       ")");
  }
  return found;
}

void ReviewHistory::CreateSchema() {
  if (SchemaVersion() == kHistorySchemaVersion) return;
  Execute("BEGIN IMMEDIATE");
  try {
    Execute(kSchema);
    Execute(("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str());
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<CardState> ReviewHistory::Card(const CardKey& key) const {
  Statement select(db_,
                   std::string("SELECT ") + kStateColumns +
                       " FROM card_state WHERE learner=?1 AND phrase=?2 AND direction=?3",
                   path_);
  select.BindKey(1, key);
  if (!select.Step()) return std::nullopt;
  return select.State();
}

std::vector<CardState> ReviewHistory::Cards(int learner) const {
  Statement select(db_,
                   std::string("SELECT ") + kStateColumns +
                       " FROM card_state WHERE learner=?1 ORDER BY phrase, direction",
                   path_);
  select.Bind(1, learner);
  std::vector<CardState> cards;
  while (select.Step()) cards.push_back(select.State());
  return cards;
}

std::unique_ptr<ReviewHistory::Statement> ReviewHistory::UpsertStatement() {
  return std::make_unique<Statement>(db_,
                                     std::string("INSERT OR REPLACE INTO card_state (") +
                                         kStateColumns +
                                         ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
                                     path_);
}

void ReviewHistory::StoreState(const CardState& s) { StoreState(*UpsertStatement(), s); }

void ReviewHistory::StoreState(Statement& upsert, const CardState& s) {
  sqlite3_reset(upsert.handle());
  upsert.BindKey(1, s.key)
      .BindDouble(4, s.memory.stability)
      .BindDouble(5, s.memory.difficulty)
      .Bind(6, s.first_day)
      .Bind(7, s.last_day)
      .Bind(8, s.due_day)
      .Bind(9, s.reviews)
      .Bind(10, s.lapses);
  upsert.Step();
}

void ReviewHistory::DeleteState(const CardKey& key) {
  Statement erase(db_, "DELETE FROM card_state WHERE learner=?1 AND phrase=?2 AND direction=?3",
                  path_);
  erase.BindKey(1, key);
  erase.Step();
}

ReviewEntry ReviewHistory::Record(const CardKey& key, std::int64_t time, Grade grade,
                                  std::string_view answer, int duration_ms) {
  Execute("BEGIN IMMEDIATE");
  try {
    const AppliedReview applied = ApplyReview(fsrs_, key, Card(key), LocalDay(time), grade);
    Statement insert(db_,
                     "INSERT INTO review_log (learner, phrase, direction, reviewed_at, grade, "
                     "answer, duration_ms, kind) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                     path_);
    insert.BindKey(1, key)
        .Bind(4, time)
        .Bind(5, static_cast<int>(grade))
        .BindText(6, Cp866ToUtf8(answer))
        .Bind(7, duration_ms)
        .Bind(8, static_cast<int>(applied.kind));
    insert.Step();
    ReviewEntry entry{sqlite3_last_insert_rowid(db_),
                      key,
                      time,
                      grade,
                      std::string(answer),
                      duration_ms,
                      applied.kind};
    if (applied.kind != ReviewKind::kRepeat) StoreState(applied.state);
    Execute("COMMIT");
    return entry;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<CardState> ReviewHistory::ReplayCard(const CardKey& key) const {
  Statement select(db_,
                   "SELECT reviewed_at, grade FROM review_log WHERE learner=?1 AND phrase=?2 AND "
                   "direction=?3 ORDER BY id",
                   path_);
  select.BindKey(1, key);
  std::optional<CardState> state;
  while (select.Step()) {
    state =
        ApplyReview(fsrs_, key, state, LocalDay(select.Int(0)), static_cast<Grade>(select.Int(1)))
            .state;
  }
  return state;
}

std::optional<ReviewEntry> ReviewHistory::Undo(std::int64_t id) {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement select(db_,
                     std::string("SELECT ") + kReviewColumns +
                         " FROM review_log WHERE id=?1 AND id=(SELECT MAX(id) FROM review_log "
                         "WHERE learner=(SELECT learner FROM review_log WHERE id=?1))",
                     path_);
    select.Bind(1, id);
    if (!select.Step()) {
      Execute("COMMIT");
      return std::nullopt;
    }
    const ReviewEntry removed = select.Review();
    Statement erase(db_, "DELETE FROM review_log WHERE id=?1", path_);
    erase.Bind(1, id);
    erase.Step();
    if (auto state = ReplayCard(removed.key)) {
      StoreState(*state);
    } else {
      DeleteState(removed.key);
    }
    Execute("COMMIT");
    return removed;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<ReviewEntry> ReviewHistory::Reviews(int learner, std::int64_t from_time,
                                                std::int64_t to_time) const {
  // Two forms, so that one learner's reviews are found through the (learner, time) index.
  const char* where = learner == 0 ? " WHERE ?1=0 AND reviewed_at>=?2 AND reviewed_at<?3"
                                   : " WHERE learner=?1 AND reviewed_at>=?2 AND reviewed_at<?3";
  Statement select(
      db_, std::string("SELECT ") + kReviewColumns + " FROM review_log" + where + " ORDER BY id",
      path_);
  select.Bind(1, learner).Bind(2, from_time).Bind(3, to_time);
  std::vector<ReviewEntry> reviews;
  while (select.Step()) reviews.push_back(select.Review());
  return reviews;
}

void ReviewHistory::ForEachReview(int learner,
                                  const std::function<void(const ReviewEntry&)>& visit) const {
  const char* where = learner == 0 ? " WHERE ?1=0" : " WHERE learner=?1";
  Statement select(
      db_, std::string("SELECT ") + kReviewColumns + " FROM review_log" + where + " ORDER BY id",
      path_);
  select.Bind(1, learner);
  while (select.Step()) visit(select.Review());
}

std::vector<CardState> ReviewHistory::ComputeStatesFromLog() const {
  std::map<CardKey, CardState> states;
  Statement select(db_,
                   "SELECT learner, phrase, direction, reviewed_at, grade FROM review_log "
                   "ORDER BY id",
                   path_);
  while (select.Step()) {
    const CardKey key{static_cast<int>(select.Int(0)), static_cast<int>(select.Int(1)),
                      static_cast<Direction>(select.Int(2))};
    auto it = states.find(key);
    std::optional<CardState> before;
    if (it != states.end()) before = it->second;
    states[key] =
        ApplyReview(fsrs_, key, before, LocalDay(select.Int(3)), static_cast<Grade>(select.Int(4)))
            .state;
  }
  std::vector<CardState> result;
  result.reserve(states.size());
  for (const auto& [key, state] : states) result.push_back(state);
  return result;
}

void ReviewHistory::RebuildStates() {
  const std::vector<CardState> states = ComputeStatesFromLog();
  Execute("BEGIN IMMEDIATE");
  try {
    Execute("DELETE FROM card_state");
    auto upsert = UpsertStatement();
    for (const CardState& state : states) StoreState(*upsert, state);
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace veska::learning
