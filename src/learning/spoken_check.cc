/*
 * Turns phrase wordings into a finite-state grammar for a speech recogniser and judges the text
 * that it returns. BuildSpokenGrammar splits each wording with SpokenWords, finds the phones
 * through the caller's dictionary lookup and writes a path per usable wording beside a loop of
 * single phones. JudgeHeard puts the recogniser's text through the same SpokenWords, so both sides
 * are compared in one normal form, and passes the wording found to CheckAnswer. The two calls must
 * be given the same wordings in the same order, since they are tied by index.
 */
#include "learning/spoken_check.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

namespace veska::learning {
namespace {

// The phones of the US English model; the garbage loop may say any of them.
constexpr const char* kPhones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                                   "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                                   "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                                   "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
constexpr const char* kGarbagePrefix = "ph_";

// ASCII alone, with no regard to the locale: a byte of a multi-byte character is neither a letter
// nor a digit, and so ends a word in SpokenWords.
bool IsLatinLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

constexpr const char* kOnes[] = {"zero",    "one",     "two",       "three",    "four",
                                 "five",    "six",     "seven",     "eight",    "nine",
                                 "ten",     "eleven",  "twelve",    "thirteen", "fourteen",
                                 "fifteen", "sixteen", "seventeen", "eighteen", "nineteen"};
// Indexed by the tens digit. The first two stay blank because numbers under twenty are taken from
// kOnes.
constexpr const char* kTens[] = {"",      "",      "twenty",  "thirty", "forty",
                                 "fifty", "sixty", "seventy", "eighty", "ninety"};
// Four groups of three digits, which is where the limit of twelve digits in SayNumber comes from.
constexpr const char* kGroups[] = {"", "thousand", "million", "billion"};

// 1 to 999 in words, as American English says it ("one hundred twenty five").
void SayBelowThousand(int n, std::vector<std::string>& words) {
  // 125 gives "one hundred", leaves 25 for "twenty" and then 5 for "five". A remainder of 0 adds
  // nothing, so 300 is just "three hundred".
  if (n >= 100) {
    words.emplace_back(kOnes[n / 100]);
    words.emplace_back("hundred");
    n %= 100;
  }
  if (n >= 20) {
    words.emplace_back(kTens[n / 10]);
    n %= 10;
    if (n != 0) words.emplace_back(kOnes[n]);
  } else if (n != 0) {
    words.emplace_back(kOnes[n]);
  }
}

// `digits` (at most twelve, no leading zero unless "0") in words.
void SayCardinal(std::string_view digits, std::vector<std::string>& words) {
  if (digits == "0") {
    words.emplace_back("zero");
    return;
  }
  // Rounded up, so the first group may be short: "12500" has (5 + 2) / 3 = 2 groups, the first of
  // width 5 - 0 - 3 = 2. That reads 12 and then 500, "twelve thousand five hundred".
  const std::size_t groups = (digits.size() + 2) / 3;
  std::size_t at = 0;
  for (std::size_t group = groups; group-- > 0;) {
    const std::size_t width = digits.size() - at - 3 * group;
    int value = 0;
    for (std::size_t k = 0; k < width; ++k) value = value * 10 + (digits[at + k] - '0');
    at += width;
    // A group of zeros is passed over with its name, so 1000000 is "one million" and not "one
    // million thousand".
    if (value == 0) continue;
    SayBelowThousand(value, words);
    if (group != 0) words.emplace_back(kGroups[group]);
  }
}

// The last word of a cardinal as the ordinal ("twenty one" -> "twenty first").
void MakeOrdinal(std::vector<std::string>& words) {
  static const std::map<std::string_view, std::string_view> kIrregular = {
      {"one", "first"},    {"two", "second"}, {"three", "third"},   {"five", "fifth"},
      {"eight", "eighth"}, {"nine", "ninth"}, {"twelve", "twelfth"}};
  // `words` may already hold earlier words of the wording; the last one belongs to the number just
  // said, and it must exist.
  std::string& last = words.back();
  if (const auto found = kIrregular.find(last); found != kIrregular.end()) {
    last = found->second;
  } else if (last.back() == 'y') {
    // "twenty" becomes "twentieth"; the other regular words take a plain "th", as in "hundredth".
    last = last.substr(0, last.size() - 1) + "ieth";
  } else {
    last += "th";
  }
}

// Reads the number at text[at] (a digit) into `words`; returns where it ends. The digits
// may be grouped by commas ("2,000"), have a fraction ("1.5") or an ordinal's ending
// ("1st"); other letters after the digits are a word of their own.
std::size_t SayNumber(std::string_view text, std::size_t at, std::vector<std::string>& words) {
  std::string integer;
  std::size_t k = at;
  while (k < text.size() && IsDigit(text[k])) integer += text[k++];
  auto digit_run = [&](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - from;
  };
  // A comma joins the number when exactly three digits follow: "2,000" is read as 2000, while in
  // "1,2345" the number ends at the 1. With at most nine digits before it, a further group cannot
  // take the number past twelve.
  while (k < text.size() && text[k] == ',' && integer.size() <= 9 && integer[0] != '0' &&
         digit_run(k + 1) == 3) {
    integer += text.substr(k + 1, 3);
    k += 4;
  }
  std::string fraction;
  if (k + 1 < text.size() && text[k] == '.' && IsDigit(text[k + 1])) {
    fraction = text.substr(k + 1, digit_run(k + 1));
    k += 1 + fraction.size();
  }
  std::size_t letters = k;
  while (letters < text.size() && IsLatinLetter(text[letters])) ++letters;
  // The whole run of letters is compared, so "5th" is an ordinal and the letters of "5pm" are not
  // an ending.
  const std::string ending = Lower(std::string(text.substr(k, letters - k)));
  const bool ordinal =
      fraction.empty() && (ending == "st" || ending == "nd" || ending == "rd" || ending == "th");

  // A number with a leading zero, or one too long for kGroups, is said digit by digit: "007" is
  // "oh oh seven".
  if ((integer.size() > 1 && integer[0] == '0') || integer.size() > 12) {
    for (char digit : integer) words.emplace_back(digit == '0' ? "oh" : kOnes[digit - '0']);
  } else {
    SayCardinal(integer, words);
  }
  if (ordinal) {
    // The ending is spent along with the ordinal. Otherwise the position before the letters is
    // returned and they start a new word: "5pm" gives "five" and "pm".
    MakeOrdinal(words);
    return letters;
  }
  if (!fraction.empty()) {
    words.emplace_back("point");
    // Fraction digits are said singly, with "zero" and not "oh": "1.05" is "one point zero five".
    for (char digit : fraction) words.emplace_back(kOnes[digit - '0']);
  }
  return k;
}

std::vector<std::string> SplitPhones(std::string_view phones) {
  std::vector<std::string> out;
  std::size_t k = 0;
  while (k < phones.size()) {
    const std::size_t end = std::min(phones.find(' ', k), phones.size());
    // Empty pieces are skipped, so doubled or trailing spaces yield no blank phones.
    if (end > k) out.emplace_back(phones.substr(k, end - k));
    k = end + 1;
  }
  return out;
}

bool IsVowel(std::string_view phone) {
  static const std::set<std::string_view> kVowels = {"AA", "AE", "AH", "AO", "AW", "AY", "EH", "ER",
                                                     "EY", "IH", "IY", "OW", "OY", "UH", "UW"};
  return kVowels.count(phone) != 0;
}

// The phones of `word`, from the dictionary or made of two of its words.
std::optional<std::string> PhonesOfWord(const std::string& word, const PhonesOf& phones_of) {
  if (std::optional<std::string> phones = phones_of(word)) return phones;
  // Tries the longest first part, then shorter ones, both parts having two letters or more:
  // "notebook" gets to "note" and "book" at split 4. For a word of one letter the subtraction
  // wraps round to a huge value, and the test against word.size() then stops the loop at once.
  for (std::size_t split = word.size() - 2; split >= 2 && split < word.size(); --split) {
    const std::optional<std::string> head = phones_of(word.substr(0, split));
    if (!head) continue;
    if (std::optional<std::string> tail = phones_of(word.substr(split))) {
      return *head + " " + *tail;
    }
  }
  // A last resort for adjectives such as "sleepy": the phones of "sleep" with IY added.
  if (word.size() > 3 && word.back() == 'y') {
    if (std::optional<std::string> head = phones_of(word.substr(0, word.size() - 1))) {
      return *head + " IY";
    }
  }
  return std::nullopt;
}

// The dictionary's own way of naming further pronunciations, as in "can't(2)"; JudgeHeard takes
// the number off again.
std::string Alternative(const std::string& word, int index) {
  return word + "(" + std::to_string(index) + ")";
}

// Adds the accents' pronunciations of `word` (its own `phones` and the dictionary's
// alternatives) that it does not have yet, numbered after the dictionary's.
void AddAccentAlternatives(const std::string& word, const std::string& phones,
                           const PhonesOf& phones_of, unsigned rules,
                           std::vector<SpokenGrammar::AddedWord>& added) {
  if (rules == 0) return;
  std::vector<std::string> known = {phones};
  int next = 2;
  // Alternatives are taken to be numbered from 2 without gaps. The first one missing ends the
  // search and leaves `next` at the first free number for the accents.
  for (; next < 100; ++next) {
    std::optional<std::string> alternative = phones_of(Alternative(word, next));
    if (!alternative) break;
    known.push_back(std::move(*alternative));
  }
  // Fixed before the loop, which appends to `known`: an accent's result is compared with later
  // ones but not put through the rules again.
  const std::size_t own = known.size();
  for (std::size_t k = 0; k < own; ++k) {
    std::string accent = AccentPhones(known[k], rules);
    // Also catches a pronunciation that the rules leave unchanged.
    if (std::find(known.begin(), known.end(), accent) != known.end()) continue;
    added.push_back({Alternative(word, next++), accent});
    known.push_back(std::move(accent));
  }
}

}  // namespace

std::string AccentPhones(std::string_view phones, unsigned rules) {
  const std::vector<std::string> in = SplitPhones(phones);
  std::vector<std::string> out;
  for (std::size_t k = 0; k < in.size(); ++k) {
    const std::string& phone = in[k];
    // Neighbours are looked up in the input, not in what has been written so far, so one
    // replacement does not affect the test for the next phone. At the end of the word this is
    // empty, which IsVowel does not take for a vowel.
    const std::string_view next = k + 1 < in.size() ? std::string_view(in[k + 1]) : "";
    if ((rules & kNonRhotic) != 0) {
      // The r is said only before a vowel; a vowel it leaves behind glides to a schwa.
      if (phone == "ER") {
        // The r returns when a vowel follows directly: "ER IH" becomes "AH R IH", while a final ER
        // is a bare AH.
        out.emplace_back("AH");
        if (IsVowel(next)) out.emplace_back("R");
        continue;
      }
      if (phone == "R" && k > 0 && IsVowel(in[k - 1]) && !IsVowel(next)) {
        const std::string& vowel = in[k - 1];
        // "HH IH R" becomes "HH IH AH", but "K AA R" becomes "K AA": after these three vowels the
        // r goes without a glide.
        if (vowel != "AA" && vowel != "AO" && vowel != "AH") out.emplace_back("AH");
        continue;
      }
    }
    if ((rules & kTrap) != 0 && phone == "AE") {
      out.emplace_back("AA");
      continue;
    }
    if ((rules & kFace) != 0 && phone == "EY") {
      out.emplace_back("AY");
      continue;
    }
    out.push_back(phone);
  }
  std::string joined;
  for (const std::string& phone : out) joined += (joined.empty() ? "" : " ") + phone;
  return joined;
}

std::vector<std::string> SpokenWords(std::string_view wording) {
  std::vector<std::string> words;
  std::string word;
  // Ends the current word. Closing apostrophes are dropped, so "dogs'" is "dogs", while the one
  // inside "can't" stays.
  auto flush = [&] {
    while (!word.empty() && word.back() == '\'') word.pop_back();
    if (!word.empty()) words.push_back(Lower(word));
    word.clear();
  };
  for (std::size_t k = 0; k < wording.size();) {
    char c = wording[k];
    // Digits are read as a number at the start of a word; inside one they stay part of it, so
    // "b2b" is a single word.
    if (IsDigit(c) && word.empty()) {
      k = SayNumber(wording, k, words);
      continue;
    }
    ++k;
    if (c == '`') c = '\'';
    if (IsLatinLetter(c) || IsDigit(c)) {
      word += c;
    } else if (c == '\'' && !word.empty()) {
      word += c;
    } else {
      // Anything else ends the word, the hyphen included, so "twenty-five" gives the same two
      // words as "25".
      flush();
    }
  }
  flush();
  return words;
}

SpokenGrammar BuildSpokenGrammar(std::span<const std::string> wordings, const PhonesOf& phones_of,
                                 const SpokenGrammarOptions& options) {
  SpokenGrammar grammar;
  // These two sets run across all the wordings, so a word that several share is looked up and
  // added once.
  std::set<std::string> known;
  std::set<std::string> unknown;
  for (const std::string& wording : wordings) {
    std::vector<std::string> words = SpokenWords(wording);
    bool usable = !words.empty();
    for (const std::string& word : words) {
      if (known.count(word) != 0) continue;
      // An unknown word does not end the loop: the rest are still looked up, so that
      // grammar.unknown lists them all.
      if (unknown.count(word) != 0) {
        usable = false;
        continue;
      }
      if (std::optional<std::string> phones = phones_of(word)) {
        known.insert(word);
        AddAccentAlternatives(word, *phones, phones_of, options.accent_rules, grammar.added);
      } else if (std::optional<std::string> made = PhonesOfWord(word, phones_of)) {
        known.insert(word);
        // A made-up pronunciation is missing from the dictionary, so the word itself is added
        // before its accents; a dictionary word needs the accents alone.
        grammar.added.push_back({word, *made});
        AddAccentAlternatives(word, *made, phones_of, options.accent_rules, grammar.added);
      } else {
        unknown.insert(word);
        grammar.unknown.push_back(word);
        usable = false;
      }
    }
    // An unusable wording keeps its place as an empty list, so that the indexes of grammar.words
    // and `wordings` stay equal. It gets no path below.
    if (!usable) words.clear();
    grammar.words.push_back(std::move(words));
  }
  for (const char* phone : kPhones) grammar.added.push_back({kGarbagePrefix + Lower(phone), phone});

  // States: 0 the start, 1 the end, 2 and 3 the garbage loop's entry and exit, then the
  // states inside the phrases. The phrases and the loop leave the start unweighted (a
  // share of 1/N for each of many phrases lets the decoder's beam prune the right one);
  // each phone in the loop costs options.phone_cost, so that a phrase heard well outweighs the
  // loop's freer fit, and other speech fits the loop better than any phrase.
  std::string transitions;
  auto add = [&](std::size_t from, std::size_t to, double probability, const std::string& word) {
    char line[64];
    // The buffer holds the numbers alone; the word, whose length is not bounded, is appended to
    // the string. A transition without a word is passed without anything being said.
    std::snprintf(line, sizeof line, "TRANSITION %zu %zu %.6g", from, to, probability);
    transitions += line;
    if (!word.empty()) transitions += " " + word;
    transitions += "\n";
  };
  std::size_t states = 4;
  for (const std::vector<std::string>& words : grammar.words) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      // The last word leads to the shared end state, the others to a fresh one: three words run 0,
      // 4, 5, 1, and a single word goes straight from 0 to 1.
      const std::size_t to = i + 1 == words.size() ? 1 : states++;
      add(from, to, 1.0, words[i]);
      from = to;
    }
  }
  add(0, 2, 1.0, "");
  for (const char* phone : kPhones) add(2, 3, options.phone_cost, kGarbagePrefix + Lower(phone));
  // After a phone the loop either goes round again or ends, at even odds, so it can cover speech
  // of any length from one phone up.
  add(3, 2, 0.5, "");
  add(3, 1, 0.5, "");
  // Written last because `states` is the full count only after all the paths are laid.
  grammar.fsg = "FSG_BEGIN veska\nNUM_STATES " + std::to_string(states) +
                "\nSTART_STATE 0\nFINAL_STATE 1\n" + transitions + "FSG_END\n";
  return grammar;
}

