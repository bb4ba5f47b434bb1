/*
 * Checks the review history against a real SQLite file in the fixture's scratch directory. Record
 * appends a grade to the log and moves the card's stored state in step, and most tests compare
 * those two: the states replayed from the log must equal the stored ones after undo, retirement,
 * new weights or a killed writer. Other tests open the file a second time, through SQLite directly
 * or as a read-only history, to see what is really on disk, or to turn it into an older or newer
 * schema. A test that resets history_ must not call history() until it is set again.
 */
#include "learning/review_history.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "history_fixture.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace {

using testing::At;
using testing::HistoryTest;

// Two cards of the same learner and phrase: the direction is part of the key, so each has a state
// of its own.
constexpr CardKey kRuEn{1, 7, Direction::kRussianToEnglish};
constexpr CardKey kEnRu{1, 7, Direction::kEnglishToRussian};

// A little of everything: both directions, two learners, lapses, a same-day repeat.
void RecordMixedLog(ReviewHistory& history) {
  // The times grow for each learner, as Record would otherwise move them. The first card gets four
  // log entries here but only three count as reviews, since the one at 9:05 repeats the same day.
  const CardKey other_learner{3, 7, Direction::kRussianToEnglish};
  history.Record(kRuEn, At(2027, 1, 1), Grade::kAgain, "x", 900);
  history.Record(kRuEn, At(2027, 1, 1, 9, 5), Grade::kGood, "y", 800);  // repeat
  history.Record(kEnRu, At(2027, 1, 2), Grade::kEasy, "z", 700);
  history.Record(other_learner, At(2027, 1, 2), Grade::kHard, "w", 600);
  history.Record(kRuEn, At(2027, 1, 2), Grade::kGood, "v", 500);
  history.Record(kRuEn, At(2027, 1, 9), Grade::kAgain, "u", 400);
  history.Record(other_learner, At(2027, 2, 1), Grade::kGood, "t", 300);
}

TEST_F(HistoryTest, GradeMovesTheCardAndIsLogged) {
  const ReviewEntry entry =
      history().Record(kRuEn, At(2027, 1, 3, 9, 0), Grade::kGood, Cp("Поезд ушёл"), 4200);
  EXPECT_EQ(entry.kind, ReviewKind::kFirst);
  auto card = history().Card(kRuEn);
  ASSERT_TRUE(card);
  const std::int64_t day = LocalDay(At(2027, 1, 3));
  EXPECT_EQ(card->first_day, day);
  EXPECT_EQ(card->last_day, day);
  // No memory and zero days passed stand for a card never seen, so this is the interval a first
  // good grade gives.
  EXPECT_EQ(card->due_day,
            day + history().fsrs().Review(std::nullopt, 0, Grade::kGood).interval_days);
  EXPECT_FALSE(history().Card(kEnRu));

  // Learner 0 asks for the reviews of all learners; the two times bound the period.
  auto log = history().Reviews(0, 0, At(2030, 1, 1));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].answer, Cp("Поезд ушёл"));
  EXPECT_EQ(log[0].duration_ms, 4200);
  EXPECT_EQ(log[0].time, At(2027, 1, 3, 9, 0));
}

TEST_F(HistoryTest, RepeatOnTheSameDayIsLoggedWithoutMovingTheCard) {
  history().Record(kRuEn, At(2027, 1, 3, 9, 0), Grade::kAgain, "", 0);
  // A copy of the state, since the next Record could change the stored one.
  const CardState after_failure = *history().Card(kRuEn);
  EXPECT_EQ(history().Record(kRuEn, At(2027, 1, 3, 9, 4), Grade::kEasy, "", 0).kind,
            ReviewKind::kRepeat);
  // Even an easy grade leaves stability, due day and counts as the failure set them; otherwise a
  // card failed and repeated minutes later would look well known.
  EXPECT_EQ(*history().Card(kRuEn), after_failure);
  EXPECT_EQ(history().Record(kRuEn, At(2027, 1, 4), Grade::kGood, "", 0).kind, ReviewKind::kReview);
  // The first grade and the one on 4 January; the repeat between them is not counted.
  EXPECT_EQ(history().Card(kRuEn)->reviews, 2);
}

