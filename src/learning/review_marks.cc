// The marks a learner puts on cards beside their schedule: suspended cards and accepted
// answer variants, in the tables suspended_card and accepted_variant of the review
// database. Both belong to a card (learner, phrase, direction) and go with its phrase when
// the phrase is retired.
#include <sqlite3.h>

#include <string>

#include "learning/review_history.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace {

// One statement over the open database; errors throw HistoryError naming `path`.
class Query {
 public:
  // The path is held by reference, so a Query must not outlive the string it was given; here that
  // is the history's own path_. When preparing fails, the constructor throws and the destructor
  // does not run, but SQLite has then left no statement to finalize.
  Query(sqlite3* db, const char* sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) Fail();
  }
  ~Query() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same statement a second time.
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  // SQL used with this must number learner, phrase and direction ?1 to ?3; a further value starts
  // at ?4.
  Query& Key(const CardKey& key) {
    return Int(1, key.learner).Int(2, key.phrase).Int(3, static_cast<int>(key.direction));
  }
  // Parameters count from 1, while the result columns read below count from 0. Returning the query
  // lets binds and the step be chained.
  Query& Int(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a converted temporary may be
  // passed.
  Query& Text(int index, const std::string& value) {
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
    return *this;
  }
  // True while there is a row to read, false when the statement has finished. An INSERT or DELETE
  // does its work in a single step; any other result, such as a locked or read-only database,
  // throws.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  // This counts the rows of the connection's latest finished write, so read it straight after
  // Step. An INSERT OR IGNORE that was ignored gives 0.
  int Changes() const { return sqlite3_changes(db_); }
  std::int64_t Column(int column) const { return sqlite3_column_int64(stmt_, column); }
  // The text is fetched before its length, so that the byte count is that of the UTF-8 form. NULL
  // reads as an empty string.
  std::string ColumnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  // The SELECT must list learner, phrase and direction side by side in this order, starting at
  // column `first`.
  CardKey KeyAt(int first) const {
    return {static_cast<int>(Column(first)), static_cast<int>(Column(first + 1)),
            static_cast<Direction>(Column(first + 2))};
  }

 private:
  [[noreturn]] void Fail() const { throw HistoryError(path_ + ": " + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

// When the conversion fails the whole text is replaced, one question mark for each UTF-8 byte: a
// text of 5 bytes gives five of them.
std::string FromUtf8(const std::string& utf8) {
  if (auto text = Utf8ToCp866(utf8)) return *text;
  return std::string(utf8.size(), '?');
}

}  // namespace

// A card already suspended keeps its row with the earlier time, and it is that time SuspendedSince
// compares.
bool ReviewHistory::Suspend(const CardKey& key, std::int64_t time) {
  Query insert(db_,
               "INSERT OR IGNORE INTO suspended_card (learner, phrase, direction, suspended_at) "
               "VALUES (?1, ?2, ?3, ?4)",
               path_);
  insert.Key(key).Int(4, time).Step();
  return insert.Changes() > 0;
}

// The suspension's time goes with the row, so suspending the card again later starts from the new
// time.
bool ReviewHistory::Resume(const CardKey& key) {
  Query erase(db_, "DELETE FROM suspended_card WHERE learner=?1 AND phrase=?2 AND direction=?3",
              path_);
  erase.Key(key).Step();
  return erase.Changes() > 0;
}

bool ReviewHistory::IsSuspended(const CardKey& key) const {
  Query select(db_, "SELECT 1 FROM suspended_card WHERE learner=?1 AND phrase=?2 AND direction=?3",
               path_);
  return select.Key(key).Step();
}

std::vector<CardKey> ReviewHistory::Suspended(int learner) const {
  Query select(db_,
               "SELECT learner, phrase, direction FROM suspended_card WHERE learner=?1 ORDER BY "
               "phrase, direction",
               path_);
  select.Int(1, learner);
  std::vector<CardKey> cards;
  while (select.Step()) cards.push_back(select.KeyAt(0));
  return cards;
}

// ReviewQueue::StartDay passes the first second of a day here to find the cards suspended since
// then. A card resumed meanwhile has no row and is not listed.
std::vector<CardKey> ReviewHistory::SuspendedSince(int learner, std::int64_t time) const {
  Query select(db_,
               "SELECT learner, phrase, direction FROM suspended_card WHERE learner=?1 AND "
               "suspended_at>=?2 ORDER BY phrase, direction",
               path_);
  select.Int(1, learner).Int(2, time);
  std::vector<CardKey> cards;
  while (select.Step()) cards.push_back(select.KeyAt(0));
  return cards;
}

// The variant is stored as typed apart from the change to UTF-8; nothing is trimmed or folded
// here.
bool ReviewHistory::AddVariant(const CardKey& key, std::string_view variant) {
  Query insert(db_,
               "INSERT OR IGNORE INTO accepted_variant (learner, phrase, direction, variant) "
               "VALUES (?1, ?2, ?3, ?4)",
               path_);
  insert.Key(key).Text(4, Cp866ToUtf8(variant)).Step();
  return insert.Changes() > 0;
}

// The text goes through the same conversion as in AddVariant, so that it matches the stored row.
bool ReviewHistory::RemoveVariant(const CardKey& key, std::string_view variant) {
  Query erase(db_,
              "DELETE FROM accepted_variant WHERE learner=?1 AND phrase=?2 AND direction=?3 AND "
              "variant=?4",
              path_);
  erase.Key(key).Text(4, Cp866ToUtf8(variant)).Step();
  return erase.Changes() > 0;
}

std::vector<std::string> ReviewHistory::Variants(const CardKey& key) const {
  Query select(db_,
               "SELECT variant FROM accepted_variant WHERE learner=?1 AND phrase=?2 AND "
               "direction=?3 ORDER BY variant",
               path_);
  select.Key(key);
  std::vector<std::string> variants;
  while (select.Step()) variants.push_back(FromUtf8(select.ColumnText(0)));
  return variants;
}

// The learner is selected although it is known, because KeyAt(0) reads a whole key; the variant is
// therefore column 3.
std::vector<std::pair<CardKey, std::string>> ReviewHistory::AllVariants(int learner) const {
  Query select(db_,
               "SELECT learner, phrase, direction, variant FROM accepted_variant WHERE learner=?1 "
               "ORDER BY phrase, direction, variant",
               path_);
  select.Int(1, learner);
  std::vector<std::pair<CardKey, std::string>> variants;
  while (select.Step()) variants.emplace_back(select.KeyAt(0), FromUtf8(select.ColumnText(3)));
  return variants;
}

// No learner is named, so the marks of every learner under this number go. No transaction is
// opened here: the two deletions stand or fall together only inside one held by the caller.
void ReviewHistory::ForgetMarks(int phrase) {
  for (const char* sql : {"DELETE FROM suspended_card WHERE phrase=?1",
                          "DELETE FROM accepted_variant WHERE phrase=?1"}) {
    Query erase(db_, sql, path_);
    erase.Int(1, phrase).Step();
  }
}

}  // namespace veska::learning
