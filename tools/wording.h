// A wording of up to 70 characters and the two 35-character halves a phrase record
// stores it in. Texts here are code page 866 (one byte a character), without padding.
//
// Split: a wording that fits in 35 characters is the first half alone. A longer one is
// cut at the last space that leaves both sides within 35 characters (the space itself is
// dropped); when there is none, it is cut hard after character 35.
//
// Join is the inverse where one exists: the halves separated by a space, or run together
// when that is what Split would cut apart again. Halves that no text splits back into
// (a short first half followed by a second one, a second half starting with a space ...)
// have no joined form; the exporter writes such records with their halves apart. Split
// itself can give such halves: a run of spaces at the cut loses all its spaces, so Split
// then Join returns the wording only when it has no double space at the cut. A word cut
// hard after character 35 joins back with a space, since the halves cannot tell.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace veska::tools {

inline constexpr std::size_t kHalfLength = 35;
inline constexpr std::size_t kWordingLength = 2 * kHalfLength;

// Trailing spaces are dropped first; `wording` must then be at most 70 characters.
std::pair<std::string, std::string> SplitWording(std::string_view wording);

// The text that SplitWording turns back into exactly (first, second), both taken without
// their trailing padding; nullopt when there is none.
std::optional<std::string> JoinWording(std::string_view first, std::string_view second);

}  // namespace veska::tools
