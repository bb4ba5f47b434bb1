#include "learning/spoken_check.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace veska::learning {
namespace {

// The phones of the US English model; the garbage loop may say any of them.
constexpr const char* kPhones[] = {"AA", "AE", "AH", "AO", "AW", "AY", "B",  "CH", "D",  "DH",
                                   "EH", "ER", "EY", "F",  "G",  "HH", "IH", "IY", "JH", "K",
                                   "L",  "M",  "N",  "NG", "OW", "OY", "P",  "R",  "S",  "SH",
                                   "T",  "TH", "UH", "UW", "V",  "W",  "Y",  "Z",  "ZH"};
constexpr const char* kGarbagePrefix = "ph_";
// Measured with hear_bench: a dearer phone rejects more speech that is none of the phrases
// and more phrases said with an accent. At 0.15, of the 414 starter phrases en-us is
// accepted 96 %, en-gb 83 %, the Russian voice 82 %, and words in reverse order taken for a
// phrase 6-10 %; at 0.08 (first 120 phrases) 98, 92 and 88 %, the reverse order 15 %.
constexpr double kPhoneCost = 0.15;

bool IsLatinLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// The phones of `word`, from the dictionary or made of two of its words.
std::optional<std::string> PhonesOfWord(const std::string& word, const PhonesOf& phones_of) {
  if (std::optional<std::string> phones = phones_of(word)) return phones;
  for (std::size_t split = word.size() - 2; split >= 2 && split < word.size(); --split) {
    const std::optional<std::string> head = phones_of(word.substr(0, split));
    if (!head) continue;
    if (std::optional<std::string> tail = phones_of(word.substr(split))) {
      return *head + " " + *tail;
    }
  }
  if (word.size() > 3 && word.back() == 'y') {
    if (std::optional<std::string> head = phones_of(word.substr(0, word.size() - 1))) {
      return *head + " IY";
    }
  }
  return std::nullopt;
}

}  // namespace

std::vector<std::string> SpokenWords(std::string_view wording) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    while (!word.empty() && word.back() == '\'') word.pop_back();
    if (!word.empty()) words.push_back(Lower(word));
    word.clear();
  };
  for (char c : wording) {
    if (c == '`') c = '\'';
    if (IsLatinLetter(c) || (c >= '0' && c <= '9')) {
      word += c;
    } else if (c == '\'' && !word.empty()) {
      word += c;
    } else {
      flush();
    }
  }
  flush();
  return words;
}

SpokenGrammar BuildSpokenGrammar(std::span<const std::string> wordings, const PhonesOf& phones_of) {
  SpokenGrammar grammar;
  std::set<std::string> known;
  std::set<std::string> unknown;
  for (const std::string& wording : wordings) {
    std::vector<std::string> words = SpokenWords(wording);
    bool usable = !words.empty();
    for (const std::string& word : words) {
      if (known.count(word) != 0) continue;
      if (unknown.count(word) != 0) {
        usable = false;
        continue;
      }
      if (phones_of(word)) {
        known.insert(word);
      } else if (std::optional<std::string> phones = PhonesOfWord(word, phones_of)) {
        known.insert(word);
        grammar.added.push_back({word, *phones});
      } else {
        unknown.insert(word);
        grammar.unknown.push_back(word);
        usable = false;
      }
    }
    if (!usable) words.clear();
    grammar.words.push_back(std::move(words));
  }
  for (const char* phone : kPhones) grammar.added.push_back({kGarbagePrefix + Lower(phone), phone});

  // States: 0 the start, 1 the end, 2 and 3 the garbage loop's entry and exit, then the
  // states inside the phrases. The phrases and the loop leave the start unweighted (a
  // share of 1/N for each of many phrases lets the decoder's beam prune the right one);
  // each phone in the loop costs kPhoneCost, so that a phrase heard well outweighs the
  // loop's freer fit, and other speech fits the loop better than any phrase.
  std::string transitions;
  auto add = [&](std::size_t from, std::size_t to, double probability, const std::string& word) {
    char line[64];
    std::snprintf(line, sizeof line, "TRANSITION %zu %zu %.6g", from, to, probability);
    transitions += line;
    if (!word.empty()) transitions += " " + word;
    transitions += "\n";
  };
  std::size_t states = 4;
  for (const std::vector<std::string>& words : grammar.words) {
    std::size_t from = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
      const std::size_t to = i + 1 == words.size() ? 1 : states++;
      add(from, to, 1.0, words[i]);
      from = to;
    }
  }
  add(0, 2, 1.0, "");
  for (const char* phone : kPhones) add(2, 3, kPhoneCost, kGarbagePrefix + Lower(phone));
  add(3, 2, 0.5, "");
  add(3, 1, 0.5, "");
  grammar.fsg = "FSG_BEGIN veska\nNUM_STATES " + std::to_string(states) +
                "\nSTART_STATE 0\nFINAL_STATE 1\n" + transitions + "FSG_END\n";
  return grammar;
}

SpokenVerdict JudgeHeard(const SpokenGrammar& grammar, std::span<const std::string> wordings,
                         std::string_view hypothesis, std::size_t expected,
                         std::span<const std::string> variants) {
  SpokenVerdict verdict;
  const std::vector<std::string> heard = SpokenWords(hypothesis);
  const bool garbage = std::any_of(heard.begin(), heard.end(), [](const std::string& word) {
    return word.rfind(kGarbagePrefix, 0) == 0;
  });
  if (!heard.empty() && !garbage) {
    const auto found = std::find(grammar.words.begin(), grammar.words.end(), heard);
    if (found != grammar.words.end()) {
      verdict.heard = static_cast<std::size_t>(found - grammar.words.begin());
    }
  }
  const std::string_view typed =
      verdict.heard ? std::string_view(wordings[*verdict.heard]) : std::string_view();
  verdict.check = CheckAnswer(typed, wordings[expected], variants);
  verdict.matched = verdict.heard && verdict.check.proposed == Grade::kGood;
  return verdict;
}

}  // namespace veska::learning
