// The review database's side of the class link: sequence numbers never given twice, the
// changes an undo and a retirement leave for the class, and a pull's intake.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "history_fixture.h"
#include "learning/review_history.h"

namespace veska::learning {
namespace {

using testing::At;
using testing::HistoryTest;

// The first number is the learner and the second the phrase, the same 3 and 7 that the tests pass
// to ClassOutgoing and Retire.
constexpr CardKey kCard{3, 7, Direction::kRussianToEnglish};
constexpr CardKey kOther{3, 8, Direction::kEnglishToRussian};

// Adds to the shared history fixture the two things these tests need: a learner linked to a class,
// and reviews that look as if another device had made them.
class ClassLogTest : public HistoryTest {
 protected:
  // The link consists only of these two learner settings. The device name matters later: a change
  // from elsewhere that names "pc1" means a row made in this database. The default learner is the
  // one in kCard and kOther.
  void Link(int learner = 3) {
    history().SetLearnerSettings(learner,
                                 {{kClassPupilSetting, "Аня"}, {kClassDeviceSetting, "pc1"}});
  }

  // A review of device `device`, sequence number `seq` there.
  static PulledReview Pulled(const std::string& device, std::int64_t seq, const CardKey& key,
                             std::int64_t time, Grade grade) {
    // The entry's own id is not filled in; the row is known by the pair origin and origin_seq,
    // which is how changes name it and how a second intake recognises it.
    PulledReview pulled;
    pulled.entry.key = key;
    pulled.entry.time = time;
    pulled.entry.grade = grade;
    pulled.entry.answer = "x";
    pulled.entry.origin = device;
    pulled.entry.origin_seq = seq;
    pulled.wording = {key.phrase, "hello", "privet"};
    return pulled;
  }