TEST_F(HistoryTest, EverythingSurvivesAReopen) {
  RecordMixedLog(history());
  const auto cards = history().Cards(1);
  const auto log = history().Reviews(0, 0, At(2030, 1, 1));
  // The second read must come from the file, as nothing of the first object is left.
  Reopen();
  EXPECT_EQ(history().Cards(1), cards);
  EXPECT_EQ(history().Reviews(0, 0, At(2030, 1, 1)).size(), log.size());
}

TEST_F(HistoryTest, StatesRebuiltFromTheLogEqualTheStoredOnes) {
  RecordMixedLog(history());
  // ComputeStatesFromLog gives the states learner by learner, so the stored ones are gathered in
  // the same order, 1 before 3, for the vectors to compare equal.
  std::vector<CardState> stored = history().Cards(1);
  for (const CardState& card : history().Cards(3)) stored.push_back(card);
  EXPECT_EQ(history().ComputeStatesFromLog(), stored);

  // A lost card_state table comes back whole.
  {
    // A second connection beside the open history. Its DELETE commits at once, and the history
    // sees the empty table on its next read, which shows that Cards reads the database and keeps
    // no copy.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "DELETE FROM card_state", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  EXPECT_TRUE(history().Cards(1).empty());
  // Replays the log, which the DELETE did not touch, and writes the states back.
  history().RebuildStates();
  std::vector<CardState> rebuilt = history().Cards(1);
  for (const CardState& card : history().Cards(3)) rebuilt.push_back(card);
  EXPECT_EQ(rebuilt, stored);
}

TEST_F(HistoryTest, UndoTakesBackOnlyTheNewestGradeOfItsLearner) {
  const ReviewEntry first = history().Record(kRuEn, At(2027, 1, 1), Grade::kGood, "", 0);
  const CardState before = *history().Card(kRuEn);
  const ReviewEntry second = history().Record(kRuEn, At(2027, 1, 5), Grade::kAgain, "", 0);
  // Recorded last of all, so the undo of `second` below works only if the newest grade is looked
  // for per learner and not in the whole log.
  const ReviewEntry other =
      history().Record({2, 7, Direction::kRussianToEnglish}, At(2027, 1, 5), Grade::kGood, "", 0);
  EXPECT_FALSE(history().Undo(first.id)) << "not the newest of learner 1";
  ASSERT_TRUE(history().Undo(second.id));
  // The whole state goes back, not just the due day: the lapse and the changed stability are gone
  // too.
  EXPECT_EQ(*history().Card(kRuEn), before);
  // Refused a moment ago, the first grade may go now that it is the learner's newest. With no
  // grade left the card has no state at all.
  ASSERT_TRUE(history().Undo(first.id));
  EXPECT_FALSE(history().Card(kRuEn)) << "back to a new card";
  EXPECT_TRUE(history().Card(other.key)) << "learner 2 untouched";
  EXPECT_EQ(history().Reviews(1, 0, At(2030, 1, 1)).size(), 0u);
}

TEST_F(HistoryTest, SchemaVersionAndJournal) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // Gives the first column of the first row as text, or an empty string when there is no row.
  auto pragma = [&](const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
      // Copied into the string before the statement is finalized, which frees the text SQLite
      // returned.
      value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    // An unfinished statement would keep sqlite3_close from closing the database.
    sqlite3_finalize(stmt);
    return value;
  };
  EXPECT_EQ(pragma("PRAGMA user_version"), std::to_string(kHistorySchemaVersion));
  // WAL mode is stored in the file, so this connection reports what the history set.
  EXPECT_EQ(pragma("PRAGMA journal_mode"), "wal");
  // A database from a newer program is refused rather than misread.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version=99", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  // The version is checked on opening, so the open history has to go first. It stays closed for
  // the rest of the test, which the fixture's destructor allows.
  history_.reset();
  EXPECT_THROW(ReviewHistory{path_}, HistoryError);
  // SQLite can create a database file but not the directories above it, so this open fails.
  EXPECT_THROW(ReviewHistory{dir_ + "/missing/dir/x.db"}, HistoryError);
}

