/*
 * Computes a learner's statistics from the review history and prints them, the card schedule and
 * the review log as text. ComputeStats fills one LearnerStats in three passes: the stored cards
 * give the present counts, the reviews of the last 30 days give retention, and a replay of the log
 * gives the daily curves and the streaks. The passes share nothing but that struct, whose learner,
 * day and goal are set before they run. FormatStats reads the finished struct alone, while the two
 * TSV writers go back to the history themselves.
 */
#include "learning/review_stats.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <unordered_map>

#include "learning/refit.h"
#include "platform/clock.h"
#include "platform/cp866.h"

namespace veska::learning {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr int kRetentionDays = 30;
constexpr std::size_t kWeakestAffects = 5;
constexpr std::array<Direction, 2> kDirections = {Direction::kRussianToEnglish,
                                                  Direction::kEnglishToRussian};

// The phrases whose cards were reviewed with two other wordings: a new phrase holds
// the number now, and its cards count as new.
std::set<int> ReplacedPhrases(const ReviewHistory& history, const std::vector<LivePhrase>& live) {
  std::vector<PhraseWording> wordings;
  for (const LivePhrase& phrase : live) {
    // A phrase given without wordings is not sent for comparison, so it cannot come back as
    // replaced and its cards keep their state.
    if (!phrase.english.empty() || !phrase.russian.empty()) {
      wordings.push_back({phrase.number, phrase.english, phrase.russian});
    }
  }
  const std::vector<int> replaced = history.ReplacedPhrases(wordings);
  return {replaced.begin(), replaced.end()};
}

// Indexes the learner's cards by phrase and direction for the lookups of CountCards and
// ScheduleTsv. The cards of replaced phrases are dropped here, so a lookup finds nothing and the
// caller treats the card as new without a test of its own.
std::map<std::pair<int, Direction>, CardState> CardsByPhrase(const ReviewHistory& history,
                                                             int learner,
                                                             const std::vector<LivePhrase>& live) {
  const std::set<int> replaced = ReplacedPhrases(history, live);
  std::map<std::pair<int, Direction>, CardState> cards;
  for (CardState& card : history.Cards(learner)) {
    if (replaced.count(card.key.phrase)) continue;
    cards.emplace(std::pair{card.key.phrase, card.key.direction}, card);
  }
  return cards;
}

// A null card is one without a review. The threshold itself belongs to "known": with
// kKnownStability at 21 days, 20.9 is learning and 21.0 is known.
std::string_view StateName(const CardState* card) {
  if (!card) return "new";
  return card->memory.stability >= kKnownStability ? "known" : "learning";
}

// Walks the live phrases in both directions, not the stored cards: that way a card without any
// review is counted as new, and a stored card whose phrase is no longer live is not counted at
// all.
void CountCards(const ReviewHistory& history, const std::vector<LivePhrase>& live,
                const StatsFilter& filter, LearnerStats& stats) {
  const auto cards = CardsByPhrase(history, stats.learner, live);
  const std::vector<CardKey> suspended_list = history.Suspended(stats.learner);
  const std::set<CardKey> suspended(suspended_list.begin(), suspended_list.end());
  for (const LivePhrase& phrase : live) {
    for (Direction direction : kDirections) {
      if (filter.direction && direction != *filter.direction) continue;
      auto it = cards.find({phrase.number, direction});
      const CardState* card = it == cards.end() ? nullptr : &it->second;
      // Tested before the state, so a suspended card adds nothing to the forecast or the leeches
      // either, and one suspended before its first review counts here and not as new.
      if (suspended.contains({stats.learner, phrase.number, direction})) {
        // Not asked until resumed: counted apart, whatever its memory.
        ++stats.suspended_cards;
        continue;
      }
      const std::string_view state = StateName(card);
      if (state == "new") ++stats.new_cards;
      if (state == "learning") ++stats.learning_cards;
      if (state == "known") ++stats.known_cards;
      if (!card) continue;
      // An overdue card is clamped to today: due on day 100 with today at 103 gives max(0, -3) =
      // 0. A card due 30 days ahead or later falls outside the forecast's indexes 0 to 29 and is
      // left out.
      const std::int64_t due_in = std::max<std::int64_t>(0, card->due_day - stats.today);
      if (due_in < static_cast<std::int64_t>(stats.forecast.size())) ++stats.forecast[due_in];
      if (card->lapses >= kLeechLapses) stats.leeches.push_back({card->key, card->lapses});
    }
  }
  // Stable, so leeches with the same number of lapses keep the order of the live list.
  std::stable_sort(stats.leeches.begin(), stats.leeches.end(),
                   [](const Leech& a, const Leech& b) { return a.lapses > b.lapses; });
}

void CountReviews(const ReviewHistory& history, const std::vector<LivePhrase>& live,
                  const StatsFilter& filter, LearnerStats& stats) {
  std::unordered_map<int, std::string> affect_of;
  // Serves twice: it gives the affect of a review's phrase, and the presence of a number in it
  // tells that the phrase is live.
  for (const LivePhrase& phrase : live) affect_of[phrase.number] = phrase.affect;
  std::map<std::string, std::pair<int, int>> by_affect;  // reviews, recalled
  int recalled = 0;
  // The +1 makes today one of the 30 days: with today at 100 the window starts with day 71, and 71
  // to 100 are 30 days. The end passed below is the start of tomorrow.
  const std::int64_t from = (stats.today - kRetentionDays + 1) * kSecondsPerDay;
  for (const ReviewEntry& review :
       history.Reviews(stats.learner, from, (stats.today + 1) * kSecondsPerDay)) {
    if (filter.direction && review.key.direction != *filter.direction) continue;
    if (filter.reviews_of_live_only && !affect_of.count(review.key.phrase)) continue;
    // Counted before the kind is looked at, so first showings and repeats are among today's
    // answers though they are kept out of retention below.
    if (LocalDay(review.time) == stats.today) ++stats.reviews_today;
    if (review.kind != ReviewKind::kReview) continue;
    const bool kept = review.grade != Grade::kAgain;
    ++stats.retention_reviews;
    recalled += kept;
    // A review of a phrase that is no longer live has no affect to go under. It stays in the
    // overall retention, so the reviews of the affects can add up to fewer than retention_reviews.
    if (auto it = affect_of.find(review.key.phrase); it != affect_of.end()) {
      auto& [reviews, affect_recalled] = by_affect[it->second];
      ++reviews;
      affect_recalled += kept;
    }
  }
  if (stats.retention_reviews > 0) {
    stats.retention = static_cast<double>(recalled) / stats.retention_reviews;
  }
  // The division needs no guard: an affect enters the map together with its first review, so its
  // count is at least 1.
  for (const auto& [affect, counts] : by_affect) {
    stats.weakest_affects.push_back(
        {affect, counts.first, static_cast<double>(counts.second) / counts.first});
  }
  // The map hands the affects over by code, and the stable sort keeps that order among equal
  // retentions, so the list comes out the same on every run.
  std::stable_sort(
      stats.weakest_affects.begin(), stats.weakest_affects.end(),
      [](const AffectRetention& a, const AffectRetention& b) { return a.retention < b.retention; });
  // The size is tested first because resize would also lengthen a shorter list, adding blank
  // affects.
  if (stats.weakest_affects.size() > kWeakestAffects) stats.weakest_affects.resize(kWeakestAffects);
}

// The log replayed day by day (a card's state at a day's end holds that day's reviews):
// the recall summed over the live cards at the end of each of the last 30 days, the
// known live cards at the end of each of the last 84, and the answers of every day for
// the calendar and the streaks.
void ReplayLog(const ReviewHistory& history, const std::vector<LivePhrase>& live,
               const StatsFilter& filter, LearnerStats& stats) {
  // Copied whole because it is read twice: once by the replay below, which moves through it with a
  // cursor, and once for the answers by day.
  std::vector<ReviewEntry> log;
  history.ForEachReview(stats.learner, [&](const ReviewEntry& review) { log.push_back(review); });
  std::unordered_map<int, bool> is_live;
  for (const LivePhrase& phrase : live) is_live[phrase.number] = true;
  // Reviews under a replaced number were answers to another phrase, so they must not feed the
  // curves of the phrase that holds the number now.
  for (int phrase : ReplacedPhrases(history, live)) is_live.erase(phrase);
  const std::vector<CardKey> suspended_list = history.Suspended(stats.learner);
  const std::set<CardKey> suspended(suspended_list.begin(), suspended_list.end());
  // One model, the learner's present one, replays the entire log, so the figures of past days show
  // what today's weights say of them and can change after a new fit.
  const Fsrs& fsrs = history.FsrsFor(stats.learner);
  std::map<CardKey, CardState> states;
  int known = 0;
  // With today at 1000 the calendar starts at day 917 (84 days) and the memorized curve at day 971
  // (30 days).
  const std::int64_t first_day = stats.today - static_cast<std::int64_t>(kCalendarDays - 1);
  const std::int64_t first_memorized =
      stats.today - static_cast<std::int64_t>(stats.memorized_by_day.size() - 1);
  std::size_t next = 0;
  for (std::int64_t day = first_day; day <= stats.today; ++day) {
    // The first pass also takes in everything older than the calendar, so the states are complete
    // by the end of its first day. The cursor does not go back: the log must come in order of
    // time, or a late entry holds up those behind it.
    for (; next < log.size() && LocalDay(log[next].time) <= day; ++next) {
      const ReviewEntry& review = log[next];
      auto it = states.find(review.key);
      std::optional<CardState> before;
      if (it != states.end()) before = it->second;
      const CardState after =
          ApplyReview(fsrs, review.key, before, LocalDay(review.time), review.grade).state;
      // Whether the card shows in the known figure. Suspension is taken as it stands now and
      // applied to past days too, which lets the last day agree with CountCards.
      const bool counted = is_live.count(review.key.phrase) && !suspended.contains(review.key) &&
                           (!filter.direction || review.key.direction == *filter.direction);
      if (counted) {
        // Keeps the count by differences instead of recounting the cards daily: a stability going
        // from 18 to 25 adds 1, from 25 to 8 takes 1 away, and from 25 to 40 changes nothing.
        known += (after.memory.stability >= kKnownStability) -
                 (before && before->memory.stability >= kKnownStability);
      }
      // Stored for uncounted cards as well; the sum below applies its own test, which leaves
      // suspended cards in.
      states[review.key] = after;
    }
    stats.known_by_day[static_cast<std::size_t>(day - first_day)] = known;
    // The sum goes through all the states, so it is made just for the days that have a place in
    // memorized_by_day.
    if (day < first_memorized) continue;
    double sum = 0;
    for (const auto& [key, state] : states) {
      if (!is_live.count(key.phrase)) continue;
      if (filter.direction && key.direction != *filter.direction) continue;
      // Recall fades with the days since the card's last review as of that day: last seen on day
      // 990, it is taken at 10 days for day 1000.
      sum += fsrs.Retrievability(
          state.memory, static_cast<double>(std::max<std::int64_t>(0, day - state.last_day)));
    }
    stats.memorized_by_day[static_cast<std::size_t>(day - first_memorized)] = sum;
  }
  stats.memorized = stats.memorized_by_day.back();

  // Holds the days of the whole log, not just the calendar's, since a streak may reach back
  // further than 84 days.
  std::map<std::int64_t, int> answers;  // by day, up to today
  for (const ReviewEntry& review : log) {
    // The direction is tested under reviews_of_live_only alone. Without that flag every answer
    // counts towards the goal, whatever direction the filter asks for.
    if (filter.reviews_of_live_only &&
        (!is_live.count(review.key.phrase) ||
         (filter.direction && review.key.direction != *filter.direction))) {
      continue;
    }
    const std::int64_t day = LocalDay(review.time);
    if (day <= stats.today) ++answers[day];
  }
  for (const auto& [day, count] : answers) {
    if (day >= first_day) stats.reviews_by_day[static_cast<std::size_t>(day - first_day)] = count;
  }
  // A day without answers has no entry and is not reached, which also ends the streak loop below
  // before the first day of the log.
  const auto reached = [&](std::int64_t day) {
    auto it = answers.find(day);
    return it != answers.end() && GoalReached(it->second, stats.goal);
  };
  stats.goal_reached_today = reached(stats.today);
  // Starts at yesterday while today's goal is still open, so an unfinished day does not break the
  // streak.
  for (std::int64_t day = stats.today - (stats.goal_reached_today ? 0 : 1); reached(day); --day) {
    ++stats.streak;
  }
  int run = 0;
  std::int64_t last = 0;
  for (const auto& [day, count] : answers) {
    if (!GoalReached(count, stats.goal)) {
      run = 0;
      continue;
    }
    // Days without answers are missing from the map, so a gap shows only in the day numbers: goals
    // reached on days 5, 6 and 8 give runs of 1, 2 and 1, the longest being 2.
    run = run > 0 && day == last + 1 ? run + 1 : 1;
    last = day;
    stats.longest_streak = std::max(stats.longest_streak, run);
  }
}

// Takes a share from 0 to 1: 0.875 becomes "87.5 %".
std::string Percent(double share) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f %%", share * 100);
  return text;
}

}  // namespace

