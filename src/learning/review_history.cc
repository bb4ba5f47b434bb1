#include "learning/review_history.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "learning/history_statement.h"
#include "learning/review_gain.h"
#include "platform/clock.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace {

using history_detail::kReviewColumns;
using history_detail::ToCp866;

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
  kind INTEGER NOT NULL,
  retired INTEGER NOT NULL DEFAULT 0,
  spoken INTEGER NOT NULL DEFAULT 0,
  origin TEXT,
  origin_seq INTEGER
);
CREATE UNIQUE INDEX IF NOT EXISTS review_log_origin ON review_log (learner, origin, origin_seq)
  WHERE origin IS NOT NULL;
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
  english TEXT,
  russian TEXT,
  PRIMARY KEY (learner, phrase, direction)
) WITHOUT ROWID;
)sql";

// The tables schema 2 added to schema 1, whose files are upgraded with kFromVersion1. Kept
// as a list so that a file opened read-only that lacks one of them (an older file) still
// reads, from an empty temporary table of the same form.
struct AddedTable {
  const char* name;
  const char* columns;  // the parenthesised definition and its options
};
constexpr AddedTable kAddedTables[] = {
    {"learner_weights", R"sql((
  learner INTEGER PRIMARY KEY,
  weights TEXT NOT NULL,
  reviews INTEGER NOT NULL,
  log_loss_before REAL NOT NULL,
  log_loss_after REAL NOT NULL,
  fitted_at INTEGER NOT NULL
))sql"},
    {"suspended_card", R"sql((
  learner INTEGER NOT NULL,
  phrase INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  suspended_at INTEGER NOT NULL,
  PRIMARY KEY (learner, phrase, direction)
) WITHOUT ROWID)sql"},
    {"accepted_variant", R"sql((
  learner INTEGER NOT NULL,
  phrase INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  variant TEXT NOT NULL,
  PRIMARY KEY (learner, phrase, direction, variant)
) WITHOUT ROWID)sql"},
    {"deck_phrase", R"sql((
  deck TEXT NOT NULL,
  phrase INTEGER NOT NULL,
  PRIMARY KEY (deck, phrase)
) WITHOUT ROWID)sql"},
    {"learner_horizon", R"sql((
  learner INTEGER PRIMARY KEY,
  horizon_days INTEGER NOT NULL
))sql"},
    {"learner_scope", R"sql((
  learner INTEGER PRIMARY KEY,
  scope TEXT NOT NULL,
  direction TEXT NOT NULL,
  new_first INTEGER NOT NULL
))sql"},
    {"learner_setting", R"sql((
  learner INTEGER NOT NULL,
  name TEXT NOT NULL,
  value TEXT NOT NULL,
  PRIMARY KEY (learner, name)
) WITHOUT ROWID)sql"},
    // Schema 4: the highest id (sequence number) ever given, so that an id taken back is
    // never given again; the changes of reviews for the class (device '': made here, else
    // received from that device); the class's marks of each learner's device.
    {"review_sequence", R"sql((
  id INTEGER PRIMARY KEY CHECK (id = 1),
  last INTEGER NOT NULL
))sql"},
    {"class_change", R"sql((
  learner INTEGER NOT NULL,
  device TEXT NOT NULL,
  seq INTEGER NOT NULL,
  change INTEGER NOT NULL,
  of_device TEXT NOT NULL,
  of_seq INTEGER NOT NULL,
  changed_at INTEGER NOT NULL,
  PRIMARY KEY (learner, device, seq)
) WITHOUT ROWID)sql"},
    {"class_sent", R"sql((
  learner INTEGER NOT NULL,
  device TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (learner, device)
) WITHOUT ROWID)sql"},
    {"class_received", R"sql((
  learner INTEGER NOT NULL,
  device TEXT NOT NULL,
  seq INTEGER NOT NULL,
  PRIMARY KEY (learner, device)
) WITHOUT ROWID)sql"},
};

