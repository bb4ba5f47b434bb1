/*
 * Turns a learner's choice of what to review between its text form, such as "numbers=5-9", and a
 * ReviewScope, and applies it to a sitting. ParseScope and ParseScopeDirection read the text, and
 * ScopeText and ScopeDirectionText write it; LoadScope and SaveScope use these pairs to keep the
 * choice in the ReviewHistory. The choice takes effect in two parts: PhrasesInScope narrows the
 * live phrases to the kind chosen, while ApplyScope carries the direction and the new-first switch
 * into the QueueOptions.
 */
#include "learning/review_scope.h"

#include <algorithm>
#include <charconv>

namespace veska::learning {
namespace {

// The whole text must be one decimal integer: "12a" stops before the end and gives nullopt, as do
// an empty text, a leading space or plus sign, and a value too big for int. A minus sign is
// accepted, so callers check the range.
std::optional<int> Number(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) {
    return std::nullopt;
  }
  return value;
}

std::string_view TrimRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// Changes ASCII letters only; other bytes must match exactly.
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Ignores trailing spaces and ASCII case, so "a1 " equals "A1". The sizes are compared first
// because std::equal reads as many characters of b as a has.
bool SameCode(std::string_view a, std::string_view b) {
  a = TrimRight(a);
  b = TrimRight(b);
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Upper(x) == Upper(y); });
}

}  // namespace

// Writes `*scope` only on success and `*problem` only on failure. The result starts as a copy of
// `*scope`, so the direction and new_first already there survive a change of kind.
bool ParseScope(std::string_view text, ReviewScope* scope, std::string* problem) {
  const std::size_t equals = text.find('=');
  const std::string_view kind = text.substr(0, equals);
  // Without '=' the position is npos, and npos + 1 wraps to 0, which would make the whole text the
  // value.
  const std::string_view value =
      equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
  ReviewScope parsed = *scope;
  parsed.value.clear();
  parsed.first = parsed.last = 0;
  if (text == "all") {
    parsed.kind = ScopeKind::kAll;
  } else if (kind == "affect" && equals != std::string_view::npos) {
    std::string code(value);
    // A single digit gets a leading zero, so "5" is kept as "05"; a single letter stays as it is.
    if (code.size() == 1 && code[0] >= '0' && code[0] <= '9') code = "0" + code;
    if (code.empty() || code.size() > 2) {
      *problem = "an affect code has 1 or 2 characters, not '" + std::string(value) + "'";
      return false;
    }
    parsed.kind = ScopeKind::kAffect;
    parsed.value = code;
  } else if (kind == "deck" && equals != std::string_view::npos) {
    if (value.empty()) {
      *problem = "deck= takes a deck's name";
      return false;
    }
    parsed.kind = ScopeKind::kDeck;
    parsed.value = std::string(value);
  } else if (kind == "numbers" && equals != std::string_view::npos) {
    // The search starts at 1 so that a leading minus is not taken for the separator: "-5" is read
    // as one negative number and refused below. "5-9" splits into 5 and 9, "7" alone means 7 to 7,
    // and "5-" fails on its empty second half.
    const std::size_t dash = value.find('-', 1);
    const std::optional<int> first = Number(value.substr(0, dash));
    const std::optional<int> last =
        dash == std::string_view::npos ? first : Number(value.substr(dash + 1));
    if (!first || !last || *first < 1 || *last > kMaxPhraseNumber || *first > *last) {
      *problem =
          "numbers= takes FIRST-LAST, phrase numbers from 1 to 99999 with FIRST <= LAST, "
          "not '" +
          std::string(value) + "'";
      return false;
    }
    parsed.kind = ScopeKind::kNumbers;
    parsed.first = *first;
    parsed.last = *last;
  } else {
    *problem = "a scope is all, affect=CODE, deck=NAME or numbers=FIRST-LAST, not '" +
               std::string(text) + "'";
    return false;
  }
  *scope = parsed;
  return true;
}

