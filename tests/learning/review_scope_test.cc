/*
 * Checks how a review scope is read from text, written back, applied to a list of phrases, kept
 * per learner and turned into queue options. The first test works on text alone. The second runs
 * on the history fixture, where decks and saved scopes build up from step to step, so its checks
 * depend on their order.
 */
#include "learning/review_scope.h"

#include <gtest/gtest.h>

#include "history_fixture.h"

namespace veska::learning {
namespace {

using testing::HistoryTest;

TEST(ReviewScopeTest, ScopesReadAndWriteBackTheirText) {
  struct Case {
    const char* text;
    ScopeKind kind;
    std::string value;
    int first, last;
    const char* written;  // as ScopeText gives it back
  } cases[] = {
      {"all", ScopeKind::kAll, "", 0, 0, "all"},
      {"affect=07", ScopeKind::kAffect, "07", 0, 0, "affect=07"},
      {"affect=7", ScopeKind::kAffect, "07", 0, 0, "affect=07"},
      {"affect=ab", ScopeKind::kAffect, "ab", 0, 0, "affect=ab"},
      {"deck=Еда и напитки", ScopeKind::kDeck, "Еда и напитки", 0, 0, "deck=Еда и напитки"},
      {"deck=a=b", ScopeKind::kDeck, "a=b", 0, 0, "deck=a=b"},
      {"numbers=415-424", ScopeKind::kNumbers, "", 415, 424, "numbers=415-424"},
      {"numbers=415", ScopeKind::kNumbers, "", 415, 415, "numbers=415"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ReviewScope scope;
    // Set before parsing because the default is empty, meaning both ways, and a parser that reset
    // it would otherwise go unnoticed.
    scope.direction = Direction::kEnglishToRussian;
    std::string problem;
    ASSERT_TRUE(ParseScope(c.text, &scope, &problem)) << problem;
    EXPECT_EQ(scope.kind, c.kind);
    EXPECT_EQ(scope.value, c.value);
    EXPECT_EQ(scope.first, c.first);
    EXPECT_EQ(scope.last, c.last);
    EXPECT_EQ(scope.direction, Direction::kEnglishToRussian) << "the direction is left as it was";
    // The text written need not be the text read: "affect=7" is padded to "07", while a single
    // number sets both ends to 415 and comes back without a dash.
    EXPECT_EQ(ScopeText(scope), c.written);
  }
  for (const char* bad :
       {"", "everything", "affect=", "affect=123", "deck=", "numbers=", "numbers=424-415",
        "numbers=0-5", "numbers=1-100000", "numbers=a-b", "numbers=5-", "Affect=07"}) {
    SCOPED_TRACE(bad);
    ReviewScope scope;
    scope.kind = ScopeKind::kDeck;
    // Filled in beforehand so that a parser clearing or half writing the scope before it refuses
    // the text would show.
    scope.value = "kept";
    std::string problem;
    EXPECT_FALSE(ParseScope(bad, &scope, &problem));
    EXPECT_FALSE(problem.empty());
    EXPECT_EQ(scope.value, "kept") << "a refused text changes nothing";
  }
  std::optional<Direction> direction;
  EXPECT_TRUE(ParseScopeDirection("en-ru", &direction));
  EXPECT_EQ(direction, Direction::kEnglishToRussian);
  EXPECT_FALSE(ParseScopeDirection("ru", &direction));
  // Reading "both" succeeds and empties the optional, so the returned bool, not the optional,
  // tells whether the text was understood.
  EXPECT_TRUE(ParseScopeDirection("both", &direction));
  EXPECT_FALSE(direction);
}

TEST_F(HistoryTest, TheScopeFiltersTheLivePhrasesAndIsKept) {
  // 99 is in the deck but not among the live phrases below, so no scope may return it.
  history().AddToDecks({{"verbs", {3, 4, 99}}});
  const std::vector<ScopedPhrase> live = {{1, "07"}, {2, "AB"}, {3, "01"},
                                          {4, "07"}, {5, ""},   {415, "01"}};
  struct Case {
    const char* scope;
    std::vector<int> taken;
  } cases[] = {
      {"all", {1, 2, 3, 4, 5, 415}},
      {"affect=07", {1, 4}},
      {"affect=ab", {2}},  // the catalogue's spelling aside
      {"deck=verbs", {3, 4}},
      {"deck=nouns", {}},
      {"numbers=2-4", {2, 3, 4}},
      {"numbers=415", {415}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scope);
    ReviewScope scope;
    std::string problem;
    ASSERT_TRUE(ParseScope(c.scope, &scope, &problem));
    // Ranges include both ends, and a deck that does not exist takes nothing instead of failing.
    EXPECT_EQ(PhrasesInScope(scope, live, history()), c.taken);
  }
  // A deck counts the phrases its scope takes: 99 left the dictionary outside the review.
  history().AddToDecks({{"gone", {99}}});
  std::vector<int> numbers;
  for (const ScopedPhrase& phrase : live) numbers.push_back(phrase.number);
  // "gone" stays listed with a count of 0, and comes before "verbs" although it was added later.
  EXPECT_EQ(LiveDecks(history(), numbers), (std::vector<DeckCount>{{"gone", 0}, {"verbs", 2}}));

  EXPECT_EQ(LoadScope(history(), 1), ReviewScope{}) << "never set: everything, both ways";
  ReviewScope scope;
  std::string problem;
  ASSERT_TRUE(ParseScope("deck=verbs", &scope, &problem));
  scope.direction = Direction::kRussianToEnglish;
  scope.new_first = true;
  SaveScope(history(), 1, scope);
  Reopen();
  EXPECT_EQ(LoadScope(history(), 1), scope);
  EXPECT_EQ(LoadScope(history(), 2), ReviewScope{});
  const QueueOptions options = ApplyScope({}, scope);
  EXPECT_EQ(options.direction, Direction::kRussianToEnglish);
  EXPECT_TRUE(options.new_first);
  // Stores the raw text directly, without the parser's check, to reach the fallback in LoadScope.
  history().SetScope(1, {"nonsense", "both", false});
  EXPECT_EQ(LoadScope(history(), 1), ReviewScope{}) << "a text that does not read: everything";
}

}  // namespace
}  // namespace veska::learning
