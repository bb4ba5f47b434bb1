#include "storage/wording.h"

#include "platform/cp866.h"
#include "storage/records.h"

namespace veska::storage {

std::optional<std::pair<std::string, std::string>> SplitWording(std::string_view wording) {
  wording = storage::TrimRight(wording);
  const std::size_t length = wording.size();
  if (length <= kHalfLength) return std::pair{std::string(wording), std::string()};
  // A space as the 36th character after a word: the cut falls just before it, where
  // typing puts it too, and the space starts the second half.
  if (wording[kHalfLength] == ' ' && wording[kHalfLength - 1] != ' ') {
    return std::pair{std::string(wording.substr(0, kHalfLength)),
                     std::string(wording.substr(kHalfLength))};
  }
  // A cut at a space leaves a first half that ends in padding, which joins with one space:
  // the space must lie within the first 35 characters and no space may stand before it.
  const std::size_t lowest = length - kHalfLength - 1;
  for (std::size_t p = kHalfLength; p-- > lowest;) {
    if (wording[p] == ' ' && (p == 0 || wording[p - 1] != ' ')) {
      return std::pair{std::string(wording.substr(0, p)), std::string(wording.substr(p + 1))};
    }
  }
  // A hard cut gives a full first half, which joins directly.
  if (wording[kHalfLength - 1] != ' ') {
    return std::pair{std::string(wording.substr(0, kHalfLength)),
                     std::string(wording.substr(kHalfLength))};
  }
  return std::nullopt;
}

std::string JoinWording(std::string_view first, std::string_view second) {
  first = storage::TrimRight(first);
  second = storage::TrimRight(second);
  if (second.empty()) return std::string(first);
  const bool full = first.size() >= kHalfLength;
  return std::string(first) + (full ? "" : " ") + std::string(second);
}

bool PhraseContains(std::span<const std::uint8_t> phrase_record, std::string_view what) {
  const auto half = [&](FieldRef f) { return TextOf(phrase_record.subspan(f.offset, f.length)); };
  return Cp866Contains(JoinWording(half(phr::PHR_RUSS1), half(phr::PHR_RUSS2)), what) ||
         Cp866Contains(JoinWording(half(phr::PHR_ENGL1), half(phr::PHR_ENGL2)), what);
}

}  // namespace veska::storage
