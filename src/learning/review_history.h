// The learners' review history in one SQLite database beside DAT/ in the working
// directory (veska-review.db): the log of every grade given and the current state of
// every card. The dictionary files are never touched; cards are keyed by phrase number,
// so a changed wording keeps its card and a deleted phrase's reviews stay in the log.
//
// Every grade is one transaction (log row and card state together) in a WAL journal, so
// a killed program loses at most the grade being written. The card states are a cache of
// the log: ComputeStatesFromLog derives them again and RebuildStates stores the result.
// Texts are code page 866 at this interface (deck names and scopes, which come from file
// names, tags and the command line, UTF-8) and UTF-8 in the database. The schema
// version is PRAGMA user_version.
//
// Errors (the file cannot be opened or written, a newer schema) throw HistoryError.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "learning/card.h"
#include "learning/fsrs.h"

struct sqlite3;

namespace veska::learning {

inline constexpr std::string_view kHistoryFileName = "veska-review.db";
// Grades given while the clock was set to another time ($VESKA_NOW) go to a trial
// database beside the real one, started as a copy of it, so that trying a later day never
// steers the real schedule (learning/trial_history.h makes it). Deleting the trial file
// throws the trial away.
inline constexpr std::string_view kTrialHistoryFileName = "veska-review-trial.db";
inline constexpr int kHistorySchemaVersion = 4;

// The database's path in `working_directory` ("" for the current directory).
inline std::string HistoryPath(const std::string& working_directory, bool trial = false) {
  const std::string name(trial ? kTrialHistoryFileName : kHistoryFileName);
  if (working_directory.empty()) return name;
  return working_directory + "/" + name;
}

class HistoryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A phrase's two wordings (code page 866, the halves joined) as the review asked it. A card
// keeps the wordings of its last review, so that a number whose both wordings were
// replaced since (deleted and filled again, here or in another copy of the files) is
// known as a new phrase, while a corrected wording keeps its card.
struct PhraseWording {
  int phrase = 0;
  std::string english;
  std::string russian;
};

// Weights fitted to a learner's own log (learning/fsrs_optimizer.h).
struct LearnerWeights {
  std::array<double, 21> w{};
  int reviews = 0;             // memory-moving reviews fitted on
  double log_loss_before = 0;  // of the weights used until then, on those reviews
  double log_loss_after = 0;
  std::int64_t fitted_at = 0;  // local seconds
  // The days ahead over which a review's gain is summed (learning/review_gain.h), chosen
  // for the learner when the weights were fitted; 0 when none was chosen.
  int horizon_days = 0;
};

// A deck: a named set of phrase numbers (an import of cards, or one of their tags).
struct DeckCount {
  std::string name;  // UTF-8
  int phrases = 0;
  bool operator==(const DeckCount&) const = default;
};

// What a learner's review asks, kept until changed (learning/review_scope.h reads it).
struct LearnerScope {
  std::string scope = "all";       // all, affect=CODE, deck=NAME, numbers=FIRST-LAST (UTF-8)
  std::string direction = "both";  // both, ru-en, en-ru
  bool new_first = false;          // new cards before reviews, up to the day's pace
  bool operator==(const LearnerScope&) const = default;
};

struct ReviewEntry {
  std::int64_t id = 0;  // grows with every review
  CardKey key;
  std::int64_t time = 0;  // local seconds (platform/clock.h: LocalSeconds)
  Grade grade = Grade::kAgain;
  std::string answer;  // as typed, code page 866
  int duration_ms = 0;
  ReviewKind kind = ReviewKind::kFirst;
  // The review belonged to a phrase since deleted (or replaced): kept in the log, it no
  // longer counts for the card now under that number.
  bool retired = false;
  // Said aloud and heard by the recogniser (`answer` holds what was heard), not typed.
  bool spoken = false;
  // Made on another device of the learner's pupil and brought in by the class link
  // (learning/class_sync.h): that device's id and its sequence number there. Empty and 0
  // for a review made here, whose sequence number is its id.
  std::string origin;
  std::int64_t origin_seq = 0;
};

// The learner settings that link a learner to a pupil of the class database.
inline constexpr const char* kClassPupilSetting = "class_pupil";
inline constexpr const char* kClassDeviceSetting = "class_device";
// The pupil the seat's device id was made for. The id stays while the seat is unlinked,
// so that linking it to that pupil again sends none of its rows a second time under
// another id; a seat linked to another pupil gets a fresh one.
inline constexpr const char* kClassDevicePupilSetting = "class_device_pupil";

// The changes of a learner's settings (ReviewHistory::SetLearnerSettings) that link it to
// `pupil`, or unlink it when `pupil` is empty, given its `stored` settings; `new_device`
// makes a fresh device id. nullopt when one was needed and could not be made.
using ClassLinkChanges = std::map<std::string, std::optional<std::string>>;
std::optional<ClassLinkChanges> ClassLinkChangesFor(
    const std::map<std::string, std::string>& stored, const std::string& pupil,
    const std::function<std::optional<std::string>()>& new_device);

// What happened to a review after it was made, sent to the class as a row of its own
// (the class's log only grows): taken back by the review's undo, or retired with its
// phrase.
enum class ClassChangeKind : std::uint8_t { kUndone = 1, kRetired = 2 };

// A change of a review, numbered in the sequence of the device that made the change.
struct ClassChange {
  std::string device;  // the device that made the change; empty: this one
  std::int64_t seq = 0;
  ClassChangeKind change = ClassChangeKind::kUndone;
  std::string of_device;  // the device of the review changed; empty: this one
  std::int64_t of_seq = 0;
  std::int64_t time = 0;  // local seconds
  bool operator==(const ClassChange&) const = default;
};

// A review of another device brought in by a pull, its phrase matched to a number here.
struct PulledReview {
  ReviewEntry entry;      // key.phrase is the number here; origin and origin_seq are set
  PhraseWording wording;  // the phrase's wordings here, kept with a card new here
};

// What one pull brings in: reviews and changes of the pupil's other devices, and the
// highest sequence number now taken in of each device.
struct ClassIntake {
  std::vector<PulledReview> reviews;
  std::vector<ClassChange> changes;
  std::map<std::string, std::int64_t> received;
};

// The rows of a learner made here that the class may not hold yet.
struct ClassOutbox {
  std::vector<ReviewEntry> reviews;
  std::vector<ClassChange> changes;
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

