#include "learning/answer_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <utility>

#include "learning/english_contractions.h"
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

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Latin and Cyrillic (code page 866) letters and the digits.
bool IsWordChar(char c) {
  const auto b = static_cast<std::uint8_t>(c);
  return IsDigit(c) || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
         (b >= 0x80 && b <= 0xAF) || (b >= 0xE0 && b <= 0xF1);
}

// Whether text[k] is punctuation the comparison leaves out. A full stop between digits
// ("1.5"), a comma before a group of three digits ("2,000") and an apostrophe inside a
// word ("don't") belong to the word.
bool IsPunctuationAt(std::string_view text, std::size_t k) {
  const bool inside = k > 0 && k + 1 < text.size();
  const bool between_digits = inside && IsDigit(text[k - 1]) && IsDigit(text[k + 1]);
  switch (text[k]) {
    case '.':
      return !between_digits;
    case ',':
      return !(between_digits && k + 3 < text.size() && IsDigit(text[k + 2]) &&
               IsDigit(text[k + 3]) && (k + 4 == text.size() || !IsDigit(text[k + 4])));
    case '\'':
    case '`':
      return !(inside && IsWordChar(text[k - 1]) && IsWordChar(text[k + 1]));
    case '!':
    case '?':
    case ';':
    case ':':
    case '-':
    case '"':
    case '(':
    case ')':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

// Number words, folded: English 0-100 (with "twenty one" read from two words), Russian
// 0-20 and the tens.
const std::map<std::string, int, std::less<>>& NumberWords() {
  static const std::map<std::string, int, std::less<>> words = [] {
    std::map<std::string, int, std::less<>> out;
    constexpr std::array<const char*, 20> kEnglish = {
        "zero",     "one",     "two",     "three",     "four",     "five",    "six",
        "seven",    "eight",   "nine",    "ten",       "eleven",   "twelve",  "thirteen",
        "fourteen", "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
    constexpr std::array<const char*, 8> kEnglishTens = {"twenty", "thirty",  "forty",  "fifty",
                                                         "sixty",  "seventy", "eighty", "ninety"};
    constexpr std::array<const char*, 21> kRussian = {
        "ноль",         "один",         "два",          "три",        "четыре",      "пять",
        "шесть",        "семь",         "восемь",       "девять",     "десять",      "одиннадцать",
        "двенадцать",   "тринадцать",   "четырнадцать", "пятнадцать", "шестнадцать", "семнадцать",
        "восемнадцать", "девятнадцать", "двадцать"};
    constexpr std::array<const char*, 7> kRussianTens = {
        "тридцать", "сорок", "пятьдесят", "шестьдесят", "семьдесят", "восемьдесят", "девяносто"};
    for (std::size_t k = 0; k < kEnglish.size(); ++k) out[kEnglish[k]] = static_cast<int>(k);
    for (std::size_t k = 0; k < kEnglishTens.size(); ++k) {
      out[kEnglishTens[k]] = 20 + 10 * static_cast<int>(k);
    }
    for (std::size_t k = 0; k < kRussian.size(); ++k) out[Cp(kRussian[k])] = static_cast<int>(k);
    for (std::size_t k = 0; k < kRussianTens.size(); ++k) {
      out[Cp(kRussianTens[k])] = 30 + 10 * static_cast<int>(k);
    }
    out[Cp("одна")] = 1;
    out[Cp("одно")] = 1;
    out[Cp("две")] = 2;
    out[Cp("нуль")] = 0;
    return out;
  }();
  return words;
}

std::optional<int> NumberWord(std::string_view folded) {
  const auto& words = NumberWords();
  const auto found = words.find(folded);
  if (found == words.end()) return std::nullopt;
  return found->second;
}

// Where the text's words (and the pieces they were read from) stand.
enum class PieceKind { kWord, kContraction, kDigits, kNumberWords };

struct Piece {
  std::size_t begin = 0;  // in the core
  std::size_t end = 0;
  PieceKind kind = PieceKind::kWord;
  std::size_t tokens = 1;  // the compared words read from it
};

struct Token {
  std::string word;  // folded; a number as its digits, a contraction as its long words
  std::size_t piece = 0;
};

// A text made ready for comparing: its spaces collapsed, its core, its compared words and
// the punctuation inside its core.
struct Prepared {
  Spaced spaced;
  std::string core;
  std::vector<Piece> pieces;
  std::vector<Token> tokens;
  std::string punctuation;

  std::string_view Text(const Piece& piece) const {
    return std::string_view(core).substr(piece.begin, piece.end - piece.begin);
  }
};

struct RawWord {
  std::size_t begin, end;
  std::string folded;
};

std::vector<RawWord> SplitWords(const Prepared& text) {
  std::vector<RawWord> words;
  const std::string_view core = text.core;
  std::size_t k = 0;
  while (k < core.size()) {
    if (core[k] == ' ' || IsPunctuationAt(core, k)) {
      ++k;
      continue;
    }
    RawWord word{k, k, ""};
    for (; k < core.size() && core[k] != ' ' && !IsPunctuationAt(core, k); ++k) {
      if (core[k] != ',') word.folded.push_back(FoldChar(core[k]));
    }
    word.end = k;
    words.push_back(std::move(word));
  }
  return words;
}

// "007" as "7", "1.50" as it stands; nullopt for a word that is no number in digits.
std::optional<std::string> DigitNumber(std::string_view word) {
  if (word.empty() || !std::ranges::all_of(word, [](char c) { return IsDigit(c) || c == '.'; })) {
    return std::nullopt;
  }
  if (word.front() == '.' || word.back() == '.') return std::nullopt;
  std::size_t zeros = 0;
  while (zeros + 1 < word.size() && word[zeros] == '0' && IsDigit(word[zeros + 1])) ++zeros;
  return std::string(word.substr(zeros));
}

// A number in words starting at words[at]: its value and how many words it took.
std::optional<std::pair<int, std::size_t>> WordNumber(const std::vector<RawWord>& words,
                                                      std::size_t at) {
  const std::optional<int> first = NumberWord(words[at].folded);
  if (!first) return std::nullopt;
  int value = *first;
  std::size_t count = 1;
  auto next = [&]() -> std::optional<int> {
    return at + count < words.size() ? NumberWord(words[at + count].folded) : std::nullopt;
  };
  if (value >= 20 && value % 10 == 0) {
    if (const std::optional<int> unit = next(); unit && *unit >= 1 && *unit <= 9) {
      value += *unit;
      ++count;
    }
  }
  auto next_is = [&](std::string_view word) {
    return at + count < words.size() && words[at + count].folded == word;
  };
  if (value >= 1 && value <= 9 && next_is("hundred")) {
    value *= 100;
    ++count;
  }
  if (value >= 1 && next_is("thousand")) {
    value *= 1000;
    ++count;
  }
  return std::pair{value, count};
}

Prepared Prepare(std::string_view input) {
  Prepared text;
  text.spaced = CollapseSpaces(input);
  text.core = text.spaced.text.substr(text.spaced.core_begin,
                                      text.spaced.core_end - text.spaced.core_begin);
  const std::vector<RawWord> words = SplitWords(text);
  for (std::size_t k = 0; k < words.size();) {
    const std::size_t piece = text.pieces.size();
    Piece& p = text.pieces.emplace_back(Piece{words[k].begin, words[k].end});
    if (const auto long_form = ExpandContraction(words[k].folded)) {
      p.kind = PieceKind::kContraction;
      p.tokens = 2;
      text.tokens.push_back({std::string(long_form->first), piece});
      text.tokens.push_back({std::string(long_form->second), piece});
      ++k;
    } else if (const std::optional<std::string> digits = DigitNumber(words[k].folded)) {
      p.kind = PieceKind::kDigits;
      text.tokens.push_back({*digits, piece});
      ++k;
    } else if (const auto number = WordNumber(words, k)) {
      p.kind = PieceKind::kNumberWords;
      p.end = words[k + number->second - 1].end;
      text.tokens.push_back({std::to_string(number->first), piece});
      k += number->second;
    } else {
      text.tokens.push_back({words[k].folded, piece});
      ++k;
    }
  }
  // The punctuation between the pieces ("twenty-one" keeps its dash to itself).
  std::size_t piece = 0;
  for (std::size_t k = 0; k < text.core.size(); ++k) {
    while (piece < text.pieces.size() && text.pieces[piece].end <= k) ++piece;
    const bool inside = piece < text.pieces.size() && text.pieces[piece].begin <= k;
    if (!inside && IsPunctuationAt(text.core, k)) text.punctuation.push_back(text.core[k]);
  }
  return text;
}

int EditDistance(std::string_view a, std::string_view b) {
  std::vector<int> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i) {
    int diagonal = row[0];
    row[0] = static_cast<int>(i);
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const int above = row[j];
      row[j] = std::min({diagonal + (a[i - 1] == b[j - 1] ? 0 : 1), above + 1, row[j - 1] + 1});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A misspelt word rather than another one: at most a third of its letters edited.
bool NearWord(std::string_view typed, std::string_view wording) {
  return 3 * EditDistance(typed, wording) <=
         static_cast<int>(std::max(typed.size(), wording.size()));
}

struct WordStep {
  DiffMark mark;
  std::size_t typed = 0;    // token of the answer (not for kMissing)
  std::size_t wording = 0;  // token of the wording (not for kExtra)
};

// Word alignment: a word missing or extra costs 4, another word in its place 5 (so that
// words pair up where they can), a misspelt one 2.
constexpr int kLeftOver = 4;
constexpr int kOtherWord = 5;
constexpr int kMisspelt = 2;

std::vector<WordStep> AlignWords(const std::vector<Token>& typed,
                                 const std::vector<Token>& wording) {
  const std::size_t n = typed.size();
  const std::size_t m = wording.size();
  auto replace = [&](std::size_t i, std::size_t j) {
    if (SameLongWord(typed[i].word, wording[j].word)) return 0;
    return NearWord(typed[i].word, wording[j].word) ? kMisspelt : kOtherWord;
  };
  std::vector<int> cost((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> int& { return cost[i * (m + 1) + j]; };
  for (std::size_t i = 0; i <= n; ++i) at(i, 0) = kLeftOver * static_cast<int>(i);
  for (std::size_t j = 0; j <= m; ++j) at(0, j) = kLeftOver * static_cast<int>(j);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      at(i, j) = std::min({at(i - 1, j - 1) + replace(i - 1, j - 1), at(i - 1, j) + kLeftOver,
                           at(i, j - 1) + kLeftOver});
    }
  }
  // Traced back from the end, a word left over is taken as extra or missing there rather
  // than as wrong, so that the words read in pairs from the start.
  std::vector<WordStep> steps;
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    const int r = i > 0 && j > 0 ? replace(i - 1, j - 1) : -1;
    if (r == 0 && at(i, j) == at(i - 1, j - 1)) {
      steps.push_back({DiffMark::kMatch, i - 1, j - 1});
      --i;
      --j;
    } else if (j > 0 && at(i, j) == at(i, j - 1) + kLeftOver) {
      steps.push_back({DiffMark::kMissing, 0, j - 1});
      --j;
    } else if (i > 0 && at(i, j) == at(i - 1, j) + kLeftOver) {
      steps.push_back({DiffMark::kExtra, i - 1, 0});
      --i;
    } else {
      steps.push_back({DiffMark::kWrong, i - 1, j - 1});
      --i;
      --j;
    }
  }
  std::reverse(steps.begin(), steps.end());
  return steps;
}

std::string Folded(std::string_view text) {
  std::string out;
  for (char c : text) out.push_back(FoldChar(c));
  return out;
}

// The folded letters and digits, without spaces and punctuation.
std::string Letters(std::string_view text) {
  std::string out;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] != ' ' && !IsPunctuationAt(text, k)) out.push_back(FoldChar(text[k]));
  }
  return out;
}

