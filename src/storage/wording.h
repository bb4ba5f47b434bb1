// A wording of up to 70 characters and the two 35-character halves a phrase record
// stores it in. Texts here are code page 866 (one byte a character). Trailing spaces of
// a wording, and of each half, are padding and never part of the text.
//
// Join, how a record's halves read as one line:
//   - a blank second half: the first half alone;
//   - a full first half (its 35th character is not a space): the second half follows it
//     directly, so a word typed across the 35th character comes back whole and a second
//     half that starts with spaces keeps them;
//   - a first half that ends in padding: the first half's text, one space, the second
//     half (with any spaces it starts with). A blank first half thus gives one space.
// Typing a wording in one go in the phrase form fills the first half with its first 35
// characters and the second with the rest, so Join gives back what was typed, with two
// exceptions: a run of two or more spaces that ends at the 35th character reads as one
// space (the halves cannot tell it from a first half ended early with Enter), and
// spaces typed before the wording are dropped by the form, which moves the rest of the
// first half left, so that the cut then reads as one space.
//
// Split, how an imported wording is stored: one of 35 characters or fewer is the first
// half alone. A longer one is cut where its last space that leaves at most 35 characters
// after it stands, as far as the join allows:
//   - a space as the 36th character after a word stays, as the first character of the
//     second half (typing the wording in the form stores it so too);
//   - else the last space within the first 35 characters that leaves at most 35 after
//     it, taking the first space of a run of spaces (the space cut at is dropped, the
//     rest of the run starts the second half);
//   - else it is cut hard after the 35th character, which must then not be a space.
// A wording that can be cut neither way (only when a run of spaces ends at the 35th
// character of a long wording) has no halves that join back into it: Split refuses it.
// Otherwise Join(Split(w)) == w for every wording w, and so an export (Join) imported
// again (Split) exports the same text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace veska::storage {

inline constexpr std::size_t kHalfLength = 35;
inline constexpr std::size_t kWordingLength = 2 * kHalfLength;

// `wording` must be at most 70 characters after its trailing spaces; nullopt when no
// halves join back into it. The halves come without padding.
std::optional<std::pair<std::string, std::string>> SplitWording(std::string_view wording);

// The line that halves of up to 35 characters read as, padded or not; at most 70
// characters, without trailing spaces.
std::string JoinWording(std::string_view first, std::string_view second);

// Whether the English or the Russian wording of a phrase record, each read as its joined
// line, contains `what` (code page 866) with case and ё/е set aside (FoldCp866), so that
// a text typed across the cut of the halves is found too.
bool PhraseContains(std::span<const std::uint8_t> phrase_record, std::string_view what);

}  // namespace veska::storage