SpokenVerdict JudgeHeard(const SpokenGrammar& grammar, std::span<const std::string> wordings,
                         std::string_view hypothesis, std::size_t expected,
                         std::span<const std::string> variants) {
  SpokenVerdict verdict;
  // The recogniser may name the alternative pronunciation it heard: "can't(2)".
  std::string plain;
  for (std::size_t k = 0; k < hypothesis.size(); ++k) {
    if (hypothesis[k] == '(') {
      std::size_t close = k + 1;
      while (close < hypothesis.size() && IsDigit(hypothesis[close])) ++close;
      // Only digits in brackets are removed. Left in, "can't(2)" would be split into "can't" and
      // "two" by SpokenWords and match no wording.
      if (close < hypothesis.size() && hypothesis[close] == ')' && close > k + 1) {
        k = close;
        continue;
      }
    }
    plain += hypothesis[k];
  }
  const std::vector<std::string> heard = SpokenWords(plain);
  const bool garbage = std::any_of(heard.begin(), heard.end(), [](const std::string& word) {
    return word.rfind(kGarbagePrefix, 0) == 0;
  });
  // An empty result must not reach the search, where it would equal the empty list of an unusable
  // wording.
  if (!heard.empty() && !garbage) {
    // Wordings said alike ("I'm 25", "I'm twenty-five") share a path: the expected one
    // first.
    const auto found = expected < grammar.words.size() && grammar.words[expected] == heard
                           ? grammar.words.begin() + static_cast<std::ptrdiff_t>(expected)
                           : std::find(grammar.words.begin(), grammar.words.end(), heard);
    if (found != grammar.words.end()) {
      verdict.heard = static_cast<std::size_t>(found - grammar.words.begin());
    }
  }
  // The wording found is checked as if it had been typed, in its written form and not as the
  // recogniser spelled it. With nothing found the answer is empty. `expected` must be a valid
  // index into `wordings`.
  const std::string_view typed =
      verdict.heard ? std::string_view(wordings[*verdict.heard]) : std::string_view();
  verdict.check = CheckAnswer(typed, wordings[expected], variants);
  // The wording heard need not be the expected one: another also matches when CheckAnswer proposes
  // kGood for it.
  verdict.matched = verdict.heard && verdict.check.proposed == Grade::kGood;
  return verdict;
}

}  // namespace veska::learning