// The answer with each run of words that equals the wording's only as a contraction or a
// number in other words written as the wording has it, and a note for each.
struct Equated {
  std::string typed;
  std::vector<std::string> notes;
};

Equated Equate(const Prepared& answer, const Prepared& stored, const std::vector<WordStep>& steps) {
  // Runs of matching words that share a piece on either side: "there is" against
  // "there's", "twenty one" against "21".
  struct Run {
    std::size_t typed_first, typed_last, wording_first, wording_last, matched;
  };
  std::vector<Run> runs;
  bool open = false;
  for (const WordStep& step : steps) {
    if (step.mark != DiffMark::kMatch) {
      open = false;
      continue;
    }
    const std::size_t tp = answer.tokens[step.typed].piece;
    const std::size_t wp = stored.tokens[step.wording].piece;
    if (open && (runs.back().typed_last == tp || runs.back().wording_last == wp)) {
      runs.back().typed_last = tp;
      runs.back().wording_last = wp;
      ++runs.back().matched;
    } else {
      runs.push_back({tp, tp, wp, wp, 1});
      open = true;
    }
  }
  Equated out;
  std::size_t copied = 0;
  for (const Run& run : runs) {
    std::size_t typed_tokens = 0;
    std::size_t wording_tokens = 0;
    bool plain = true;
    auto count = [&](const Prepared& text, std::size_t first, std::size_t last,
                     std::size_t& tokens) {
      for (std::size_t p = first; p <= last; ++p) {
        tokens += text.pieces[p].tokens;
        if (text.pieces[p].kind != PieceKind::kWord) plain = false;
      }
    };
    count(answer, run.typed_first, run.typed_last, typed_tokens);
    count(stored, run.wording_first, run.wording_last, wording_tokens);
    if (plain || typed_tokens != run.matched || wording_tokens != run.matched) continue;
    const std::size_t begin = answer.pieces[run.typed_first].begin;
    const std::size_t end = answer.pieces[run.typed_last].end;
    const std::string_view typed = std::string_view(answer.core).substr(begin, end - begin);
    const std::size_t wording_begin = stored.pieces[run.wording_first].begin;
    const std::string_view wording =
        std::string_view(stored.core)
            .substr(wording_begin, stored.pieces[run.wording_last].end - wording_begin);
    if (begin < copied || Folded(typed) == Folded(wording)) continue;
    out.typed.append(answer.core, copied, begin - copied);
    out.typed.append(wording);
    copied = end;
    if (Letters(typed) == Letters(wording)) continue;  // "twenty one" for "twenty-one"
    const bool number =
        std::ranges::any_of(typed, IsDigit) || std::ranges::any_of(wording, IsDigit);
    const std::string quote = number ? "" : "\"";
    out.notes.push_back(quote + std::string(typed) + quote + " = " + quote + std::string(wording) +
                        quote);
  }
  out.typed.append(answer.core, copied);
  return out;
}