bool GoalReached(int answers, int goal) { return answers >= std::max(goal, 1); }

LearnerStats ComputeStats(const ReviewHistory& history, int learner,
                          const std::vector<LivePhrase>& live, std::int64_t now, int goal,
                          const StatsFilter& filter) {
  LearnerStats stats;
  // These fields come first because the three passes below read them from `stats`.
  stats.learner = learner;
  stats.today = LocalDay(now);
  stats.goal = goal;
  CountCards(history, live, filter, stats);
  CountReviews(history, live, filter, stats);
  ReplayLog(history, live, filter, stats);
  stats.weights = history.Weights(learner);
  stats.horizon_days = history.HorizonFor(learner);
  return stats;
}

std::string FormatStats(const LearnerStats& stats,
                        const std::function<std::string(const std::string&)>& affect_name) {
  std::string out =
      "Learner " + std::to_string(stats.learner) + ", " + FormatLocalDay(stats.today) + "\n";
  out += "Cards: " + std::to_string(stats.new_cards) + " new, " +
         std::to_string(stats.learning_cards) + " learning, " + std::to_string(stats.known_cards) +
         " known, " + std::to_string(stats.suspended_cards) + " suspended\n";
  out += "Reviews today (every answer): " + std::to_string(stats.reviews_today) + "\n";
  char memorized[64];
  std::snprintf(memorized, sizeof memorized, "%.1f", stats.memorized);
  out +=
      "Memorized now (the model's recall summed over the cards): " + std::string(memorized) + "\n";
  out += "Memorized at the end of the last 30 days:";
  for (double figure : stats.memorized_by_day) {
    std::snprintf(memorized, sizeof memorized, " %.1f", figure);
    out += memorized;
  }
  out += "\n";
  if (stats.weights) {
    std::snprintf(memorized, sizeof memorized, "%.4f -> %.4f", stats.weights->log_loss_before,
                  stats.weights->log_loss_after);
    out += "Memory model: fitted on " + std::to_string(stats.weights->reviews) +
           " reviews on a later day than the card's last, log loss " + memorized + "\n";
  } else {
    out += "Memory model: the default weights (the learner's own from " +
           std::to_string(kFirstRefitReviews) + " reviews on a later day than the card's last)\n";
  }
  // The figure printed is the horizon in use. The remark after it depends on the fitted weights:
  // without them, or when they carry no horizon of their own, the default is named.
  out += "Horizon of the gains: " + std::to_string(stats.horizon_days) +
         (stats.horizon_days == 1 ? " day" : " days") +
         (stats.weights && stats.weights->horizon_days > 0
              ? std::string(" (as far as the learner's log bears the model out)")
              : std::string(" (the default until the model is fitted)")) +
         "\n";
  out += "Retention (reviews on a later day than the card's last), last 30 days: " +
         (stats.retention ? Percent(*stats.retention) + " of " +
                                std::to_string(stats.retention_reviews) + " reviews"
                          : std::string("no reviews")) +
         "\n";
  out += "Due in the next 30 days:\n";
  for (std::size_t i = 0; i < stats.forecast.size(); ++i) {
    out += "  " + FormatLocalDay(stats.today + static_cast<std::int64_t>(i)) + "  " +
           std::to_string(stats.forecast[i]) + "\n";
  }
  out += "Affects with the lowest retention:\n";
  if (stats.weakest_affects.empty()) out += "  none\n";
  for (const AffectRetention& a : stats.weakest_affects) {
    // An empty std::function would throw when called, so it is tested first. Without a name the
    // code stands alone, with no extra space.
    const std::string name = affect_name ? affect_name(a.affect) : std::string();
    out += "  " + a.affect + (name.empty() ? "" : " " + name) + "  " + Percent(a.retention) +
           " of " + std::to_string(a.reviews) + "\n";
  }
  out += "Leeches (failed on " + std::to_string(kLeechLapses) + " days or more):\n";
  if (stats.leeches.empty()) out += "  none\n";
  for (const Leech& leech : stats.leeches) {
    out += "  " + std::to_string(leech.key.phrase) + " " +
           std::string(DirectionName(leech.key.direction)) + "  " + std::to_string(leech.lapses) +
           " days failed\n";
  }
  out += "Day's goal: " + std::to_string(stats.goal) +
         " answers; reached today: " + (stats.goal_reached_today ? "yes" : "no") +
         "; days in a row with the goal reached: " + std::to_string(stats.streak) + " (longest " +
         std::to_string(stats.longest_streak) + ")\n";
  out += "The last " + std::to_string(kCalendarDays) +
         " days: answers given, known cards at the day's end:\n";
  // Oldest day first, as the arrays are laid out: i = 0 is 83 days ago and i = 83 is today.
  for (std::size_t i = 0; i < kCalendarDays; ++i) {
    out += "  " + FormatLocalDay(stats.today - static_cast<std::int64_t>(kCalendarDays - 1 - i)) +
           "  " + std::to_string(stats.reviews_by_day[i]) + "  " +
           std::to_string(stats.known_by_day[i]) + "\n";
  }
  return out;
}