  // The model with the default weights; FsrsFor the one of a learner (its fitted weights,
  // when it has them).
  const Fsrs& fsrs() const { return fsrs_; }
  const Fsrs& FsrsFor(int learner) const;
  const std::string& path() const { return path_; }

  std::optional<CardState> Card(const CardKey& key) const;
  // Every card state of `learner`, by phrase and direction.
  std::vector<CardState> Cards(int learner) const;
  void ForEachCard(int learner, const std::function<void(const CardState&)>& visit) const;
  // The same, quicker, with only what a queue schedules by: key, memory, last_day,
  // due_day and lapses (first_day and reviews are 0).
  void ForEachCardSchedule(int learner, const std::function<void(const CardState&)>& visit) const;

  // Logs a grade of `key` given at `time` and moves the card's state, in one
  // transaction. The returned entry carries its id and how it counted.
  // A time before the learner's last recorded grade is taken as that time, so that the
  // log never runs backwards. `wording`: the wordings the card was asked with; `spoken`:
  // the answer was said aloud and `answer` is what the recogniser heard.
  ReviewEntry Record(const CardKey& key, std::int64_t time, Grade grade, std::string_view answer,
                     int duration_ms, const PhraseWording* wording = nullptr, bool spoken = false);
  // Takes back the review `id` when it is the newest made here by its learner: its log
  // row goes and its card returns to the state of the reviews before. nullopt when it is
  // not. A learner linked to a pupil keeps the undo as a change for the class. Ids are
  // never given twice, so a review taken back never lends its number to another.
  std::optional<ReviewEntry> Undo(std::int64_t id);

  // The reviews of `learner` (0: of all learners) with from <= time < to, in id order.
  std::vector<ReviewEntry> Reviews(int learner, std::int64_t from_time, std::int64_t to_time) const;
  // The cards of `learner` whose newest review was graded 1 at from <= time < to, in the
  // order of those reviews.
  std::vector<CardKey> LastFailed(int learner, std::int64_t from_time, std::int64_t to_time) const;
  // Only the reviews that count (not retired) unless `with_retired`.
  void ForEachReview(int learner, const std::function<void(const ReviewEntry&)>& visit,
                     bool with_retired = false) const;
  // The wordings each card of `learner` was last asked with, for the cards that keep them.
  std::map<CardKey, PhraseWording> CardWordings(int learner) const;

  // The phrase was deleted: the cards of every learner under its number are retired (their
  // log rows stay, marked), so that a new phrase there starts as new cards, and the
  // number leaves its decks. The number of log rows retired. The rows of a learner
  // linked to a pupil are kept as changes for the class too.
  int Retire(int phrase);
  // The live phrases whose cards were last reviewed with two other wordings: another
  // phrase holds the number now.
  std::vector<int> ReplacedPhrases(const std::vector<PhraseWording>& live) const;
  // Retires the ReplacedPhrases; how many phrases.
  int RetireReplaced(const std::vector<PhraseWording>& live);

  // Suspended cards (learning/review_marks.cc): never asked until resumed. Suspend is true
  // when the card was not suspended yet, Resume when it was.
  bool Suspend(const CardKey& key, std::int64_t time);
  bool Resume(const CardKey& key);
  bool IsSuspended(const CardKey& key) const;
  // The suspended cards of `learner`, by phrase and direction.
  std::vector<CardKey> Suspended(int learner) const;
  // Those suspended at `time` or later.
  std::vector<CardKey> SuspendedSince(int learner, std::int64_t time) const;

