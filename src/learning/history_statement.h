// The review database's prepared statement, shared by the files that implement
// ReviewHistory (review_history.cc, class_log.cc); not for use outside them.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "learning/review_history.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace history_detail {

// Code page 866 back from the stored UTF-8; a character the code page lacks (the file
// was edited by hand) becomes '?'.
inline std::string ToCp866(std::string_view utf8) {
  if (auto text = Utf8ToCp866(utf8)) return *text;
  return std::string(utf8.size(), '?');
}

// The columns ReviewHistory::Statement::Review reads, in its order.
inline constexpr const char* kReviewColumns =
    "id, learner, phrase, direction, reviewed_at, grade, answer, duration_ms, kind, retired, "
    "spoken, origin, origin_seq";

}  // namespace history_detail

// A prepared statement that finalizes itself; errors throw HistoryError.
class ReviewHistory::Statement {
 public:
  // Keeps a reference to `path`, not a copy, so the string must outlive the statement. When
  // preparing fails, SQLite leaves stmt_ null, so nothing leaks although a throwing constructor
  // skips the destructor.
  Statement(sqlite3* db, const std::string& sql, const std::string& path) : db_(db), path_(path) {
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail();
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  // A copy would finalize the same handle twice.
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameter indexes count from 1, as SQLite's do. Bind before the first Step: SQLite refuses a
  // new value while the statement is in the middle of its rows, and that throws here. Returning
  // the statement lets calls be chained.
  Statement& Bind(int index, std::int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  Statement& BindDouble(int index, double value) {
    if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) Fail();
    return *this;
  }
  Statement& BindText(int index, const std::string& value) {
    // SQLITE_TRANSIENT makes SQLite take its own copy, so `value` may be a temporary that is gone
    // before Step.
    if (sqlite3_bind_text(stmt_, index, value.data(), static_cast<int>(value.size()),
                          SQLITE_TRANSIENT) != SQLITE_OK) {
      Fail();
    }
    return *this;
  }
  // Takes three parameters in a row from `first`: with first = 2 the learner is 2, the phrase 3
  // and the direction 4. The SQL must number them so.
  Statement& BindKey(int first, const CardKey& key) {
    return Bind(first, key.learner)
        .Bind(first + 1, key.phrase)
        .Bind(first + 2, static_cast<int>(key.direction));
  }
  // True while a row is there.
  bool Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    // Anything but a row or the end throws, a busy database included, so false means only that the
    // rows ran out.
    if (rc != SQLITE_DONE) Fail();
    return false;
  }
  sqlite3_stmt* handle() { return stmt_; }
  std::int64_t Int(int column) const { return sqlite3_column_int64(stmt_, column); }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::string Text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The text is fetched before its length, because fetching may convert the value and change its
    // byte count. SQLite's buffer lasts only until the next step, hence the copy; an SQL NULL
    // reads as an empty string.
    return text ? std::string(text, sqlite3_column_bytes(stmt_, column)) : std::string();
  }
  // Reads by position, so the query must select ten columns in just this order, starting with the
  // three of the key.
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
    r.answer = history_detail::ToCp866(Text(6));
    r.duration_ms = static_cast<int>(Int(7));
    r.kind = static_cast<ReviewKind>(Int(8));
    r.retired = Int(9) != 0;
    r.spoken = Int(10) != 0;
    r.origin = Text(11);
    r.origin_seq = Int(12);
    return r;
  }

 private:
  // Call it straight after the failing SQLite call, as the message describes the connection's
  // latest one.
  [[noreturn]] void Fail() const { throw HistoryError(path_ + ": " + sqlite3_errmsg(db_)); }

  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace veska::learning
