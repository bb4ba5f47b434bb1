// What a learner's review asks: all the live phrases, those of one affect, of one deck or
// of a range of numbers; one direction or both; and whether new cards come first. Kept per
// learner in the review database until changed (ReviewHistory::Scope), as text:
//   scope      all | affect=07 | deck=NAME | numbers=415-424   (a single number: 415)
//   direction  both | ru-en | en-ru
// The queue takes the scope as a filter on the live phrases (PhrasesInScope) and the
// options it sets (ApplyScope).
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "learning/card.h"
#include "learning/review_history.h"
#include "learning/review_queue.h"

namespace veska::learning {

enum class ScopeKind : std::uint8_t { kAll, kAffect, kDeck, kNumbers };

struct ReviewScope {
  ScopeKind kind = ScopeKind::kAll;
  std::string value;  // kAffect: the code (two characters), kDeck: the name (UTF-8)
  int first = 0;      // kNumbers: first..last
  int last = 0;
  std::optional<Direction> direction;  // both when nullopt
  bool new_first = false;              // new cards before reviews, up to the day's pace
  bool operator==(const ReviewScope&) const = default;
};

// Reads the "scope" text (all, affect=07, deck=NAME, numbers=415-424) into `scope`, the
// direction and order left as they are; false with `problem` saying what is wrong. An
// affect code of one digit is taken with its leading zero.
bool ParseScope(std::string_view text, ReviewScope* scope, std::string* problem);
// "both", "ru-en", "en-ru" into `direction`; false for any other text.
bool ParseScopeDirection(std::string_view text, std::optional<Direction>* direction);

// The texts of a scope, as stored and as the command line takes them.
std::string ScopeText(const ReviewScope& scope);
std::string_view ScopeDirectionText(const std::optional<Direction>& direction);
// The learner's stored scope (everything when none is stored, or when it does not read).
ReviewScope LoadScope(const ReviewHistory& history, int learner);
void SaveScope(ReviewHistory& history, int learner, const ReviewScope& scope);

// A phrase as the scope sees it: its number and affect code (trailing spaces aside).
struct ScopedPhrase {
  int number = 0;
  std::string affect;
};
// The numbers of `live` that the scope takes, in the order of `live`. A deck's phrases
// come from `history`.
std::vector<int> PhrasesInScope(const ReviewScope& scope, const std::vector<ScopedPhrase>& live,
                                const ReviewHistory& history);

// Every deck of `history` with the count of its phrases that are live (in `live`, the
// dictionary's numbers), by name: a phrase deleted outside the review is not counted, as
// PhrasesInScope does not take it. A deck of no live phrase shows 0.
std::vector<DeckCount> LiveDecks(const ReviewHistory& history, const std::vector<int>& live);

// The queue options with the scope's direction and order.
QueueOptions ApplyScope(QueueOptions options, const ReviewScope& scope);

}  // namespace veska::learning
