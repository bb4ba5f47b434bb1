// Whether the utterance so far is a whole wording that the answer may end on: only a
// wording said whole, with no longer wording going on from it and nothing else heard.
#include "learning/phrase_hearing.h"

#include <gtest/gtest.h>

#include "tests/support/fake_recognizer.h"

namespace veska::learning {
namespace {

TEST(PhraseHearingTest, AWholeWordingSoFarIsOneNoLongerWordingGoesOnFrom) {
  testing::FakeRecognizer recognizer;
  std::string problem;
  const std::unique_ptr<PhraseHearing> hearing = PhraseHearing::Make(
      recognizer,
      {"Thank you.", "Thank you very much.", "The train leaves at seven.",
       "Age is just a number. In my case, a very big one.", "The train leaves at seven."},
      &problem);
  ASSERT_NE(hearing, nullptr) << problem;
  const struct {
    std::optional<std::string> partial;
    std::optional<std::size_t> whole;
  } cases[] = {
      {"the train leaves at seven", 2},  // the first of two same wordings
      {"thank you very much", 1},
      {"thank you", std::nullopt},  // "very much" may follow
      {"age is just a number", std::nullopt},
      {"age is just a number in my case a very big one", 3},
      {"the train leaves", std::nullopt},
      {"the train leaves at seven ph_s ph_ah", std::nullopt},
      {"ph_dh ph_ah", std::nullopt},
      {"", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    recognizer.partial = [&](std::size_t) { return c.partial; };
    EXPECT_EQ(hearing->WholeWordingSoFar(), c.whole) << c.partial.value_or("(none)");
  }
}

}  // namespace
}  // namespace veska::learning
