/*
 * Splits a listed contraction into its two long words by binary search in a fixed table, and
 * compares such words. The two functions meet in kWouldOrHad: the expansion leaves 'd open as that
 * mark, and SameLongWord lets the mark match either reading. No state is kept between calls.
 */
#include "learning/english_contractions.h"

#include <algorithm>
#include <array>

namespace veska::learning {
namespace {

struct Contraction {
  std::string_view short_form, first, second;
};

// Sorted by the short form, for the binary search.
constexpr std::array kContractions = std::to_array<Contraction>({
    {"aren't", "are", "not"},
    {"can't", "can", "not"},
    {"cannot", "can", "not"},
    {"could've", "could", "have"},
    {"couldn't", "could", "not"},
    {"didn't", "did", "not"},
    {"doesn't", "does", "not"},
    {"don't", "do", "not"},
    {"hadn't", "had", "not"},
    {"hasn't", "has", "not"},
    {"haven't", "have", "not"},
    {"he'd", "he", kWouldOrHad},
    {"he'll", "he", "will"},
    {"he's", "he", "is"},
    {"here's", "here", "is"},
    {"how's", "how", "is"},
    {"i'd", "i", kWouldOrHad},
    {"i'll", "i", "will"},
    {"i'm", "i", "am"},
    {"i've", "i", "have"},
    {"isn't", "is", "not"},
    {"it'll", "it", "will"},
    {"it's", "it", "is"},
    {"let's", "let", "us"},
    {"mustn't", "must", "not"},
    {"needn't", "need", "not"},
    {"shan't", "shall", "not"},
    {"she'd", "she", kWouldOrHad},
    {"she'll", "she", "will"},
    {"she's", "she", "is"},
    {"should've", "should", "have"},
    {"shouldn't", "should", "not"},
    {"that'll", "that", "will"},
    {"that's", "that", "is"},
    {"there'll", "there", "will"},
    {"there's", "there", "is"},
    {"they'd", "they", kWouldOrHad},
    {"they'll", "they", "will"},
    {"they're", "they", "are"},
    {"they've", "they", "have"},
    {"wasn't", "was", "not"},
    {"we'd", "we", kWouldOrHad},
    {"we'll", "we", "will"},
    {"we're", "we", "are"},
    {"we've", "we", "have"},
    {"weren't", "were", "not"},
    {"what's", "what", "is"},
    {"where's", "where", "is"},
    {"who'll", "who", "will"},
    {"who's", "who", "is"},
    {"won't", "will", "not"},
    {"would've", "would", "have"},
    {"wouldn't", "would", "not"},
    {"you'd", "you", kWouldOrHad},
    {"you'll", "you", "will"},
    {"you're", "you", "are"},
    {"you've", "you", "have"},
});

// Bytewise order puts the apostrophe before the letters, so "can't" precedes "cannot". A row out
// of place stops the build here instead of making the search miss words; a repeated short form
// would pass.
static_assert(std::ranges::is_sorted(kContractions, {}, &Contraction::short_form));

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> ExpandContraction(
    std::string_view folded_word) {
  const auto found =
      std::ranges::lower_bound(kContractions, folded_word, {}, &Contraction::short_form);
  // The search stops at the first row not below the word, which may be a neighbour: "cat" lands on
  // "could've", "zoo" at the end. Hence both tests.
  if (found == kContractions.end() || found->short_form != folded_word) return std::nullopt;
  return std::pair{found->first, found->second};
}

bool SameLongWord(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // After the swap a lone mark is in `a`, so one test covers both orders. "would" against "had"
  // stays false, though each matches the mark.
  if (b == kWouldOrHad) std::swap(a, b);
  return a == kWouldOrHad && (b == "would" || b == "had");
}

}  // namespace veska::learning