// Rows go by phrase number and then in the order of kDirections, whatever the order of `live`. A
// card not yet reviewed gets its row too.
std::string ScheduleTsv(const ReviewHistory& history, int learner,
                        const std::vector<LivePhrase>& live, std::int64_t now) {
  const auto cards = CardsByPhrase(history, learner, live);
  const std::int64_t today = LocalDay(now);
  std::vector<int> numbers;
  for (const LivePhrase& phrase : live) numbers.push_back(phrase.number);
  std::sort(numbers.begin(), numbers.end());
  const std::vector<CardKey> suspended_list = history.Suspended(learner);
  const std::set<CardKey> suspended(suspended_list.begin(), suspended_list.end());
  std::string out = "phrase\tdirection\tstate\tdue\tstability\tdifficulty\tretrievability\n";
  char figures[96];
  for (int number : numbers) {
    for (Direction direction : kDirections) {
      auto it = cards.find({number, direction});
      const CardState* card = it == cards.end() ? nullptr : &it->second;
      // "suspended" replaces just the name of the state; a suspended card that has been reviewed
      // still shows its due day and memory figures.
      out += std::to_string(number) + "\t" + std::string(DirectionName(direction)) + "\t" +
             std::string(suspended.contains({learner, number, direction}) ? "suspended"
                                                                          : StateName(card)) +
             "\t";
      if (!card) {
        // Three tabs after the one already written leave the four last columns empty, so the row
        // keeps its seven columns.
        out += "\t\t\t\n";
        continue;
      }
      const double r = history.FsrsFor(learner).Retrievability(
          card->memory, static_cast<double>(std::max<std::int64_t>(0, today - card->last_day)));
      std::snprintf(figures, sizeof figures, "\t%.4f\t%.4f\t%.4f\n", card->memory.stability,
                    card->memory.difficulty, r);
      out += FormatLocalDay(card->due_day) + figures;
    }
  }
  return out;
}

std::string ReviewLogTsv(const ReviewHistory& history, int learner) {
  // Indexed by the numeric value of ReviewKind, so the names must stay in the order of that enum.
  static constexpr const char* kKindNames[] = {"first", "review", "repeat"};
  std::string out =
      "id\tlearner\tphrase\tdirection\ttime\tgrade\tanswer\tduration_ms\tkind\tdeleted\n";
  history.ForEachReview(
      learner,
      [&](const ReviewEntry& r) {
        std::string answer = Cp866ToUtf8(r.answer);
        // A tab inside the answer would push the later columns out of place.
        std::replace(answer.begin(), answer.end(), '\t', ' ');
        out += std::to_string(r.id) + "\t" + std::to_string(r.key.learner) + "\t" +
               std::to_string(r.key.phrase) + "\t" + std::string(DirectionName(r.key.direction)) +
               "\t" + FormatLocalSeconds(r.time) + "\t" +
               std::to_string(static_cast<int>(r.grade)) + "\t" + answer + "\t" +
               std::to_string(r.duration_ms) + "\t" + kKindNames[static_cast<int>(r.kind)] + "\t" +
               (r.retired ? "yes" : "") + "\n";
      },
      true);
  return out;
}

}  // namespace veska::learning
