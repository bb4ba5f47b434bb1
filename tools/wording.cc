/*
 * Divides a wording over two halves, at a space where possible, and rejoins halves only if they
 * would divide the same way again.
 */
#include "wording.h"

#include "storage/records.h"

namespace veska::tools {

std::pair<std::string, std::string> SplitWording(std::string_view wording) {
  wording = storage::TrimRight(wording);
  if (wording.size() <= kHalfLength) return {std::string(wording), ""};
  const std::size_t length = wording.size();
  // Counts down from kHalfLength to 0 without wrapping. Were a half 10 long, "turn the light on"
  // would divide at position 8, leaving 8 characters.
  for (std::size_t p = std::min(kHalfLength, length - 1) + 1; p-- > 0;) {
    if (wording[p] == ' ' && length - p - 1 <= kHalfLength) {
      return {std::string(storage::TrimRight(wording.substr(0, p))),
              std::string(wording.substr(p + 1))};
    }
  }
  return {std::string(wording.substr(0, kHalfLength)), std::string(wording.substr(kHalfLength))};
}

std::optional<std::string> JoinWording(std::string_view first, std::string_view second) {
  first = storage::TrimRight(first);
  second = storage::TrimRight(second);
  const std::pair<std::string, std::string> halves{std::string(first), std::string(second)};
  // Halves that fit both ways get the space, as it is tried first.
  for (const char* separator : {" ", ""}) {
    std::string joined =
        std::string(first) + (second.empty() ? "" : separator) + std::string(second);
    if (joined.size() <= kWordingLength && SplitWording(joined) == halves) return joined;
  }
  return std::nullopt;
}

}  // namespace veska::tools