// Schema 1 had no retired reviews and no wordings with the cards.
constexpr const char* kFromVersion1 = R"sql(
ALTER TABLE review_log ADD COLUMN retired INTEGER NOT NULL DEFAULT 0;
ALTER TABLE card_state ADD COLUMN english TEXT;
ALTER TABLE card_state ADD COLUMN russian TEXT;
)sql";

// Schema 2 had no spoken answers.
constexpr const char* kFromVersion2 = R"sql(
ALTER TABLE review_log ADD COLUMN spoken INTEGER NOT NULL DEFAULT 0;
)sql";

// Schema 3 had no reviews from other devices.
constexpr const char* kFromVersion3 = R"sql(
ALTER TABLE review_log ADD COLUMN origin TEXT;
ALTER TABLE review_log ADD COLUMN origin_seq INTEGER;
CREATE UNIQUE INDEX review_log_origin ON review_log (learner, origin, origin_seq)
  WHERE origin IS NOT NULL;
)sql";

// A read-only connection cannot upgrade an older file; temporary views (which name the
// same tables and shadow them) show it in the current form instead.
constexpr const char* kVersion1AsCurrent = R"sql(
CREATE TEMP VIEW review_log AS
  SELECT *, 0 AS retired, 0 AS spoken, NULL AS origin, NULL AS origin_seq FROM main.review_log;
CREATE TEMP VIEW card_state AS SELECT *, NULL AS english, NULL AS russian FROM main.card_state;
)sql";
constexpr const char* kVersion2AsCurrent = R"sql(
CREATE TEMP VIEW review_log AS
  SELECT *, 0 AS spoken, NULL AS origin, NULL AS origin_seq FROM main.review_log;
)sql";
constexpr const char* kVersion3AsCurrent = R"sql(
CREATE TEMP VIEW review_log AS
  SELECT *, NULL AS origin, NULL AS origin_seq FROM main.review_log;
)sql";

// Indexes that only speed reads up, made on every writable open (a file opened read-only
// without them reads the same, only slower): the card states a queue opens with, without
// the wordings that widen each row; and the failed reviews, few among many.
constexpr const char* kReadIndexes = R"sql(
CREATE INDEX IF NOT EXISTS card_state_memory ON card_state
  (learner, phrase, direction, stability, difficulty, first_day, last_day, due_day, reviews,
   lapses);
CREATE INDEX IF NOT EXISTS review_log_failed ON review_log (learner, reviewed_at) WHERE grade=1;
CREATE INDEX IF NOT EXISTS class_change_of ON class_change (learner, of_device, of_seq);
)sql";

std::string CreateAddedTables() {
  std::string sql;
  for (const AddedTable& table : kAddedTables) {
    sql += std::string("CREATE TABLE IF NOT EXISTS ") + table.name + " " + table.columns + ";\n";
  }
  return sql;
}

constexpr const char* kStateColumns =
    "learner, phrase, direction, stability, difficulty, first_day, last_day, due_day, reviews, "
    "lapses";

// The order reviews are replayed in: by time; a tie by sequence number (a review made
// here has its id for it) and then by device, the device of a review made here being the
// learner's own (`own_device`, an SQL expression), so that every device of a pupil replays
// the same reviews alike.
std::string ReplayOrder(const std::string& own_device) {
  return " ORDER BY reviewed_at, CASE WHEN origin IS NULL THEN id ELSE origin_seq END, "
         "COALESCE(origin, " +
         own_device + ")";
}
// The own device of each row's learner, when the rows are of several learners.
constexpr const char* kEachOwnDevice =
    "(SELECT value FROM learner_setting AS own WHERE own.learner=review_log.learner AND "
    "own.name='class_device'), ''";

std::string WeightsText(const std::array<double, 21>& w) {
  std::string text;
  char figure[32];
  for (double weight : w) {
    std::snprintf(figure, sizeof figure, "%s%.17g", text.empty() ? "" : " ", weight);
    text += figure;
  }
  return text;
}

std::optional<std::array<double, 21>> WeightsFromText(const std::string& text) {
  std::array<double, 21> w{};
  std::istringstream in(text);
  for (double& weight : w) {
    if (!(in >> weight)) return std::nullopt;
  }
  return w;
}

}  // namespace

