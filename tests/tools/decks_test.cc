/*
 * Checks that importing a card file records its phrases as decks in the review history, and that
 * retired phrases drop out of them. The fixture imports an affect table, ImportDeck feeds in a
 * sample file, and Decks lists the result through the tool's own listing, while some tests also
 * open the database directly at history_path(). Both views read the same file under the test's
 * home directory, so what a test sees depends on the imports made before it looks.
 */
#include "decks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "learning/review_history.h"
#include "tests/tools/tool_home_fixture.h"

namespace veska::tools {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

class DecksTest : public ToolHomeTest {
 protected:
  void SetUp() override {
    ToolHomeTest::SetUp();
    std::ofstream(home_ / "affects.tsv") << "01\tБЕЗ ЭМОЦИЙ\n";
    std::ostringstream out, err;
    ASSERT_EQ(Import(options_, (home_ / "affects.tsv").string(), out, err), 0) << err.str();
  }
  int ImportDeck(const std::string& name, const std::string& deck, std::string* said = nullptr) {
    CardImport cards;
    cards.deck = deck;
    // food.txt is read with the Russian side first; the other samples keep the default order.
    if (name == "food.txt") cards.order = CardOrder::kRussianEnglish;
    std::ostringstream out, err;
    const int code = Import(options_, (fs::path(__FILE__).parent_path() / "decks" / name).string(),
                            out, err, cards);
    if (said) *said = out.str() + err.str();
    return code;
  }
  std::string Decks() {
    std::ostringstream out, err;
    EXPECT_EQ(ListDecks(options_, out, err), 0) << err.str();
    return out.str();
  }
  std::string history_path() const { return learning::HistoryPath(home_.string()); }
};

TEST_F(DecksTest, AnImportIsADeckAndEachTagAnother) {
  EXPECT_EQ(Decks(), "deck\tphrases\n") << "no database yet: no decks, none made";
  EXPECT_FALSE(fs::exists(history_path()));
  std::string said;
  ASSERT_EQ(ImportDeck("travel.txt", "", &said), 0) << said;
  // With an empty deck name the deck is called travel, after travel.txt. The tags cover at most 2
  // + 1 = 3 of the 4 phrases, so at least one phrase is in no tag deck.
  EXPECT_THAT(said, HasSubstr("Deck travel: 4 phrases; by their tags: cafe (2) shopping (1)"));
  ASSERT_EQ(ImportDeck("food.txt", "Еда и напитки"), 0);
  EXPECT_EQ(Decks(),
            "deck\tphrases\n"
            "cafe\t2\n"
            "shopping\t1\n"
            "travel\t4\n"
            "Еда и напитки\t3\n");
  learning::ReviewHistory history(history_path());
  EXPECT_EQ(history.DeckPhrases("cafe"), (std::vector<int>{3, 4}));
  EXPECT_EQ(history.DeckPhrases("Еда и напитки"), (std::vector<int>{5, 6, 7}));
  history.Retire(4);  // the phrase was deleted
  EXPECT_EQ(history.DeckPhrases("cafe"), std::vector<int>{3});
  EXPECT_EQ(history.DeckPhrases("travel"), (std::vector<int>{1, 2, 3}));
}

// A number the dictionary lost (its phrase deleted outside the review) is given again by
// the import: the cards left under it belong to the old phrase.
TEST_F(DecksTest, CardsOfADeletedPhraseUnderAnImportedNumberAreRetired) {
  {
    learning::ReviewHistory history(history_path());
    history.Record({1, 2, learning::Direction::kRussianToEnglish}, 1798794000,
                   learning::Grade::kGood, "old", 100);
    // Both cards are learner 1's. The import below gives the numbers 1 to 3, so the card of phrase
    // 2 must go while this one, of phrase 9, is untouched.
    history.Record({1, 9, learning::Direction::kRussianToEnglish}, 1798794000,
                   learning::Grade::kGood, "other", 100);
  }
  ASSERT_EQ(ImportDeck("phrases.csv", "mixed"), 0);
  learning::ReviewHistory history(history_path());
  ASSERT_EQ(history.Cards(1).size(), 1u);
  EXPECT_EQ(history.Cards(1)[0].key.phrase, 9) << "a number the import did not give stays";
  EXPECT_EQ(history.DeckPhrases("mixed"), (std::vector<int>{1, 2, 3}));
}

TEST_F(DecksTest, ARefusedImportRecordsNoDeck) {
  // The Friend row is complete, but the row after it has no Russian, and that refuses the whole
  // file.
  std::ofstream(home_ / "bad.txt") << "#separator:tab\nFriend\tДруг\nNo Russian\t\n";
  CardImport cards;
  std::ostringstream out, err;
  EXPECT_EQ(Import(options_, (home_ / "bad.txt").string(), out, err, cards), 1);
  EXPECT_EQ(Decks(), "deck\tphrases\n");
}

}  // namespace
}  // namespace veska::tools