// nullopt in `*direction` stands for both directions; an unknown name returns false and leaves it
// unchanged.
bool ParseScopeDirection(std::string_view text, std::optional<Direction>* direction) {
  if (text == "both") {
    direction->reset();
    return true;
  }
  const std::optional<Direction> named = DirectionFromName(text);
  if (!named) return false;
  *direction = named;
  return true;
}

std::string ScopeText(const ReviewScope& scope) {
  switch (scope.kind) {
    case ScopeKind::kAll:
      return "all";
    case ScopeKind::kAffect:
      return "affect=" + scope.value;
    case ScopeKind::kDeck:
      return "deck=" + scope.value;
    case ScopeKind::kNumbers: {
      std::string text = "numbers=";
      text.append(std::to_string(scope.first));
      // A range of one number is written without a dash, which ParseScope reads back as the same
      // first and last.
      if (scope.last != scope.first) text.append("-").append(std::to_string(scope.last));
      return text;
    }
  }
  return "all";
}

std::string_view ScopeDirectionText(const std::optional<Direction>& direction) {
  return direction ? DirectionName(*direction) : "both";
}

// If either stored text fails to parse, the whole default scope is returned, not the half that was
// readable, and the message is dropped.
ReviewScope LoadScope(const ReviewHistory& history, int learner) {
  const std::optional<LearnerScope> stored = history.Scope(learner);
  if (!stored) return {};
  ReviewScope scope;
  std::string problem;
  if (!ParseScope(stored->scope, &scope, &problem) ||
      !ParseScopeDirection(stored->direction, &scope.direction)) {
    return {};
  }
  scope.new_first = stored->new_first;
  return scope;
}

void SaveScope(ReviewHistory& history, int learner, const ReviewScope& scope) {
  history.SetScope(learner, {ScopeText(scope), std::string(ScopeDirectionText(scope.direction)),
                             scope.new_first});
}

// Replaces each deck's count with the number of its phrases that are live; a deck with none stays
// in the list with 0.
std::vector<DeckCount> LiveDecks(const ReviewHistory& history, const std::vector<int>& live) {
  const std::set<int> numbers(live.begin(), live.end());
  std::vector<DeckCount> decks = history.Decks();
  for (DeckCount& deck : decks) {
    const std::vector<int> phrases = history.DeckPhrases(deck.name);
    deck.phrases = static_cast<int>(
        std::count_if(phrases.begin(), phrases.end(), [&](int n) { return numbers.count(n) > 0; }));
  }
  return decks;
}

// Keeps the order of `live`. A deck's phrase that is no longer live is left out, because the loop
// runs over `live` and the deck serves only as a lookup.
std::vector<int> PhrasesInScope(const ReviewScope& scope, const std::vector<ScopedPhrase>& live,
                                const ReviewHistory& history) {
  std::set<int> deck;
  if (scope.kind == ScopeKind::kDeck) {
    for (int phrase : history.DeckPhrases(scope.value)) deck.insert(phrase);
  }
  std::vector<int> taken;
  for (const ScopedPhrase& phrase : live) {
    bool in = true;
    switch (scope.kind) {
      case ScopeKind::kAll:
        break;
      case ScopeKind::kAffect:
        in = SameCode(phrase.affect, scope.value);
        break;
      case ScopeKind::kDeck:
        in = deck.count(phrase.number) > 0;
        break;
      case ScopeKind::kNumbers:
        in = phrase.number >= scope.first && phrase.number <= scope.last;
        break;
    }
    if (in) taken.push_back(phrase.number);
  }
  return taken;
}

// Goal, cap and the other options pass through unchanged.
QueueOptions ApplyScope(QueueOptions options, const ReviewScope& scope) {
  options.direction = scope.direction;
  options.new_first = scope.new_first;
  return options;
}

}  // namespace veska::learning