ReviewHistory::ReviewHistory(const std::string& path, const FsrsParameters& parameters,
                             HistoryAccess access)
    : path_(path), parameters_(parameters), fsrs_(parameters) {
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
      const std::int64_t version = SchemaVersion();
      if (version == 0) throw HistoryError(path_ + ": holds no review history");
      ShowOlderSchemaAsCurrent(version);
    } else {
      Execute("PRAGMA journal_mode=WAL");
      // In WAL mode NORMAL loses nothing committed when the program dies, only on a power
      // cut.
      Execute("PRAGMA synchronous=NORMAL");
      CreateSchema();
    }
    LoadWeights();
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
  const std::int64_t version = SchemaVersion();
  Execute("BEGIN IMMEDIATE");
  try {
    if (version == 0) Execute(kSchema);
    if (version == 1) Execute(kFromVersion1);
    if (version >= 1 && version <= 2) Execute(kFromVersion2);
    if (version >= 1 && version <= 3) Execute(kFromVersion3);
    // Also completes a file of this version that an earlier build made without them.
    Execute(CreateAddedTables().c_str());
    Execute(kReadIndexes);
    if (version != kHistorySchemaVersion) {
      Execute(("PRAGMA user_version=" + std::to_string(kHistorySchemaVersion)).c_str());
    }
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

void ReviewHistory::ShowOlderSchemaAsCurrent(std::int64_t version) {
  if (version == 1) Execute(kVersion1AsCurrent);
  if (version == 2) Execute(kVersion2AsCurrent);
  if (version == 3) Execute(kVersion3AsCurrent);
  // A table the file lacks reads as an empty temporary one; one it has is never shadowed.
  for (const AddedTable& table : kAddedTables) {
    Statement exists(db_, "SELECT 1 FROM main.sqlite_master WHERE type='table' AND name=?1", path_);
    exists.BindText(1, table.name);
    if (exists.Step()) continue;
    Execute((std::string("CREATE TEMP TABLE ") + table.name + " " + table.columns).c_str());
  }
}

void ReviewHistory::LoadWeights() {
  learner_fsrs_.clear();
  learner_horizon_.clear();
  Statement horizons(db_, "SELECT learner, horizon_days FROM learner_horizon", path_);
  while (horizons.Step()) {
    const auto days = static_cast<int>(horizons.Int(1));
    if (std::find(kGainHorizons.begin(), kGainHorizons.end(), days) != kGainHorizons.end()) {
      learner_horizon_[static_cast<int>(horizons.Int(0))] = days;
    }
  }
  Statement select(db_, "SELECT learner, weights FROM learner_weights", path_);
  while (select.Step()) {
    if (auto w = WeightsFromText(select.Text(1))) {
      FsrsParameters parameters = parameters_;
      parameters.w = *w;
      learner_fsrs_.emplace(static_cast<int>(select.Int(0)), Fsrs(parameters));
    }
  }
}

int ReviewHistory::HorizonFor(int learner) const {
  auto it = learner_horizon_.find(learner);
  return it == learner_horizon_.end() ? kDefaultHorizonDays : it->second;
}

const Fsrs& ReviewHistory::FsrsFor(int learner) const {
  auto it = learner_fsrs_.find(learner);
  return it == learner_fsrs_.end() ? fsrs_ : it->second;
}

std::optional<LearnerWeights> ReviewHistory::Weights(int learner) const {
  Statement select(db_,
                   "SELECT weights, reviews, log_loss_before, log_loss_after, fitted_at FROM "
                   "learner_weights WHERE learner=?1",
                   path_);
  select.Bind(1, learner);
  if (!select.Step()) return std::nullopt;
  const auto w = WeightsFromText(select.Text(0));
  if (!w) return std::nullopt;
  LearnerWeights weights{*w, static_cast<int>(select.Int(1)), select.Double(2), select.Double(3),
                         select.Int(4)};
  if (auto it = learner_horizon_.find(learner); it != learner_horizon_.end()) {
    weights.horizon_days = it->second;
  }
  return weights;
}

void ReviewHistory::SetWeights(int learner, const LearnerWeights& weights) {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement upsert(db_,
                     "INSERT OR REPLACE INTO learner_weights (learner, weights, reviews, "
                     "log_loss_before, log_loss_after, fitted_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
                     path_);
    upsert.Bind(1, learner)
        .BindText(2, WeightsText(weights.w))
        .Bind(3, weights.reviews)
        .BindDouble(4, weights.log_loss_before)
        .BindDouble(5, weights.log_loss_after)
        .Bind(6, weights.fitted_at);
    upsert.Step();
    if (weights.horizon_days > 0) {
      Statement horizon(db_,
                        "INSERT OR REPLACE INTO learner_horizon (learner, horizon_days) VALUES "
                        "(?1, ?2)",
                        path_);
      horizon.Bind(1, learner).Bind(2, weights.horizon_days);
      horizon.Step();
    }
    LoadWeights();
    auto store = UpsertStatement();
    for (const CardState& state : ComputeStatesFromLog(learner)) {
      StoreState(*store, state, nullptr);
    }
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    LoadWeights();
    throw;
  }
}

