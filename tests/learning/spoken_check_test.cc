// The spoken check's pure part: the words of a wording, the grammar built against a small
// pronouncing dictionary, and the verdict on a recogniser's hypothesis.
#include "learning/spoken_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

namespace veska::learning {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// A tiny pronouncing dictionary in the model's spelling.
const std::map<std::string, std::string, std::less<>> kDictionary = {
    {"i", "AY"},           {"am", "AE M"},           {"i'm", "AY M"},
    {"fine", "F AY N"},    {"you", "Y UW"},          {"lazy", "L EY Z IY"},
    {"bones", "B OW N Z"}, {"scared", "S K EH R D"}, {"thank", "TH AE NG K"},
    {"the", "DH AH"},      {"train", "T R EY N"},    {"leaves", "L IY V Z"},
    {"at", "AE T"},        {"seven", "S EH V AH N"}, {"twenty", "T W EH N T IY"},
    {"five", "F AY V"},    {"for", "F AO R"},        {"for(2)", "F ER"}};

std::optional<std::string> Phones(std::string_view word) {
  const auto found = kDictionary.find(word);
  if (found == kDictionary.end()) return std::nullopt;
  return found->second;
}

TEST(SpokenWordsTest, SplitsLikeTheRecognisersDictionary) {
  const struct {
    const char* wording;
    std::vector<std::string> words;
  } cases[] = {
      {"The train leaves at seven.", {"the", "train", "leaves", "at", "seven"}},
      {"I'm fine, thank you!", {"i'm", "fine", "thank", "you"}},
      {"Don`t -- 'go' now", {"don't", "go", "now"}},  // backquote as apostrophe, quotes off
      {"  ?! ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(SpokenWords(c.wording), c.words) << c.wording;
}

TEST(SpokenWordsTest, SaysNumbersAsWords) {
  using Words = std::vector<std::string>;
  const struct {
    const char* wording;
    Words words;
  } cases[] = {
      {"I'm 25.", {"i'm", "twenty", "five"}},
      {"at 3 o'clock", {"at", "three", "o'clock"}},
      {"0 and 100", {"zero", "and", "one", "hundred"}},
      {"13, 40, 99", {"thirteen", "forty", "ninety", "nine"}},
      {"2,000 or 2000", {"two", "thousand", "or", "two", "thousand"}},
      {"1,250,017", {"one", "million", "two", "hundred", "fifty", "thousand", "seventeen"}},
      {"305", {"three", "hundred", "five"}},
      {"1,5", {"one", "five"}},  // not a group of three: two numbers
      {"12,3456", {"twelve", "three", "thousand", "four", "hundred", "fifty", "six"}},
      {"1.5 kg", {"one", "point", "five", "kg"}},
      {"It ends.", {"it", "ends"}},
      {"7.", {"seven"}},
      {"the 1st, 2nd, 3rd and 4th", {"the", "first", "second", "third", "and", "fourth"}},
      {"21st 12th 20th 100th", {"twenty", "first", "twelfth", "twentieth", "one", "hundredth"}},
      {"5th 8th 9th 30th", {"fifth", "eighth", "ninth", "thirtieth"}},
      {"3:30", {"three", "thirty"}},
      {"007", {"oh", "oh", "seven"}},
      {"3pm", {"three", "pm"}},
      {"mp3", {"mp3"}},  // a word with a digit stays a word (and cannot be said)
  };
  for (const auto& c : cases) EXPECT_EQ(SpokenWords(c.wording), c.words) << c.wording;
}

TEST(AccentPhonesTest, DerivesBritishPronunciations) {
  const struct {
    const char* phones;
    unsigned rules;
    const char* accent;
  } cases[] = {
      {"HH IY R", kNonRhotic, "HH IY AH"},             // here
      {"DH EH R", kNonRhotic, "DH EH AH"},             // there
      {"M AA R K", kNonRhotic, "M AA K"},              // mark
      {"F AO R", kNonRhotic, "F AO"},                  // for
      {"W ER D", kNonRhotic, "W AH D"},                // word
      {"HH ER IY", kNonRhotic, "HH AH R IY"},          // hurry: the r before a vowel stays
      {"V EH R IY", kNonRhotic, "V EH R IY"},          // very
      {"AE F T ER", kNonRhotic | kTrap, "AA F T AH"},  // after
      {"K AE N T", kTrap, "K AA N T"},                 // can't
      {"HH EH R", kTrap, "HH EH R"},                   // hair: only the rules asked for
      {"D EY", kFace, "D AY"},                         // day
      {"S T EY R", kNonRhotic | kFace, "S T AY AH"},   // stare
      {"N AA T", 0, "N AA T"},
  };
  for (const auto& c : cases) EXPECT_EQ(AccentPhones(c.phones, c.rules), c.accent) << c.phones;
}

TEST(SpokenGrammarTest, HoldsEveryUsableWordingAndTheGarbageLoop) {
  const std::vector<std::string> wordings = {
      "I am fine.", "You lazybones!",         "Scaredy you", "The train leaves at Zyx.",
      "Thank you.", "The train leaves at 7.", "For you."};
  const SpokenGrammar grammar = BuildSpokenGrammar(wordings, Phones);
  ASSERT_EQ(grammar.words.size(), wordings.size());
  EXPECT_EQ(grammar.words[0], (std::vector<std::string>{"i", "am", "fine"}));
  EXPECT_EQ(grammar.words[1], (std::vector<std::string>{"you", "lazybones"}));
  EXPECT_TRUE(grammar.words[3].empty());  // "zyx" cannot be said: left out
  EXPECT_EQ(grammar.unknown, (std::vector<std::string>{"zyx"}));
  EXPECT_EQ(grammar.words[5], (std::vector<std::string>{"the", "train", "leaves", "at", "seven"}));
  std::map<std::string, std::string> added;
  for (const auto& word : grammar.added) added[word.word] = word.phones;
  EXPECT_EQ(added["lazybones"], "L EY Z IY B OW N Z");  // made of two words
  EXPECT_EQ(added["scaredy"], "S K EH R D IY");
  EXPECT_EQ(added["ph_zh"], "ZH");
  EXPECT_EQ(added.count("fine"), 0u);  // the dictionary's own words are not added again
  EXPECT_EQ(added["scaredy(2)"], "S K EH AH D IY");  // the British r, in a made word
  EXPECT_EQ(added.count("i(2)"), 0u);                // no rule changes "i"
  EXPECT_EQ(added["for(3)"], "F AO");                // numbered after the dictionary's own
  EXPECT_EQ(added["for(4)"], "F AH");
  // Every word of the grammar's transitions is the dictionary's or an added one.
  const std::string& fsg = grammar.fsg;
  EXPECT_THAT(fsg, HasSubstr("START_STATE 0\nFINAL_STATE 1\n"));
  EXPECT_THAT(fsg, HasSubstr(" thank\n"));
  EXPECT_THAT(fsg, HasSubstr(" ph_aa\n"));
  EXPECT_THAT(fsg, Not(HasSubstr(" zyx\n")));
  std::size_t pos = 0;
  while ((pos = fsg.find("TRANSITION", pos)) != std::string::npos) {
    const std::size_t end = fsg.find('\n', pos);
    std::istringstream line(fsg.substr(pos, end - pos));
    std::string tag, word;
    int from = 0, to = 0;
    double probability = 0;
    line >> tag >> from >> to >> probability >> word;
    if (!word.empty()) {
      EXPECT_TRUE(Phones(word) || added.count(word)) << word;
      EXPECT_EQ(word.find('('), std::string::npos) << word;  // alternatives are not named
    }
    pos = end;
  }
}

TEST(JudgeHeardTest, MatchesByTheTypedChecksRules) {
  const std::vector<std::string> wordings = {"I am fine.", "I'm fine!",
                                             "Thank you.", "Thank you, I am fine.",
                                             "I'm 25.",    "I'm twenty-five!"};
  const SpokenGrammar grammar = BuildSpokenGrammar(wordings, Phones);
  const struct {
    const char* hypothesis;
    std::size_t expected;
    std::optional<std::size_t> heard;
    bool matched;
    Grade grade;
  } cases[] = {
      {"i am fine", 0, 0, true, Grade::kGood},
      {"i'm fine", 0, 1, true, Grade::kGood},  // a contraction is the same answer
      {"thank you", 0, 2, false, Grade::kAgain},
      {"thank you i am fine", 2, 3, false, Grade::kAgain},
      {"ph_th ph_ae ph_ng", 2, std::nullopt, false, Grade::kAgain},  // the garbage loop
      {"ph_ay am fine", 0, std::nullopt, false, Grade::kAgain},
      {"", 0, std::nullopt, false, Grade::kAgain},          // nothing heard
      {"you fine", 0, std::nullopt, false, Grade::kAgain},  // not a phrase
      {"i'm(2) fine", 0, 1, true, Grade::kGood},            // an alternative pronunciation heard
      {"i'm twenty five", 4, 4, true, Grade::kGood},        // a number heard in words
      {"i'm twenty five", 5, 5, true, Grade::kGood},        // alike wordings: the expected one
      {"i'm twenty five", 1, 4, false, Grade::kAgain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hypothesis);
    const SpokenVerdict verdict = JudgeHeard(grammar, wordings, c.hypothesis, c.expected);
    EXPECT_EQ(verdict.heard, c.heard);
    EXPECT_EQ(verdict.matched, c.matched);
    EXPECT_EQ(verdict.check.proposed, c.grade);
  }
  // An accepted variant of the card counts as for a typed answer.
  const std::vector<std::string> variants = {"Thank you"};
  EXPECT_TRUE(JudgeHeard(grammar, wordings, "thank you", 0, variants).matched);
}

}  // namespace
}  // namespace veska::learning
