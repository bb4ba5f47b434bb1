// The class link's side of the review database: what a learner linked to a pupil has to
// send (its reviews and their changes, numbered in one sequence that never gives a number
// twice), the marks of what the class confirmed and of what came from the pupil's other
// devices, and the intake of a pull. The tables are class_change, class_sent and
// class_received; a review of another device is a row of review_log with its origin.
#include <sqlite3.h>

#include <map>
#include <set>

#include "learning/history_statement.h"
#include "learning/review_history.h"
#include "platform/cp866.h"

namespace veska::learning {

std::optional<ClassLinkChanges> ClassLinkChangesFor(
    const std::map<std::string, std::string>& stored, const std::string& pupil,
    const std::function<std::optional<std::string>()>& new_device) {
  if (pupil.empty()) return ClassLinkChanges{{kClassPupilSetting, std::nullopt}};
  const auto device = stored.find(kClassDeviceSetting);
  // A seat linked before the device's pupil was kept has the linked pupil's device.
  auto made_for = stored.find(kClassDevicePupilSetting);
  if (made_for == stored.end()) made_for = stored.find(kClassPupilSetting);
  if (device != stored.end() && made_for != stored.end() && made_for->second == pupil) {
    return ClassLinkChanges{{kClassPupilSetting, pupil},
                            {kClassDeviceSetting, device->second},
                            {kClassDevicePupilSetting, pupil}};
  }
  const std::optional<std::string> fresh = new_device();
  if (!fresh) return std::nullopt;
  return ClassLinkChanges{{kClassPupilSetting, pupil},
                          {kClassDeviceSetting, *fresh},
                          {kClassDevicePupilSetting, pupil}};
}

using history_detail::kReviewColumns;

std::int64_t ReviewHistory::ClassSent(int learner, const std::string& device) const {
  Statement select(db_, "SELECT seq FROM class_sent WHERE learner=?1 AND device=?2", path_);
  select.Bind(1, learner).BindText(2, device);
  return select.Step() ? select.Int(0) : 0;
}

void ReviewHistory::SetClassSent(int learner, const std::string& device, std::int64_t seq) {
  Execute("BEGIN IMMEDIATE");
  try {
    Statement mark(
        db_, "INSERT OR REPLACE INTO class_sent (learner, device, seq) VALUES (?1, ?2, ?3)", path_);
    mark.Bind(1, learner).BindText(2, device).Bind(3, seq);
    mark.Step();
    // A file whose ids were given again before they were kept (an older program) must not
    // give one the class holds already.
    KeepSequence(seq);
    Execute("COMMIT");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

ClassOutbox ReviewHistory::ClassOutgoing(int learner, std::int64_t after) const {
  ClassOutbox outbox;
  Statement reviews(
      db_,
      std::string("SELECT ") + kReviewColumns +
          " FROM review_log WHERE id>?1 AND +learner=?2 AND origin IS NULL ORDER BY id",
      path_);
  reviews.Bind(1, after).Bind(2, learner);
  while (reviews.Step()) outbox.reviews.push_back(reviews.Review());
  Statement changes(db_,
                    "SELECT seq, change, of_device, of_seq, changed_at FROM class_change WHERE "
                    "learner=?1 AND device='' AND seq>?2 ORDER BY seq",
                    path_);
  changes.Bind(1, learner).Bind(2, after);
  while (changes.Step()) {
    outbox.changes.push_back({"", changes.Int(0), static_cast<ClassChangeKind>(changes.Int(1)),
                              changes.Text(2), changes.Int(3), changes.Int(4)});
  }
  return outbox;
}

long ReviewHistory::ClassWaiting(int learner, std::int64_t after) const {
  // The ids above the mark are few and found through the table's own order (the unary +
  // keeps the learner's indexes, which hold all its reviews, out of it).
  Statement count(db_,
                  "SELECT (SELECT COUNT(*) FROM review_log WHERE id>?1 AND +learner=?2 AND origin "
                  "IS NULL) + (SELECT COUNT(*) FROM class_change WHERE learner=?2 AND device='' "
                  "AND seq>?1)",
                  path_);
  count.Bind(1, after).Bind(2, learner);
  return count.Step() ? static_cast<long>(count.Int(0)) : 0;
}

std::map<std::string, std::int64_t> ReviewHistory::ClassReceived(int learner) const {
  Statement select(db_, "SELECT device, seq FROM class_received WHERE learner=?1", path_);
  select.Bind(1, learner);
  std::map<std::string, std::int64_t> marks;
  while (select.Step()) marks[select.Text(0)] = select.Int(1);
  return marks;
}

// A change names a review by its device and sequence number: made here, it is the row of
// that id; else the row brought in from that device. An undo is honoured only from the
// device that made the review (no device takes back another's answer); a retirement from
// any device of the pupil, which retires the card there too.
void ReviewHistory::ApplyChange(int learner, const std::string& own_device,
                                const ClassChange& change) {
  if (change.change == ClassChangeKind::kUndone && change.of_device != change.device) return;
  const bool here = change.of_device.empty() || change.of_device == own_device;
  const std::string target = here ? " learner=?1 AND origin IS NULL AND id=?2"
                                  : " learner=?1 AND origin=?3 AND origin_seq=?2";
  const std::string sql =
      change.change == ClassChangeKind::kUndone
          ? "DELETE FROM review_log WHERE" + target
          : "UPDATE review_log SET retired=(SELECT COALESCE(MAX(retired), 0) + 1 FROM "
            "review_log) WHERE retired=0 AND" +
                target;
  Statement apply(db_, sql, path_);
  apply.Bind(1, learner).Bind(2, change.of_seq);
  if (!here) apply.BindText(3, change.of_device);
  apply.Step();
}

void ReviewHistory::ReplayLearner(int learner, const std::map<CardKey, PhraseWording>& wordings) {
  auto upsert = UpsertStatement();
  for (const CardState& state : ComputeStatesFromLog(learner)) {
    const auto wording = wordings.find(state.key);
    StoreState(*upsert, state, wording == wordings.end() ? nullptr : &wording->second);
  }
  Statement orphans(db_,
                    "DELETE FROM card_state WHERE learner=?1 AND NOT EXISTS (SELECT 1 FROM "
                    "review_log r WHERE r.retired=0 AND r.learner=card_state.learner AND "
                    "r.phrase=card_state.phrase AND r.direction=card_state.direction)",
                    path_);
  orphans.Bind(1, learner);
  orphans.Step();
}

long ReviewHistory::TakeIn(int learner, const std::string& own_device, const ClassIntake& intake,
                           const std::function<void(long stored)>& after_row) {
  Execute("BEGIN IMMEDIATE");
  try {
    // The rows brought in take ids of the sequence too, so that no later review made here
    // is given one of them.
    std::int64_t next = NextSequence() - 1;
    Statement generation(db_, "SELECT COALESCE(MAX(retired), 0) + 1 FROM review_log", path_);
    const std::int64_t retired = generation.Step() ? generation.Int(0) : 1;
    Statement insert(db_,
                     "INSERT OR IGNORE INTO review_log (id, learner, phrase, direction, "
                     "reviewed_at, grade, answer, duration_ms, kind, retired, spoken, origin, "
                     "origin_seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
                     path_);
    Statement waiting(db_,
                      "SELECT device, seq, change, of_device, of_seq, changed_at FROM class_change "
                      "WHERE learner=?1 AND of_device=?2 AND of_seq=?3",
                      path_);
    std::map<CardKey, PhraseWording> wordings;
    std::vector<ClassChange> earlier;  // changes received before the rows they name
    long stored = 0;
    for (const PulledReview& pulled : intake.reviews) {
      const ReviewEntry& r = pulled.entry;
      sqlite3_reset(insert.handle());
      insert.Bind(1, next + 1)
          .BindKey(2, {learner, r.key.phrase, r.key.direction})
          .Bind(5, r.time)
          .Bind(6, static_cast<int>(r.grade))
          .BindText(7, Cp866ToUtf8(r.answer))
          .Bind(8, r.duration_ms)
          .Bind(9, static_cast<int>(r.kind))
          .Bind(10, r.retired ? retired : 0)
          .Bind(11, r.spoken ? 1 : 0)
          .BindText(12, r.origin)
          .Bind(13, r.origin_seq);
      insert.Step();
      if (sqlite3_changes(db_) == 0) continue;  // taken in before
      ++next;
      ++stored;
      wordings[{learner, r.key.phrase, r.key.direction}] = pulled.wording;
      sqlite3_reset(waiting.handle());
      waiting.Bind(1, learner).BindText(2, r.origin).Bind(3, r.origin_seq);
      while (waiting.Step()) {
        earlier.push_back({waiting.Text(0), waiting.Int(1),
                           static_cast<ClassChangeKind>(waiting.Int(2)), waiting.Text(3),
                           waiting.Int(4), waiting.Int(5)});
      }
      if (after_row) after_row(stored);
    }
    Statement keep(db_,
                   "INSERT OR IGNORE INTO class_change (learner, device, seq, change, of_device, "
                   "of_seq, changed_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                   path_);
    for (const ClassChange& change : intake.changes) {
      sqlite3_reset(keep.handle());
      keep.Bind(1, learner).BindText(2, change.device).Bind(3, change.seq);
      keep.Bind(4, static_cast<int>(change.change)).BindText(5, change.of_device);
      keep.Bind(6, change.of_seq).Bind(7, change.time);
      keep.Step();
      ApplyChange(learner, own_device, change);
    }
    for (const ClassChange& change : earlier) ApplyChange(learner, own_device, change);
    Statement mark(db_,
                   "INSERT OR REPLACE INTO class_received (learner, device, seq) VALUES (?1, ?2, "
                   "?3)",
                   path_);
    for (const auto& [device, seq] : intake.received) {
      sqlite3_reset(mark.handle());
      mark.Bind(1, learner).BindText(2, device).Bind(3, seq);
      mark.Step();
    }
    KeepSequence(next);
    ReplayLearner(learner, wordings);
    Execute("COMMIT");
    return stored;
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

}  // namespace veska::learning