  // Answers the learner accepted as right for a card, code page 866 as typed. Add is true
  // when the variant is new, Remove when it was there.
  bool AddVariant(const CardKey& key, std::string_view variant);
  bool RemoveVariant(const CardKey& key, std::string_view variant);
  std::vector<std::string> Variants(const CardKey& key) const;
  // Every variant of `learner`, by phrase, direction and variant.
  std::vector<std::pair<CardKey, std::string>> AllVariants(int learner) const;

  // Adds phrase numbers to decks (each made when missing), in one transaction. A deck
  // lives while it holds a phrase.
  void AddToDecks(const std::map<std::string, std::vector<int>>& decks);
  // Every deck with its count of phrases, by name; the phrases of one, by number.
  std::vector<DeckCount> Decks() const;
  std::vector<int> DeckPhrases(const std::string& name) const;

  // The learner's scope, nullopt when never set (everything, both directions).
  std::optional<LearnerScope> Scope(int learner) const;
  void SetScope(int learner, const LearnerScope& scope);

  // The learner's own settings (platform/settings.h: WithLearnerValues lays them over the
  // others), UTF-8 values by name; none when never set.
  std::map<std::string, std::string> LearnerSettings(int learner) const;
  // Sets the named values (nullopt: the learner's own value goes), in one transaction.
  void SetLearnerSettings(int learner,
                          const std::map<std::string, std::optional<std::string>>& changes);

  std::optional<LearnerWeights> Weights(int learner) const;
  // The gain's horizon of the learner: the one kept with its weights, else the default.
  int HorizonFor(int learner) const;
  // Keeps the learner's fitted weights and replays its card states with them, in one
  // transaction.
  void SetWeights(int learner, const LearnerWeights& weights);

  // The card states as the log gives them (of one learner, or of all with 0), by
  // learner, phrase and direction. The reviews are replayed in time order, a tie in the
  // order of their sequence numbers and then of their devices, so that two devices
  // holding the same reviews replay them alike.
  std::vector<CardState> ComputeStatesFromLog(int learner = 0) const;
  // Replaces the stored card states with ComputeStatesFromLog, in one transaction.
  void RebuildStates();

  // The class link's side of the log (learning/class_log.cc; learning/class_sync.h sends
  // and pulls with it). A learner's device is its kClassDeviceSetting.
  //
  // The highest sequence number of the learner's `device` the class confirmed holding (0:
  // none), and setting it after a send; the ids given from then on are above it.
  std::int64_t ClassSent(int learner, const std::string& device) const;
  void SetClassSent(int learner, const std::string& device, std::int64_t seq);
  // The reviews made here and the changes made here of `learner` numbered above `after`,
  // each in sequence order: what the class does not hold when it holds up to `after`.
  ClassOutbox ClassOutgoing(int learner, std::int64_t after) const;
  // How many those are, counted without reading them.
  long ClassWaiting(int learner, std::int64_t after) const;
  // The highest sequence number taken in of each other device of the learner's pupil.
  std::map<std::string, std::int64_t> ClassReceived(int learner) const;
  // Stores a pull in one transaction: the reviews not held yet, the changes (applied to
  // the reviews they name, now or when those come), the marks of `intake.received`, and
  // the learner's card states replayed from the whole log. `own_device`: the learner's
  // device, whose reviews a change may name. `after_row` (tests) is called after each
  // review stored. The number of reviews stored.
  long TakeIn(int learner, const std::string& own_device, const ClassIntake& intake,
              const std::function<void(long stored)>& after_row = {});

 private:
  class Statement;
  void Execute(const char* sql);
  std::int64_t SchemaVersion();
  void CreateSchema();
  std::optional<CardState> ReplayCard(const CardKey& key) const;
  void Migrate(std::int64_t from_version);
  void ShowOlderSchemaAsCurrent(std::int64_t version);
  void LoadWeights();
  std::int64_t LastReviewTime(int learner) const;
  std::unique_ptr<Statement> UpsertStatement();
  void StoreState(const CardState& state, const PhraseWording* wording = nullptr);
  void StoreState(Statement& upsert, const CardState& state, const PhraseWording* wording);
  void DeleteState(const CardKey& key);
  void ForgetMarks(int phrase);  // the suspension and variants of a retired phrase
  // The next sequence number (id) of a row made here, never given before; KeepSequence
  // keeps one given that the log may not hold (a change, a review taken back).
  std::int64_t NextSequence();
  void KeepSequence(std::int64_t seq);
  std::optional<std::string> LinkedDevice(int learner) const;
  void KeepChange(int learner, ClassChangeKind change, const std::string& of_device,
                  std::int64_t of_seq, std::int64_t time);
  void ApplyChange(int learner, const std::string& own_device, const ClassChange& change);
  void ReplayLearner(int learner, const std::map<CardKey, PhraseWording>& wordings);

  std::string path_;
  sqlite3* db_ = nullptr;
  FsrsParameters parameters_;
  Fsrs fsrs_;
  std::map<int, Fsrs> learner_fsrs_;    // learners with fitted weights
  std::map<int, int> learner_horizon_;  // learners with a chosen horizon
};

}  // namespace veska::learning
