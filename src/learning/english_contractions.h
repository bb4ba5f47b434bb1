// English contractions and their long forms, for the answer check: "there's" is read as
// "there is", "can't" and "cannot" as "can not", "I'd" as "I would" or "I had". The table
// holds the common forms only; a word's "'s" is "is" for the listed words alone, so a
// possessive ("John's") is no contraction. Pure, on folded (lower-case) ASCII words.
#pragma once

#include <optional>
#include <string_view>
#include <utility>

namespace veska::learning {

// The second word of a contraction in 'd: it stands for "would" and for "had".
inline constexpr std::string_view kWouldOrHad = "would|had";

// The long form of a folded word ("won't" -> {"will", "not"}), or nullopt when the word
// is no contraction of the table.
std::optional<std::pair<std::string_view, std::string_view>> ExpandContraction(
    std::string_view folded_word);

// Whether two folded words of long forms are the same word ("would|had" is either).
bool SameLongWord(std::string_view a, std::string_view b);

}  // namespace veska::learning