// A file of the first schema (no retired reviews, no wordings, no weights) is read as it
// is, read-only too, and upgraded when opened for writing, its reviews kept.
TEST_F(HistoryTest, AnOlderFileIsReadAndUpgraded) {
  // The fixture has already made a file of the current schema. Closing it first lets SQLite fold
  // in and delete the WAL, so removing the one file leaves nothing of it behind.
  history_.reset();
  std::filesystem::remove(path_);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // One card with the one review it came from, the state as a first good grade leaves it:
  // stability 2.3065, due on day 20822, three days after 20819. user_version=1 is what tells the
  // history which schema it has before it.
  ASSERT_EQ(sqlite3_exec(db, R"sql(
    CREATE TABLE review_log (id INTEGER PRIMARY KEY, learner INTEGER NOT NULL,
      phrase INTEGER NOT NULL, direction INTEGER NOT NULL, reviewed_at INTEGER NOT NULL,
      grade INTEGER NOT NULL, answer TEXT NOT NULL, duration_ms INTEGER NOT NULL,
      kind INTEGER NOT NULL);
    CREATE TABLE card_state (learner INTEGER NOT NULL, phrase INTEGER NOT NULL,
      direction INTEGER NOT NULL, stability REAL NOT NULL, difficulty REAL NOT NULL,
      first_day INTEGER NOT NULL, last_day INTEGER NOT NULL, due_day INTEGER NOT NULL,
      reviews INTEGER NOT NULL, lapses INTEGER NOT NULL,
      PRIMARY KEY (learner, phrase, direction)) WITHOUT ROWID;
    INSERT INTO review_log VALUES (1, 1, 7, 0, 1798794000, 3, 'a', 100, 0);
    INSERT INTO card_state VALUES (1, 7, 0, 2.3065, 2.1181, 20819, 20819, 20822, 1, 0);
    PRAGMA user_version=1;)sql",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    // Opened read-only, the file cannot be upgraded, so each read has to do without the columns
    // and tables it lacks and give the empty answer: not retired, not spoken, no weights, no
    // decks. The block closes the reader before the writer upgrades the file.
    ReviewHistory reader(path_, {}, HistoryAccess::kReadOnly);
    ASSERT_EQ(reader.Cards(1).size(), 1u);
    EXPECT_FALSE(reader.Reviews(1, 0, At(2030, 1, 1)).at(0).retired);
    EXPECT_FALSE(reader.Reviews(1, 0, At(2030, 1, 1)).at(0).spoken);
    EXPECT_FALSE(reader.Weights(1));
    EXPECT_TRUE(reader.Suspended(1).empty());
    EXPECT_TRUE(reader.AllVariants(1).empty());
    EXPECT_TRUE(reader.Decks().empty());
    EXPECT_FALSE(reader.Scope(1));
    EXPECT_TRUE(reader.LearnerSettings(1).empty());
  }
  // Opening for writing does the upgrade; the calls below each use something the first schema had
  // no place for.
  ReviewHistory writer(path_);
  EXPECT_EQ(writer.Cards(1).size(), 1u);
  writer.Record(kRuEn, At(2027, 1, 5), Grade::kGood, "b", 100, nullptr, /*spoken=*/true);
  EXPECT_TRUE(writer.Reviews(1, At(2027, 1, 5), At(2030, 1, 1)).at(0).spoken)
      << "the upgrade added the spoken answers' column";
  EXPECT_TRUE(writer.Suspend(kRuEn, At(2027, 1, 5))) << "the upgrade made the new tables";
  EXPECT_TRUE(writer.AddVariant(kRuEn, "b"));
  // Phrase 7 has two reviews by now, the one from the old file and the one just recorded, so old
  // rows can be retired as well.
  EXPECT_EQ(writer.Retire(7), 2);
  EXPECT_TRUE(writer.Cards(1).empty());
  // A deck holds phrase numbers, so 7 can join one although its cards were just retired.
  writer.AddToDecks({{"upgraded", {7}}});
  EXPECT_EQ(writer.Decks(), (std::vector<DeckCount>{{"upgraded", 1}}));
}