// Characters the character diff need not count: punctuation, and a space beside it.
std::vector<bool> Uncounted(std::string_view text) {
  std::vector<bool> punctuation(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) punctuation[k] = IsPunctuationAt(text, k);
  std::vector<bool> out = punctuation;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == ' ' &&
        ((k > 0 && punctuation[k - 1]) || (k + 1 < text.size() && punctuation[k + 1]))) {
      out[k] = true;
    }
  }
  return out;
}

// Levenshtein alignment of the cores, traced back into cells; punctuation (and a space
// beside it) costs nothing, missing or extra, or in the place of a space.
std::vector<DiffCell> Align(std::string_view typed, std::string_view wording, int& distance) {
  const std::size_t n = typed.size();
  const std::size_t m = wording.size();
  const std::vector<bool> free_typed = Uncounted(typed);
  const std::vector<bool> free_wording = Uncounted(wording);
  auto separator = [](bool uncounted, char c) { return uncounted || c == ' '; };
  auto replace = [&](std::size_t i, std::size_t j) {
    if (FoldChar(typed[i]) == FoldChar(wording[j])) return 0;
    return separator(free_typed[i], typed[i]) && separator(free_wording[j], wording[j]) ? 0 : 1;
  };
  auto extra = [&](std::size_t i) { return free_typed[i] ? 0 : 1; };
  auto missing = [&](std::size_t j) { return free_wording[j] ? 0 : 1; };
  std::vector<int> cost((n + 1) * (m + 1));
  auto at = [&](std::size_t i, std::size_t j) -> int& { return cost[i * (m + 1) + j]; };
  for (std::size_t i = 1; i <= n; ++i) at(i, 0) = at(i - 1, 0) + extra(i - 1);
  for (std::size_t j = 1; j <= m; ++j) at(0, j) = at(0, j - 1) + missing(j - 1);
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      at(i, j) = std::min({at(i - 1, j - 1) + replace(i - 1, j - 1), at(i - 1, j) + extra(i - 1),
                           at(i, j - 1) + missing(j - 1)});
    }
  }
  distance = at(n, m);
  std::vector<DiffCell> cells;
  std::size_t i = n;
  std::size_t j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0) {
      const int r = replace(i - 1, j - 1);
      if (at(i, j) == at(i - 1, j - 1) + r) {
        cells.push_back(
            {r == 0 ? DiffMark::kMatch : DiffMark::kWrong, wording[j - 1], typed[i - 1]});
        --i;
        --j;
        continue;
      }
    }
    if (j > 0 && at(i, j) == at(i, j - 1) + missing(j - 1)) {
      if (missing(j - 1) == 0) {
        cells.push_back({DiffMark::kMatch, wording[j - 1], wording[j - 1]});
      } else {
        cells.push_back({DiffMark::kMissing, wording[j - 1], ' '});
      }
      --j;
    } else {
      if (extra(i - 1) != 0) cells.push_back({DiffMark::kExtra, ' ', typed[i - 1]});
      --i;
    }
  }
  std::reverse(cells.begin(), cells.end());
  return cells;
}

