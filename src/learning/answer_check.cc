#include "learning/answer_check.h"

#include <algorithm>
#include <cstdint>
#include <optional>

#include "platform/cp866.h"

namespace veska::learning {
namespace {

// Code page 866 letters: А-П 0x80-0x8F -> а-п 0xA0-0xAF, Р-Я 0x90-0x9F -> р-я 0xE0-0xEF.
constexpr std::uint8_t kYoUpper = 0xF0;
constexpr std::uint8_t kYoLower = 0xF1;
constexpr std::uint8_t kYeLower = 0xA5;

char FoldChar(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  if (b >= 'A' && b <= 'Z') return static_cast<char>(b + 32);
  if (b >= 0x80 && b <= 0x8F) return static_cast<char>(b + 0x20);
  if (b >= 0x90 && b <= 0x9F) return static_cast<char>(b + 0x50);
  if (b == kYoUpper || b == kYoLower) return static_cast<char>(kYeLower);
  if (b == '`') return '\'';
  return c;
}

bool IsEndPunctuation(char c) {
  return std::string_view(" .,!?;:-\"'`()[]").find(c) != std::string_view::npos;
}

// The text with runs of spaces as one space, and where its core (without the spaces and
// punctuation at the ends) begins and ends.
struct Spaced {
  std::string text;
  std::size_t core_begin = 0;
  std::size_t core_end = 0;
};

Spaced CollapseSpaces(std::string_view input) {
  Spaced out;
  for (char c : input) {
    if (c == ' ' && (out.text.empty() || out.text.back() == ' ')) continue;
    out.text.push_back(c);
  }
  if (!out.text.empty() && out.text.back() == ' ') out.text.pop_back();
  out.core_begin = 0;
  out.core_end = out.text.size();
  while (out.core_begin < out.core_end && IsEndPunctuation(out.text[out.core_begin])) {
    ++out.core_begin;
  }
  while (out.core_end > out.core_begin && IsEndPunctuation(out.text[out.core_end - 1])) {
    --out.core_end;
  }
  return out;
}

// Levenshtein alignment of the folded cores, traced back into cells.
std::vector<DiffCell> Align(std::string_view typed, std::string_view wording) {
  const std::size_t n = typed.size();
  const std::size_t m = wording.size();
  std::vector<int> cost((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> int& { return cost[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const int same = FoldChar(typed[i - 1]) == FoldChar(wording[j - 1]) ? 0 : 1;
      at(i, j) = std::min({at(i - 1, j - 1) + same, at(i - 1, j) + 1, at(i, j - 1) + 1});
    }
  }
  std::vector<DiffCell> cells;
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0) {
      const bool same = FoldChar(typed[i - 1]) == FoldChar(wording[j - 1]);
      if (at(i, j) == at(i - 1, j - 1) + (same ? 0 : 1)) {
        cells.push_back({same ? DiffMark::kMatch : DiffMark::kWrong, wording[j - 1], typed[i - 1]});
        --i;
        --j;
        continue;
      }
    }
    if (j > 0 && at(i, j) == at(i, j - 1) + 1) {
      cells.push_back({DiffMark::kMissing, wording[j - 1], ' '});
      --j;
    } else {
      cells.push_back({DiffMark::kExtra, ' ', typed[i - 1]});
      --i;
    }
  }
  std::reverse(cells.begin(), cells.end());
  return cells;
}

}  // namespace

std::string FoldAnswer(std::string_view text) {
  const Spaced spaced = CollapseSpaces(text);
  std::string folded;
  for (std::size_t k = spaced.core_begin; k < spaced.core_end; ++k) {
    folded.push_back(FoldChar(spaced.text[k]));
  }
  return folded;
}

AnswerCheck CheckAnswer(std::string_view typed, std::string_view wording) {
  const Spaced answer = CollapseSpaces(typed);
  const Spaced stored = CollapseSpaces(wording);
  const std::string_view answer_core =
      std::string_view(answer.text).substr(answer.core_begin, answer.core_end - answer.core_begin);
  const std::string_view stored_core =
      std::string_view(stored.text).substr(stored.core_begin, stored.core_end - stored.core_begin);

  AnswerCheck check;
  for (std::size_t k = 0; k < stored.core_begin; ++k) {
    check.diff.push_back({DiffMark::kMatch, stored.text[k], stored.text[k]});
  }
  for (const DiffCell& cell : Align(answer_core, stored_core)) {
    check.diff.push_back(cell);
    if (cell.mark != DiffMark::kMatch) ++check.distance;
  }
  for (std::size_t k = stored.core_end; k < stored.text.size(); ++k) {
    check.diff.push_back({DiffMark::kMatch, stored.text[k], stored.text[k]});
  }
  const int allowed = std::max<int>(1, static_cast<int>(stored_core.size()) * 15 / 100);
  if (answer_core.empty()) {
    check.proposed = Grade::kAgain;
  } else if (check.distance == 0) {
    check.proposed = Grade::kGood;
  } else if (check.distance <= allowed) {
    check.proposed = Grade::kHard;
  }
  return check;
}

std::string AnswerFromUtf8(std::string_view utf8) {
  std::string out;
  std::size_t k = 0;
  while (k < utf8.size()) {
    const Utf8Step step = DecodeUtf8(utf8.substr(k));
    if (step.status == Utf8Step::Status::kIncomplete) {
      out.push_back('?');  // cut off in the middle of a character
      break;
    }
    k += step.length;
    const std::optional<std::uint8_t> byte = step.status == Utf8Step::Status::kOk
                                                 ? UnicodeToCp866(StraightQuote(step.code_point))
                                                 : std::nullopt;
    out.push_back(byte && *byte >= 0x20 ? static_cast<char>(*byte) : '?');
  }
  return out;
}

}  // namespace veska::learning