  std::vector<std::int64_t> Ids() {
    std::vector<std::int64_t> ids;
    history().ForEachReview(
        0, [&](const ReviewEntry& r) { ids.push_back(r.id); }, true);
    return ids;
  }
};

// The newest row is undone and the database reopened before the next review, so numbering from the
// highest id still in the log, or from a counter kept in memory, would give the same number twice
// and fail here.
TEST_F(ClassLogTest, AnIdTakenBackIsNeverGivenAgainAndTheUndoOfALinkedLearnerIsKept) {
  const ReviewEntry first = history().Record(kCard, At(2027, 1, 1), Grade::kGood, "", 0);
  const ReviewEntry taken = history().Record(kCard, At(2027, 1, 2), Grade::kAgain, "", 0);
  ASSERT_TRUE(history().Undo(taken.id));
  Reopen();
  const ReviewEntry next = history().Record(kCard, At(2027, 1, 3), Grade::kGood, "", 0);
  EXPECT_GT(next.id, taken.id);
  EXPECT_TRUE(history().ClassOutgoing(3, 0).changes.empty()) << "not linked: nothing to tell";

  Link();
  // Three reviews were recorded and two undone, but only this undo happens after the link. So one
  // review and one change are left to send, which makes the 2 of ClassWaiting below.
  ASSERT_TRUE(history().Undo(next.id));
  const ClassOutbox outbox = history().ClassOutgoing(3, 0);
  ASSERT_EQ(outbox.reviews.size(), 1u);
  EXPECT_EQ(outbox.reviews[0].id, first.id);
  ASSERT_EQ(outbox.changes.size(), 1u);
  EXPECT_EQ(outbox.changes[0].change, ClassChangeKind::kUndone);
  EXPECT_EQ(outbox.changes[0].of_seq, next.id);
  EXPECT_GT(outbox.changes[0].seq, next.id) << "the change is numbered in the same sequence";
  EXPECT_EQ(history().ClassWaiting(3, 0), 2);
  // The change has the highest number so far, so marking it as sent also covers the earlier
  // review, and nothing waits any more.
  history().SetClassSent(3, "pc1", outbox.changes[0].seq);
  EXPECT_EQ(history().ClassWaiting(3, history().ClassSent(3, "pc1")), 0);
  // A new review must be numbered above the sent mark, or it would count as already sent.
  EXPECT_GT(history().Record(kCard, At(2027, 1, 4), Grade::kGood, "", 0).id, outbox.changes[0].seq);
}

TEST_F(ClassLogTest, ARetirementOfALinkedLearnersRowsIsKeptForEachRowHereAndBroughtIn) {
  Link();
  const ReviewEntry own = history().Record(kCard, At(2027, 1, 1), Grade::kGood, "", 0);
  // Learner 1 has a row of the same phrase. It counts among the 3 rows that Retire returns, but
  // leaves no change, since only learner 3 is linked.
  history().Record({1, 7, Direction::kRussianToEnglish}, At(2027, 1, 1), Grade::kGood, "", 0);
  history().TakeIn(3, "pc1", {{Pulled("pc2", 4, kCard, At(2027, 1, 2), Grade::kHard)}, {}, {}});
  EXPECT_EQ(history().Retire(7), 3);
  std::vector<std::pair<std::string, std::int64_t>> named;
  for (const ClassChange& c : history().ClassOutgoing(3, 0).changes) {
    EXPECT_EQ(c.change, ClassChangeKind::kRetired);
    named.push_back({c.of_device, c.of_seq});
  }
  // A row made here is named with an empty device and its own id, a row brought in with its origin
  // and the number it had there. The order of the two is not part of the contract.
  EXPECT_THAT(named,
              ::testing::UnorderedElementsAre(std::pair<std::string, std::int64_t>{"", own.id},
                                              std::pair<std::string, std::int64_t>{"pc2", 4}));
  EXPECT_TRUE(history().ClassOutgoing(1, 0).changes.empty()) << "learner 1 is linked to none";
}

// Two devices' reviews of one card, brought in out of time order, replay by time: the same
// states as the reviews recorded in that order on one device.
TEST_F(ClassLogTest, AnIntakeIsStoredOnceAndReplaysTheUnionInTimeOrder) {
  Link();
  history().Record(kCard, At(2027, 1, 1), Grade::kGood, "", 0);
  history().Record(kCard, At(2027, 1, 20), Grade::kAgain, "", 0);
  // The review of January 10 falls between the two made here on January 1 and 20, so applying it
  // last would give kCard another state than a replay by time. The last member says how far pc2's
  // numbers have been received.
  const ClassIntake intake{{Pulled("pc2", 9, kCard, At(2027, 1, 10), Grade::kEasy),
                            Pulled("pc2", 10, kOther, At(2027, 1, 11), Grade::kGood)},
                           {},
                           {{"pc2", 10}}};
  EXPECT_EQ(history().TakeIn(3, "pc1", intake), 2);
  EXPECT_EQ(history().TakeIn(3, "pc1", intake), 0) << "taken in twice, stored once";
  EXPECT_EQ(history().ClassReceived(3), (std::map<std::string, std::int64_t>{{"pc2", 10}}));
  EXPECT_EQ(history().ClassOutgoing(3, 0).reviews.size(), 2u) << "only rows made here go out";

  // The reference database records the same four reviews itself, in time order and without a link,
  // so equal cards show that the origin of a row does not affect its state.
  ReviewHistory alone(dir_ + "/alone.db");
  alone.Record(kCard, At(2027, 1, 1), Grade::kGood, "", 0);
  alone.Record(kCard, At(2027, 1, 10), Grade::kEasy, "", 0);
  alone.Record(kOther, At(2027, 1, 11), Grade::kGood, "", 0);
  alone.Record(kCard, At(2027, 1, 20), Grade::kAgain, "", 0);
  EXPECT_EQ(history().Cards(3), alone.Cards(3));
  EXPECT_EQ(history().ComputeStatesFromLog(3), history().Cards(3));
  EXPECT_EQ(history().CardWordings(3).at(kOther).english, "hello") << "a card new here";
  // A review made here after the intake never goes before the latest one of the log.
  EXPECT_EQ(history().Record(kCard, At(2027, 1, 15), Grade::kGood, "", 0).time, At(2027, 1, 20));
}

TEST_F(ClassLogTest, ChangesOfOtherDevicesApplyToTheRowsTheyNameEvenWhenTheseComeLater) {
  Link();
  // In the changes below, the first device and number belong to the change itself and the second
  // pair names the row it acts on, so "pc1" with own.id is this row.
  const ReviewEntry own = history().Record(kCard, At(2027, 1, 1), Grade::kGood, "", 0);
  using Kind = ClassChangeKind;
  // pc2 retires its row 5 and ours, takes back its row 6; pc3 cannot take back pc2's row 7.
  history().TakeIn(3, "pc1",
                   {{Pulled("pc2", 6, kOther, At(2027, 1, 3), Grade::kGood),
                     Pulled("pc2", 7, kOther, At(2027, 1, 4), Grade::kHard)},
                    {{"pc2", 8, Kind::kRetired, "pc2", 5, 0},
                     {"pc2", 9, Kind::kRetired, "pc1", own.id, 0},
                     {"pc2", 10, Kind::kUndone, "pc2", 6, 0},
                     {"pc3", 1, Kind::kUndone, "pc2", 7, 0}},
                    {}});
  EXPECT_FALSE(history().Card(kCard)) << "retired by pc2";
  // Row 5 comes with a later pull (its phrase was missing here before).
  EXPECT_EQ(history().TakeIn(3, "pc1",
                             {{Pulled("pc2", 5, kOther, At(2027, 1, 2), Grade::kAgain)},
                              {{"pc2", 8, Kind::kRetired, "pc2", 5, 0}},
                              {}}),
            1);
  std::vector<std::pair<std::int64_t, bool>> rows;  // pc2's sequence numbers, retired
  history().ForEachReview(
      3,
      [&](const ReviewEntry& r) {
        rows.push_back({r.origin_seq, r.retired});
      },
      true);
  // The row made here has number 0 and is retired. Row 6 is gone, taken back by its own device;
  // row 7 stays because pc3 did not make it. Row 5 is retired on arrival, and stands last although
  // its time is earlier than that of row 7.
  EXPECT_EQ(rows, (std::vector<std::pair<std::int64_t, bool>>{{0, true}, {7, false}, {5, true}}));
  EXPECT_TRUE(history().ClassOutgoing(3, 0).changes.empty()) << "received changes are not sent";
  EXPECT_EQ(history().Cards(3), history().ComputeStatesFromLog(3));
}

// A file of the third schema (no reviews from other devices) reads read-only and is
// upgraded when opened for writing, its ids continuing.
TEST_F(ClassLogTest, AThirdSchemaFileReadsAndUpgrades) {
  const ReviewEntry old = history().Record(kCard, At(2027, 1, 1), Grade::kGood, "", 0);
  // Closes the database first, so that the plain SQLite connection below is the only one changing
  // the tables.
  history_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // The index has to go before the columns, because SQLite refuses to drop a column that an index
  // uses.
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP INDEX review_log_origin; "
                         "ALTER TABLE review_log DROP COLUMN origin; "
                         "ALTER TABLE review_log DROP COLUMN origin_seq; DROP TABLE class_change; "
                         "DROP TABLE class_sent; DROP TABLE class_received; "
                         "DROP TABLE review_sequence; PRAGMA user_version=3",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    // The reader has to manage without the dropped columns and tables: the origin reads as empty,
    // nothing counts as received, and the one old review waits to be sent. The block closes it
    // before the file is opened for writing.
    ReviewHistory reader(path_, {}, HistoryAccess::kReadOnly);
    EXPECT_EQ(reader.Reviews(3, 0, At(2030, 1, 1)).at(0).origin, "");
    EXPECT_EQ(reader.ClassWaiting(3, 0), 1);
    EXPECT_TRUE(reader.ClassReceived(3).empty());
  }
  Reopen();
  history().TakeIn(3, "pc1", {{Pulled("pc2", 1, kCard, At(2027, 1, 2), Grade::kGood)}, {}, {}});
  // The row brought in takes a local id as well. If old.id is 1, that row gets at least 2 and the
  // new review must be above 2.
  EXPECT_GT(history().Record(kCard, At(2027, 1, 3), Grade::kGood, "", 0).id, old.id + 1);
  EXPECT_EQ(history().Reviews(3, 0, At(2030, 1, 1)).size(), 3u);
}

}  // namespace
}  // namespace veska::learning