// A file of the second schema (no spoken answers) reads read-only as typed answers and
// gains the column when opened for writing.
TEST_F(HistoryTest, ASecondSchemaFileReadsAndGainsSpokenAnswers) {
  // Builds the older file backwards: a current one is written and closed, then loses what later
  // schemas added.
  history().Record(kRuEn, At(2027, 1, 5), Grade::kGood, "b", 100);
  history_.reset();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
  // The index goes first, because SQLite refuses to drop a column an index still uses. Setting
  // user_version to 2 makes the next open for writing take the upgrade.
  ASSERT_EQ(sqlite3_exec(db,
                         "DROP INDEX review_log_origin; "
                         "ALTER TABLE review_log DROP COLUMN origin; "
                         "ALTER TABLE review_log DROP COLUMN origin_seq; "
                         "ALTER TABLE review_log DROP COLUMN spoken; PRAGMA user_version=2",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  {
    ReviewHistory reader(path_, {}, HistoryAccess::kReadOnly);
    ASSERT_EQ(reader.Reviews(1, 0, At(2030, 1, 1)).size(), 1u);
    EXPECT_FALSE(reader.Reviews(1, 0, At(2030, 1, 1)).at(0).spoken);
  }
  ReviewHistory writer(path_);
  writer.Record(kRuEn, At(2027, 1, 9), Grade::kHard, "b", 100, nullptr, true);
  const auto reviews = writer.Reviews(1, 0, At(2030, 1, 1));
  ASSERT_EQ(reviews.size(), 2u);
  // The old row takes the new column's default and the new row its own value; the reviews come
  // oldest first.
  EXPECT_FALSE(reviews[0].spoken);
  EXPECT_TRUE(reviews[1].spoken);
}

TEST_F(HistoryTest, DecksHoldTheirPhrasesUntilTheyAreDeleted) {
  history().AddToDecks({{"verbs", {12, 10, 11}}, {"travel", {11}}});
  // 11 is in the deck already, so verbs grows from three phrases to four, not five.
  history().AddToDecks({{"verbs", {11, 13}}});  // a second import adds, without doubles
  // Decks come in order of name and phrases in order of number, whatever the order they were added
  // in.
  EXPECT_EQ(history().Decks(), (std::vector<DeckCount>{{"travel", 1}, {"verbs", 4}}));
  EXPECT_EQ(history().DeckPhrases("verbs"), (std::vector<int>{10, 11, 12, 13}));
  EXPECT_TRUE(history().DeckPhrases("Verbs").empty()) << "names are matched exactly";
  history().Retire(11);
  // Phrase 11 was the only one in travel, so that deck disappears, while verbs keeps three of its
  // four.
  EXPECT_EQ(history().Decks(), (std::vector<DeckCount>{{"verbs", 3}}))
      << "a deck lives while it holds a phrase";
  Reopen();
  EXPECT_EQ(history().DeckPhrases("verbs"), (std::vector<int>{10, 12, 13}));
}

TEST_F(HistoryTest, AScopeIsKeptPerLearnerUntilChanged) {
  // A learner who never chose a scope has none, which differs from the empty scope set further
  // down: that one is kept and read back as a value.
  EXPECT_FALSE(history().Scope(1));
  const LearnerScope deck{"deck=Глаголы", "ru-en", true};
  history().SetScope(1, deck);
  history().SetScope(2, {"numbers=415-424", "both", false});
  Reopen();
  EXPECT_EQ(history().Scope(1), deck);
  history().SetScope(1, {});
  EXPECT_EQ(history().Scope(1), LearnerScope{});
  EXPECT_EQ(history().Scope(2)->scope, "numbers=415-424");
}

TEST_F(HistoryTest, ALearnersSettingsAreItsOwnAndChangeTogether) {
  EXPECT_TRUE(history().LearnerSettings(1).empty());
  history().SetLearnerSettings(1, {{"reviews_per_day", "50"}, {"speech", "off"}});
  history().SetLearnerSettings(2, {{"reviews_per_day", "10"}});
  Reopen();
  using Values = std::map<std::string, std::string>;
  EXPECT_EQ(history().LearnerSettings(1), (Values{{"reviews_per_day", "50"}, {"speech", "off"}}));
  // A value replaces the old one and nullopt removes the key, both in the same call.
  history().SetLearnerSettings(1, {{"reviews_per_day", "60"}, {"speech", std::nullopt}});
  EXPECT_EQ(history().LearnerSettings(1), (Values{{"reviews_per_day", "60"}}));
  EXPECT_EQ(history().LearnerSettings(2), (Values{{"reviews_per_day", "10"}}));
}

// Suspensions and accepted variants belong to one card of one learner, survive a reopen,
// and go with a retired phrase (the number may hold another phrase next).
TEST_F(HistoryTest, SuspendedCardsAndAcceptedVariants) {
  const CardKey other_direction{1, 7, Direction::kEnglishToRussian};
  const CardKey other_learner{2, 7, Direction::kRussianToEnglish};
  EXPECT_TRUE(history().Suspend(kRuEn, At(2027, 1, 1)));
  // Suspend, AddVariant and their opposites return whether they changed anything, so a repeated
  // call gives false.
  EXPECT_FALSE(history().Suspend(kRuEn, At(2027, 1, 2))) << "already";
  EXPECT_TRUE(history().Suspend({1, 3, Direction::kEnglishToRussian}, At(2027, 1, 1)));
  EXPECT_TRUE(history().AddVariant(kRuEn, "There is a cat"));
  EXPECT_FALSE(history().AddVariant(kRuEn, "There is a cat"));
  EXPECT_TRUE(history().AddVariant(kRuEn, Cp("Ёж")));
  EXPECT_TRUE(history().AddVariant(other_direction, "x"));
  Reopen();
  // Ordered by phrase, so 3 comes before 7 although it was suspended later.
  EXPECT_EQ(history().Suspended(1),
            (std::vector<CardKey>{{1, 3, Direction::kEnglishToRussian}, kRuEn}));
  EXPECT_TRUE(history().IsSuspended(kRuEn));
  EXPECT_FALSE(history().IsSuspended(other_direction));
  EXPECT_FALSE(history().IsSuspended(other_learner));
  EXPECT_EQ(history().Variants(kRuEn), (std::vector<std::string>{"There is a cat", Cp("Ёж")}));
  EXPECT_TRUE(history().Variants(other_learner).empty());
  // Two variants of one direction and one of the other, all of learner 1.
  EXPECT_EQ(history().AllVariants(1).size(), 3u);
  EXPECT_TRUE(history().RemoveVariant(kRuEn, Cp("Ёж")));
  EXPECT_FALSE(history().RemoveVariant(kRuEn, Cp("Ёж")));
  EXPECT_TRUE(history().Resume(kRuEn));
  EXPECT_FALSE(history().Resume(kRuEn));
  // Suspended again so that Retire finds a suspension to remove, along with the variants left in
  // both directions of phrase 7.
  history().Suspend(kRuEn, At(2027, 1, 3));
  history().Record(kRuEn, At(2027, 1, 3), Grade::kGood, "", 0);
  history().Retire(7);
  EXPECT_EQ(history().Suspended(1).size(), 1u) << "only phrase 3 is left";
  EXPECT_TRUE(history().AllVariants(1).empty());
}

TEST_F(HistoryTest, RetiredPhrasesAndReplacedWordings) {
  const PhraseWording asked{7, "Good night", Cp("Спокойной ночи")};
  // The wording is stored with the review, so a later list of phrases can be compared with what
  // the learner was really asked.
  history().Record(kRuEn, At(2027, 1, 1), Grade::kGood, "a", 100, &asked);
  history().Record({2, 7, Direction::kEnglishToRussian}, At(2027, 1, 1), Grade::kGood, "a", 100);
  // Only the English differs. A phrase counts as replaced when both of its sides have changed, so
  // a corrected typo keeps its cards.
  const std::vector<PhraseWording> corrected = {{7, "Good night!", asked.russian}};
  EXPECT_TRUE(history().ReplacedPhrases(corrected).empty()) << "one wording changed: the same";
  const std::vector<PhraseWording> replaced = {{7, "Thank you", Cp("Спасибо")}};
  EXPECT_EQ(history().ReplacedPhrases(replaced), std::vector<int>{7});
  // Counts phrases and not reviews: two reviews are retired here. Learner 2's goes too, though it
  // was recorded without a wording.
  EXPECT_EQ(history().RetireReplaced(replaced), 1);
  EXPECT_TRUE(history().Cards(1).empty());
  EXPECT_TRUE(history().Cards(2).empty()) << "the phrase is gone for every learner";
  EXPECT_TRUE(history().Reviews(0, 0, At(2030, 1, 1)).empty());
  int kept = 0;
  // Retired reviews stay in the log but are left out unless asked for, as the last argument does
  // here.
  history().ForEachReview(
      0, [&](const ReviewEntry& e) { kept += e.retired; }, true);
  EXPECT_EQ(kept, 2);
  // The replay has to skip the retired reviews, or the old phrase's progress would return under
  // the new phrase's number.
  history().RebuildStates();
  EXPECT_TRUE(history().Cards(1).empty()) << "a rebuild does not bring them back";
  // The new phrase starts as new cards; its first review is a first one.
  EXPECT_EQ(history().Record(kRuEn, At(2027, 1, 2), Grade::kGood, "", 0).kind, ReviewKind::kFirst);
}

// The log never runs backwards: a grade given at an earlier time than the learner's last
// (a clock set back) is recorded at the time of the last.
TEST_F(HistoryTest, AGradeIsNeverWrittenBeforeTheLearnersLast) {
  history().Record(kRuEn, At(2027, 1, 5), Grade::kGood, "", 0);
  // Another card of the same learner: the order is kept over the learner's whole log, not card by
  // card. The card's last day follows the moved time, 5 January and not the 2nd.
  const ReviewEntry earlier = history().Record(kEnRu, At(2027, 1, 2), Grade::kGood, "", 0);
  EXPECT_EQ(earlier.time, At(2027, 1, 5));
  EXPECT_EQ(history().Card(kEnRu)->last_day, LocalDay(At(2027, 1, 5)));
  const ReviewEntry other =
      history().Record({2, 1, kRuEn.direction}, At(2027, 1, 2), Grade::kGood, "", 0);
  EXPECT_EQ(other.time, At(2027, 1, 2)) << "another learner's clock is its own";
}

TEST_F(HistoryTest, FittedWeightsAreKeptAndReplayTheLearnersCards) {
  history().Record(kRuEn, At(2027, 1, 1), Grade::kGood, "", 0);
  history().Record(kRuEn, At(2027, 1, 4), Grade::kGood, "", 0);
  history().Record({2, 7, kRuEn.direction}, At(2027, 1, 1), Grade::kGood, "", 0);
  const CardState before = *history().Card(kRuEn);
  LearnerWeights fitted{FsrsParameters{}.w, 150, 0.5, 0.4, At(2027, 1, 4)};
  // The first four weights are the starting stabilities for the four grades, so index 2 belongs to
  // a good one.
  fitted.w[2] = 5.0;  // a good first grade gives 5 days
  history().SetWeights(1, fitted);
  EXPECT_EQ(history().Weights(1)->w, fitted.w);
  EXPECT_FALSE(history().Weights(2));
  // SetWeights replays the learner's cards at once, without waiting for the next grade. Learner 2
  // has no weights and stays at the default 2.3065.
  EXPECT_GT(history().Card(kRuEn)->memory.stability, before.memory.stability);
  EXPECT_DOUBLE_EQ(history().Card({2, 7, kRuEn.direction})->memory.stability, 2.3065);
  Reopen();
  EXPECT_DOUBLE_EQ(history().FsrsFor(1).parameters().w[2], 5.0);
  std::vector<CardState> stored = history().Cards(1);
  for (const CardState& state : history().Cards(2)) stored.push_back(state);
  // Replaying learner 1 with the default weights would give other states than the stored ones.
  EXPECT_EQ(history().ComputeStatesFromLog(), stored) << "the log replays with each one's weights";
}

// Read-only, an existing history is read as it is (while the writer still has it open)
// and refuses changes; a missing one is refused and not created.
TEST_F(HistoryTest, ReadOnlyReadsAndNeverCreatesOrWrites) {
  history().Record(kRuEn, At(2027, 1, 1), Grade::kGood, "a", 100);
  // WAL mode lets a second connection read while the writer stays open.
  ReviewHistory reader(path_, {}, HistoryAccess::kReadOnly);
  EXPECT_EQ(reader.Cards(1), history().Cards(1));
  EXPECT_EQ(reader.Reviews(0, 0, At(2030, 1, 1)).size(), 1u);
  EXPECT_THROW(reader.Record(kEnRu, At(2027, 1, 2), Grade::kGood, "b", 100), HistoryError);
  // Counted through the writer, so a row that slipped in before the throw would show.
  EXPECT_EQ(history().Reviews(0, 0, At(2030, 1, 1)).size(), 1u);

  const std::string missing = dir_ + "/other.db";
  // The extra parentheses keep the macro from taking the commas inside the braces as separators of
  // its own arguments.
  EXPECT_THROW((ReviewHistory{missing, {}, HistoryAccess::kReadOnly}), HistoryError);
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// A writer killed with SIGKILL between or inside its transactions: every grade it
// reported as written is there, at most the one in flight is lost, and the card states
// still agree with the log.
TEST_F(HistoryTest, KilledWriterLosesAtMostTheGradeInFlight) {
  // Closed before the fork, since an SQLite connection must not be carried into a child process.
  history_.reset();
  for (int acknowledged_before_kill : {1, 25, 120}) {
    int acks[2];
    ASSERT_EQ(::pipe(acks), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(acks[0]);
      // The child opens its own connection and never leaves this loop except by the kill or _exit,
      // so it cannot run the rest of the test or the fixture's clean-up.
      ReviewHistory writer(path_);
      for (int i = 0;; ++i) {
        // Spreads the grades over five learners, 37 phrases and both directions, 40 grades to a
        // day, so that cards come back on later days and the states have something to disagree
        // about. The times never go backwards.
        const CardKey key{1 + i % 5, 1 + i % 37, static_cast<Direction>(i % 2)};
        writer.Record(key, At(2027, 1, 1 + i / 40), static_cast<Grade>(1 + i % 4), "answer", i);
        // Sent only after Record has returned, so each byte stands for a grade reported as
        // written. Sent earlier, it could count a grade that was never committed.
        const char ack = 1;
        if (::write(acks[1], &ack, 1) != 1) ::_exit(1);
      }
    }
    ::close(acks[1]);
    // The parent has closed its own write end, so read returns 0 once the child is dead. With that
    // end still open the last read below would wait forever.
    int acknowledged = 0;
    char ack;
    while (acknowledged < acknowledged_before_kill && ::read(acks[0], &ack, 1) == 1) {
      ++acknowledged;
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    while (::read(acks[0], &ack, 1) == 1) ++acknowledged;  // written before the kill landed
    ::close(acks[0]);

    // Opening the file recovers whatever the dead writer left in the WAL.
    ReviewHistory reopened(path_);
    const auto log = reopened.Reviews(0, 0, At(2030, 1, 1));
    SCOPED_TRACE(acknowledged_before_kill);
    EXPECT_GE(static_cast<int>(log.size()), acknowledged);
    // The one extra is a grade committed whose byte was not yet sent: with 28 bytes read, the log
    // holds 28 or 29.
    EXPECT_LE(static_cast<int>(log.size()), acknowledged + 1);
    std::vector<CardState> stored;
    for (int learner = 1; learner <= kLearnerCount; ++learner) {
      for (const CardState& card : reopened.Cards(learner)) stored.push_back(card);
    }
    EXPECT_EQ(reopened.ComputeStatesFromLog(), stored);
    // The next round counts from an empty log, so the WAL files must go along with the database.
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + "-wal");
    std::filesystem::remove(path_ + "-shm");
  }
}

}  // namespace
}  // namespace veska::learning