DiffMark Combined(DiffMark a, DiffMark b) { return a == b ? a : DiffMark::kWrong; }

// The word-by-word comparison: one entry for each word of the wording as written (a
// contraction's two words as one), the typed extras where they fall.
std::vector<WordDiff> CompareWords(const Prepared& answer, const Prepared& stored,
                                   const std::vector<WordStep>& steps) {
  std::vector<WordDiff> words;
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t last_wording = kNone;
  std::size_t last_typed = kNone;
  for (const WordStep& step : steps) {
    const std::size_t tp =
        step.mark == DiffMark::kMissing ? kNone : answer.tokens[step.typed].piece;
    const std::string typed = tp == kNone ? "" : std::string(answer.Text(answer.pieces[tp]));
    if (step.mark == DiffMark::kExtra) {
      if (!(last_wording == kNone && last_typed == tp && !words.empty())) {
        words.push_back({DiffMark::kExtra, "", typed});
      }
      last_wording = kNone;
      last_typed = tp;
      continue;
    }
    const std::size_t wp = stored.tokens[step.wording].piece;
    if (wp == last_wording) {
      WordDiff& word = words.back();
      word.mark = Combined(word.mark, step.mark);
      if (tp != kNone && tp != last_typed) word.typed += word.typed.empty() ? typed : " " + typed;
    } else {
      words.push_back({step.mark, std::string(stored.Text(stored.pieces[wp])), typed});
    }
    last_wording = wp;
    if (tp != kNone) last_typed = tp;
  }
  return words;
}