int ReviewHistory::Retire(int phrase) {
  Execute("BEGIN IMMEDIATE");
  try {
    // The rows of linked learners go to the class as changes: it may hold them already.
    // A change is stamped with the time of the learner's latest review.
    std::map<int, std::optional<std::int64_t>> stamp;  // none: the learner is not linked
    Statement rows(db_,
                   "SELECT learner, id, origin, origin_seq FROM review_log WHERE phrase=?1 AND "
                   "retired=0 ORDER BY id",
                   path_);
    rows.Bind(1, phrase);
    std::vector<std::pair<int, ClassChange>> changes;
    while (rows.Step()) {
      const int learner = static_cast<int>(rows.Int(0));
      if (!stamp.contains(learner)) {
        stamp[learner] =
            LinkedDevice(learner) ? std::optional(LastReviewTime(learner)) : std::nullopt;
      }
      if (!stamp[learner]) continue;
      const std::string origin = rows.Text(2);
      changes.push_back(
          {learner, ClassChange{"", 0, ClassChangeKind::kRetired, origin,
                                origin.empty() ? rows.Int(1) : rows.Int(3), *stamp[learner]}});
    }
    for (const auto& [learner, change] : changes) {
      KeepChange(learner, change.change, change.of_device, change.of_seq, change.time);
    }
    Statement mark(db_,
                   "UPDATE review_log SET retired=(SELECT COALESCE(MAX(retired), 0) + 1 FROM "
                   "review_log) WHERE phrase=?1 AND retired=0",
                   path_);
    mark.Bind(1, phrase);
    mark.Step();
    const int retired = sqlite3_changes(db_);
    Statement erase(db_, "DELETE FROM card_state WHERE phrase=?1", path_);
    erase.Bind(1, phrase);
    erase.Step();
    ForgetMarks(phrase);
    Statement leave(db_, "DELETE FROM deck_phrase WHERE phrase=?1", path_);
    leave.Bind(1, phrase);
    leave.Step();
    Execute("COMMIT");
    return retired;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::map<CardKey, PhraseWording> ReviewHistory::CardWordings(int learner) const {
  Statement select(db_,
                   "SELECT phrase, direction, english, russian FROM card_state WHERE learner=?1 "
                   "AND english IS NOT NULL AND russian IS NOT NULL",
                   path_);
  select.Bind(1, learner);
  std::map<CardKey, PhraseWording> wordings;
  while (select.Step()) {
    const int phrase = static_cast<int>(select.Int(0));
    wordings[{learner, phrase, static_cast<Direction>(select.Int(1))}] = {
        phrase, ToCp866(select.Text(2)), ToCp866(select.Text(3))};
  }
  return wordings;
}

std::vector<int> ReviewHistory::ReplacedPhrases(const std::vector<PhraseWording>& live) const {
  std::map<int, const PhraseWording*> by_number;
  for (const PhraseWording& phrase : live) by_number[phrase.phrase] = &phrase;
  Statement select(db_,
                   "SELECT DISTINCT phrase, english, russian FROM card_state WHERE english IS NOT "
                   "NULL AND russian IS NOT NULL ORDER BY phrase",
                   path_);
  std::vector<int> replaced;
  while (select.Step()) {
    const int number = static_cast<int>(select.Int(0));
    auto it = by_number.find(number);
    if (it == by_number.end()) continue;
    if (ToCp866(select.Text(1)) != it->second->english &&
        ToCp866(select.Text(2)) != it->second->russian &&
        (replaced.empty() || replaced.back() != number)) {
      replaced.push_back(number);
    }
  }
  return replaced;
}

int ReviewHistory::RetireReplaced(const std::vector<PhraseWording>& live) {
  const std::vector<int> replaced = ReplacedPhrases(live);
  for (int phrase : replaced) Retire(phrase);
  return static_cast<int>(replaced.size());
}

void ReviewHistory::AddToDecks(const std::map<std::string, std::vector<int>>& decks) {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement insert(db_, "INSERT OR IGNORE INTO deck_phrase (deck, phrase) VALUES (?1, ?2)",
                     path_);
    for (const auto& [name, phrases] : decks) {
      for (int phrase : phrases) {
        sqlite3_reset(insert.handle());
        insert.BindText(1, name).Bind(2, phrase);
        insert.Step();
      }
    }
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<DeckCount> ReviewHistory::Decks() const {
  Statement select(db_, "SELECT deck, COUNT(*) FROM deck_phrase GROUP BY deck ORDER BY deck",
                   path_);
  std::vector<DeckCount> decks;
  while (select.Step()) decks.push_back({select.Text(0), static_cast<int>(select.Int(1))});
  return decks;
}

std::vector<int> ReviewHistory::DeckPhrases(const std::string& name) const {
  Statement select(db_, "SELECT phrase FROM deck_phrase WHERE deck=?1 ORDER BY phrase", path_);
  select.BindText(1, name);
  std::vector<int> phrases;
  while (select.Step()) phrases.push_back(static_cast<int>(select.Int(0)));
  return phrases;
}

std::optional<LearnerScope> ReviewHistory::Scope(int learner) const {
  Statement select(db_, "SELECT scope, direction, new_first FROM learner_scope WHERE learner=?1",
                   path_);
  select.Bind(1, learner);
  if (!select.Step()) return std::nullopt;
  return LearnerScope{select.Text(0), select.Text(1), select.Int(2) != 0};
}

void ReviewHistory::SetScope(int learner, const LearnerScope& scope) {
  Statement upsert(db_,
                   "INSERT OR REPLACE INTO learner_scope (learner, scope, direction, new_first) "
                   "VALUES (?1, ?2, ?3, ?4)",
                   path_);
  upsert.Bind(1, learner).BindText(2, scope.scope).BindText(3, scope.direction);
  upsert.Bind(4, scope.new_first ? 1 : 0);
  upsert.Step();
}

std::map<std::string, std::string> ReviewHistory::LearnerSettings(int learner) const {
  Statement select(db_, "SELECT name, value FROM learner_setting WHERE learner=?1", path_);
  select.Bind(1, learner);
  std::map<std::string, std::string> values;
  while (select.Step()) values[select.Text(0)] = select.Text(1);
  return values;
}

void ReviewHistory::SetLearnerSettings(
    int learner, const std::map<std::string, std::optional<std::string>>& changes) {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement upsert(db_,
                     "INSERT OR REPLACE INTO learner_setting (learner, name, value) "
                     "VALUES (?1, ?2, ?3)",
                     path_);
    Statement remove(db_, "DELETE FROM learner_setting WHERE learner=?1 AND name=?2", path_);
    for (const auto& [name, value] : changes) {
      Statement& statement = value ? upsert : remove;
      sqlite3_reset(statement.handle());
      statement.Bind(1, learner).BindText(2, name);
      if (value) statement.BindText(3, *value);
      statement.Step();
    }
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

void ReviewHistory::ForEachCardSchedule(int learner,
                                        const std::function<void(const CardState&)>& visit) const {
  Statement select(db_,
                   "SELECT phrase, direction, stability, difficulty, last_day, due_day, lapses "
                   "FROM card_state WHERE learner=?1 ORDER BY phrase, direction",
                   path_);
  select.Bind(1, learner);
  CardState state;
  state.key.learner = learner;
  while (select.Step()) {
    state.key.phrase = static_cast<int>(select.Int(0));
    state.key.direction = static_cast<Direction>(select.Int(1));
    state.memory = {select.Double(2), select.Double(3)};
    state.last_day = select.Int(4);
    state.due_day = select.Int(5);
    state.lapses = static_cast<int>(select.Int(6));
    visit(state);
  }
}

std::vector<CardKey> ReviewHistory::LastFailed(int learner, std::int64_t from_time,
                                               std::int64_t to_time) const {
  // A card's newest review is its latest (a review brought in from another device may
  // have a higher id and an earlier time); only failed reviews are looked at.
  Statement select(db_,
                   "SELECT learner, phrase, direction FROM review_log AS failed WHERE learner=?1 "
                   "AND grade=1 AND reviewed_at>=?2 AND reviewed_at<?3 AND retired=0 AND id=("
                   "SELECT id FROM review_log WHERE learner=failed.learner AND "
                   "phrase=failed.phrase AND direction=failed.direction ORDER BY reviewed_at "
                   "DESC, id DESC LIMIT 1) ORDER BY reviewed_at, id",
                   path_);
  select.Bind(1, learner).Bind(2, from_time).Bind(3, to_time);
  std::vector<CardKey> cards;
  while (select.Step()) {
    cards.push_back({static_cast<int>(select.Int(0)), static_cast<int>(select.Int(1)),
                     static_cast<Direction>(select.Int(2))});
  }
  return cards;
}

std::vector<CardState> ReviewHistory::Cards(int learner) const {
  std::vector<CardState> cards;
  ForEachCard(learner, [&](const CardState& card) { cards.push_back(card); });
  return cards;
}

void ReviewHistory::ForEachCard(int learner,
                                const std::function<void(const CardState&)>& visit) const {
  Statement select(db_,
                   std::string("SELECT ") + kStateColumns +
                       " FROM card_state WHERE learner=?1 ORDER BY phrase, direction",
                   path_);
  select.Bind(1, learner);
  while (select.Step()) visit(select.State());
}

// Stores a card's state; its wordings only when given, else those it had are kept.
std::unique_ptr<ReviewHistory::Statement> ReviewHistory::UpsertStatement() {
  return std::make_unique<Statement>(
      db_,
      std::string("INSERT INTO card_state (") + kStateColumns +
          ", english, russian) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) "
          "ON CONFLICT (learner, phrase, direction) DO UPDATE SET stability=excluded.stability, "
          "difficulty=excluded.difficulty, first_day=excluded.first_day, "
          "last_day=excluded.last_day, due_day=excluded.due_day, reviews=excluded.reviews, "
          "lapses=excluded.lapses, english=COALESCE(excluded.english, card_state.english), "
          "russian=COALESCE(excluded.russian, card_state.russian)",
      path_);
}

void ReviewHistory::StoreState(const CardState& s, const PhraseWording* wording) {
  StoreState(*UpsertStatement(), s, wording);
}

void ReviewHistory::StoreState(Statement& upsert, const CardState& s,
                               const PhraseWording* wording) {
  sqlite3_reset(upsert.handle());
  sqlite3_clear_bindings(upsert.handle());
  upsert.BindKey(1, s.key)
      .BindDouble(4, s.memory.stability)
      .BindDouble(5, s.memory.difficulty)
      .Bind(6, s.first_day)
      .Bind(7, s.last_day)
      .Bind(8, s.due_day)
      .Bind(9, s.reviews)
      .Bind(10, s.lapses);
  if (wording) {
    upsert.BindText(11, Cp866ToUtf8(wording->english)).BindText(12, Cp866ToUtf8(wording->russian));
  }
  upsert.Step();
}

void ReviewHistory::DeleteState(const CardKey& key) {
  Statement erase(db_, "DELETE FROM card_state WHERE learner=?1 AND phrase=?2 AND direction=?3",
                  path_);
  erase.BindKey(1, key);
  erase.Step();
}

// Of every review of the learner, those brought in from its other devices too: the log
// never runs backwards on this device, whose clock may be behind theirs.
std::int64_t ReviewHistory::LastReviewTime(int learner) const {
  Statement select(db_, "SELECT MAX(reviewed_at) FROM review_log WHERE learner=?1", path_);
  select.Bind(1, learner);
  return select.Step() ? select.Int(0) : 0;
}

// The highest id given is the log's own highest, or the one review_sequence keeps: a
// number that leaves the log (the undo of the newest review) or never came into it (a
// change) is kept there, so that a grade, which writes no more than its row and its card,
// is never given one again.
std::int64_t ReviewHistory::NextSequence() {
  Statement select(db_,
                   "SELECT MAX(COALESCE((SELECT last FROM review_sequence WHERE id=1), 0), "
                   "COALESCE((SELECT MAX(id) FROM review_log), 0))",
                   path_);
  return (select.Step() ? select.Int(0) : 0) + 1;
}

void ReviewHistory::KeepSequence(std::int64_t seq) {
  Statement keep(db_,
                 "INSERT INTO review_sequence (id, last) VALUES (1, ?1) ON CONFLICT (id) DO "
                 "UPDATE SET last=MAX(last, excluded.last)",
                 path_);
  keep.Bind(1, seq);
  keep.Step();
}

std::optional<std::string> ReviewHistory::LinkedDevice(int learner) const {
  Statement select(db_, "SELECT value FROM learner_setting WHERE learner=?1 AND name=?2", path_);
  select.Bind(1, learner).BindText(2, kClassDeviceSetting);
  if (!select.Step()) return std::nullopt;
  return select.Text(0);
}

void ReviewHistory::KeepChange(int learner, ClassChangeKind change, const std::string& of_device,
                               std::int64_t of_seq, std::int64_t time) {
  const std::int64_t seq = NextSequence();
  KeepSequence(seq);
  Statement insert(db_,
                   "INSERT INTO class_change (learner, device, seq, change, of_device, of_seq, "
                   "changed_at) VALUES (?1, '', ?2, ?3, ?4, ?5, ?6)",
                   path_);
  insert.Bind(1, learner).Bind(2, seq).Bind(3, static_cast<int>(change));
  insert.BindText(4, of_device).Bind(5, of_seq).Bind(6, time);
  insert.Step();
}

ReviewEntry ReviewHistory::Record(const CardKey& key, std::int64_t time, Grade grade,
                                  std::string_view answer, int duration_ms,
                                  const PhraseWording* wording, bool spoken) {
  Execute("BEGIN IMMEDIATE");
  try {
    time = std::max(time, LastReviewTime(key.learner));
    const AppliedReview applied =
        ApplyReview(FsrsFor(key.learner), key, Card(key), LocalDay(time), grade);
    const std::int64_t id = NextSequence();
    Statement insert(
        db_,
        "INSERT INTO review_log (learner, phrase, direction, reviewed_at, grade, "
        "answer, duration_ms, kind, spoken, id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        path_);
    insert.BindKey(1, key)
        .Bind(4, time)
        .Bind(5, static_cast<int>(grade))
        .BindText(6, Cp866ToUtf8(answer))
        .Bind(7, duration_ms)
        .Bind(8, static_cast<int>(applied.kind))
        .Bind(9, spoken ? 1 : 0)
        .Bind(10, id);
    insert.Step();
    ReviewEntry entry;
    entry.id = id;
    entry.key = key;
    entry.time = time;
    entry.grade = grade;
    entry.answer = std::string(answer);
    entry.duration_ms = duration_ms;
    entry.kind = applied.kind;
    entry.spoken = spoken;
    if (applied.kind != ReviewKind::kRepeat) StoreState(applied.state, wording);
    Execute("COMMIT");
    return entry;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::optional<CardState> ReviewHistory::ReplayCard(const CardKey& key) const {
  Statement select(db_,
                   std::string("SELECT reviewed_at, grade FROM review_log WHERE learner=?1 AND "
                               "phrase=?2 AND direction=?3 AND retired=0") +
                       ReplayOrder("?4"),
                   path_);
  select.BindKey(1, key).BindText(4, LinkedDevice(key.learner).value_or(""));
  std::optional<CardState> state;
  while (select.Step()) {
    state = ApplyReview(FsrsFor(key.learner), key, state, LocalDay(select.Int(0)),
                        static_cast<Grade>(select.Int(1)))
                .state;
  }
  return state;
}

std::optional<ReviewEntry> ReviewHistory::Undo(std::int64_t id) {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement select(db_,
                     std::string("SELECT ") + kReviewColumns +
                         " FROM review_log WHERE id=?1 AND retired=0 AND origin IS NULL AND "
                         "id=(SELECT MAX(id) FROM review_log WHERE origin IS NULL AND "
                         "learner=(SELECT learner FROM review_log WHERE id=?1))",
                     path_);
    select.Bind(1, id);
    if (!select.Step()) {
      Execute("COMMIT");
      return std::nullopt;
    }
    const ReviewEntry removed = select.Review();
    KeepSequence(id);
    Statement erase(db_, "DELETE FROM review_log WHERE id=?1", path_);
    erase.Bind(1, id);
    erase.Step();
    // The class may hold the review already (a send may be under way this moment): it
    // learns of the undo from a row of its own.
    if (LinkedDevice(removed.key.learner)) {
      KeepChange(removed.key.learner, ClassChangeKind::kUndone, "", id, removed.time);
    }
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
  const char* where =
      learner == 0 ? " WHERE ?1=0 AND reviewed_at>=?2 AND reviewed_at<?3 AND retired=0"
                   : " WHERE learner=?1 AND reviewed_at>=?2 AND reviewed_at<?3 AND retired=0";
  Statement select(
      db_, std::string("SELECT ") + kReviewColumns + " FROM review_log" + where + " ORDER BY id",
      path_);
  select.Bind(1, learner).Bind(2, from_time).Bind(3, to_time);
  std::vector<ReviewEntry> reviews;
  while (select.Step()) reviews.push_back(select.Review());
  return reviews;
}

void ReviewHistory::ForEachReview(int learner, const std::function<void(const ReviewEntry&)>& visit,
                                  bool with_retired) const {
  const char* where = learner == 0 ? " WHERE ?1=0" : " WHERE learner=?1";
  Statement select(db_,
                   std::string("SELECT ") + kReviewColumns + " FROM review_log" + where +
                       (with_retired ? "" : " AND retired=0") + " ORDER BY id",
                   path_);
  select.Bind(1, learner);
  while (select.Step()) visit(select.Review());
}

std::vector<CardState> ReviewHistory::ComputeStatesFromLog(int learner) const {
  std::map<CardKey, CardState> states;
  Statement select(db_,
                   std::string("SELECT learner, phrase, direction, reviewed_at, grade FROM "
                               "review_log WHERE retired=0") +
                       (learner == 0 ? " AND ?1=0" + ReplayOrder(kEachOwnDevice)
                                     : " AND learner=?1" + ReplayOrder("?2")),
                   path_);
  select.Bind(1, learner);
  if (learner != 0) select.BindText(2, LinkedDevice(learner).value_or(""));
  while (select.Step()) {
    const CardKey key{static_cast<int>(select.Int(0)), static_cast<int>(select.Int(1)),
                      static_cast<Direction>(select.Int(2))};
    auto it = states.find(key);
    std::optional<CardState> before;
    if (it != states.end()) before = it->second;
    states[key] = ApplyReview(FsrsFor(key.learner), key, before, LocalDay(select.Int(3)),
                              static_cast<Grade>(select.Int(4)))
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
    // The wordings are not in the log: the ones the cards had stay.
    Execute("DELETE FROM card_state WHERE english IS NULL");
    auto upsert = UpsertStatement();
    for (const CardState& state : states) StoreState(*upsert, state, nullptr);
    Execute(
        "DELETE FROM card_state WHERE NOT EXISTS (SELECT 1 FROM review_log r WHERE r.retired=0 "
        "AND r.learner=card_state.learner AND r.phrase=card_state.phrase AND "
        "r.direction=card_state.direction)");
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace veska::learning