AnswerCheck CheckPrepared(const Prepared& answer, const Prepared& stored) {
  const std::vector<WordStep> steps = AlignWords(answer.tokens, stored.tokens);
  const bool same = !answer.tokens.empty() && std::ranges::all_of(steps, [](const WordStep& s) {
    return s.mark == DiffMark::kMatch;
  });
  Equated equated = Equate(answer, stored, steps);

  AnswerCheck check;
  for (std::size_t k = 0; k < stored.spaced.core_begin; ++k) {
    check.diff.push_back({DiffMark::kMatch, stored.spaced.text[k], stored.spaced.text[k]});
  }
  if (same) {
    for (char c : stored.core) check.diff.push_back({DiffMark::kMatch, c, c});
    check.proposed = Grade::kGood;
  } else {
    const std::vector<DiffCell> cells = Align(equated.typed, stored.core, check.distance);
    check.diff.insert(check.diff.end(), cells.begin(), cells.end());
    const int allowed = std::max<int>(1, static_cast<int>(stored.core.size()) * 15 / 100);
    if (!answer.tokens.empty() && check.distance <= allowed) check.proposed = Grade::kHard;
  }
  for (std::size_t k = stored.spaced.core_end; k < stored.spaced.text.size(); ++k) {
    check.diff.push_back({DiffMark::kMatch, stored.spaced.text[k], stored.spaced.text[k]});
  }

  if (check.proposed == Grade::kAgain) {
    // Words of the wording not typed, and typed words not in it (misspelt ones count as
    // typed): at least half on either side, and the answer is compared word by word.
    std::size_t not_typed = 0;
    std::size_t not_asked = 0;
    for (const WordStep& step : steps) {
      const bool far = step.mark == DiffMark::kWrong &&
                       !NearWord(answer.tokens[step.typed].word, stored.tokens[step.wording].word);
      if (far || step.mark == DiffMark::kMissing) ++not_typed;
      if (far || step.mark == DiffMark::kExtra) ++not_asked;
    }
    if (!answer.tokens.empty() &&
        (2 * not_typed >= stored.tokens.size() || 2 * not_asked >= answer.tokens.size())) {
      check.words = CompareWords(answer, stored, steps);
      check.diff.clear();
    }
  } else {
    check.notes = std::move(equated.notes);
    if (answer.punctuation != stored.punctuation) {
      check.notes.push_back(Cp("знаки препинания не учтены"));
    }
  }
  return check;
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

AnswerCheck CheckAnswer(std::string_view typed, std::string_view wording,
                        std::span<const std::string> variants) {
  const Prepared answer = Prepare(typed);
  AnswerCheck check = CheckPrepared(answer, Prepare(wording));
  if (check.proposed == Grade::kGood || answer.tokens.empty()) return check;
  for (std::size_t k = 0; k < variants.size(); ++k) {
    const Prepared variant = Prepare(variants[k]);
    AnswerCheck against = CheckPrepared(answer, variant);
    if (against.proposed != Grade::kGood) continue;
    against.variant = k;
    against.notes.insert(against.notes.begin(), Cp("принят вариант \"") + variant.core + "\"");
    return against;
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
    if (step.status == Utf8Step::Status::kOk) {
      // Typographic quotes, dashes, spaces and accented letters as the trainer takes them
      // when they are typed.
      if (const std::string_view stand_in = Cp866StandIn(step.code_point); !stand_in.empty()) {
        out += stand_in;
        continue;
      }
    }
    const std::optional<std::uint8_t> byte =
        step.status == Utf8Step::Status::kOk ? UnicodeToCp866(step.code_point) : std::nullopt;
    out.push_back(byte && *byte >= 0x20 ? static_cast<char>(*byte) : '?');
  }
  return out;
}

}  // namespace veska::learning
