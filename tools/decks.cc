#include "decks.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "learning/card.h"
#include "learning/review_history.h"
#include "learning/review_scope.h"
#include "review_commands.h"
#include "tsv.h"

namespace veska::tools {

std::string DefaultDeckName(const std::string& file) {
  return std::filesystem::path(file).stem().string();
}

namespace {

void Record(const std::string& path, const std::map<std::string, std::vector<int>>& decks) {
  learning::ReviewHistory history(path);
  std::set<int> reviewed;
  for (int learner = 1; learner <= learning::kLearnerCount; ++learner) {
    for (const learning::CardState& card : history.Cards(learner)) reviewed.insert(card.key.phrase);
  }
  std::set<int> added;
  for (const auto& [name, phrases] : decks) added.insert(phrases.begin(), phrases.end());
  for (int phrase : added) {
    if (reviewed.count(phrase)) history.Retire(phrase);
  }
  history.AddToDecks(decks);
}

}  // namespace

int RecordDecks(const Options& options, const std::string& name, const Parsed& parsed,
                const DeckHeaders& headers, std::ostream& out, std::ostream& err) {
  std::map<std::string, std::set<int>> numbers;  // a tag may name the import's deck too
  for (const PhraseRow& row : parsed.phrases) {
    const int number = std::stoi(row.number);
    numbers[name].insert(number);
    if (auto tags = headers.tags.find(row.line); tags != headers.tags.end()) {
      for (const std::string& tag : tags->second) numbers[tag].insert(number);
    }
  }
  if (numbers.empty()) return exit_code::kOk;
  std::map<std::string, std::vector<int>> decks;
  for (const auto& [deck, phrases] : numbers) decks[deck].assign(phrases.begin(), phrases.end());
  const std::string real = learning::HistoryPath(options.working_directory);
  const std::string trial = learning::HistoryPath(options.working_directory, true);
  try {
    Record(real, decks);
    if (options.files.Exists(trial)) Record(trial, decks);
  } catch (const learning::HistoryError& error) {
    err << "the phrases were imported, but their decks cannot be recorded: " << error.what()
        << "\n";
    return exit_code::kProblems;
  }
  out << "Deck " << name << ": " << decks[name].size() << " phrases";
  if (decks.size() > 1) {
    out << "; by their tags:";
    for (const auto& [deck, phrases] : decks) {
      if (deck != name) out << " " << deck << " (" << phrases.size() << ")";
    }
  }
  out << "\n";
  return exit_code::kOk;
}

int ListDecks(const Options& options, std::ostream& out, std::ostream& err) {
  std::string table = TsvLine({"deck", "phrases"});
  const std::string path = learning::HistoryPath(options.working_directory);
  if (options.files.Exists(path)) {
    std::vector<int> live;
    if (const int code = LivePhraseNumbers(options, live, err); code != 0) return code;
    try {
      const learning::ReviewHistory history(path, {}, learning::HistoryAccess::kReadOnly);
      for (const learning::DeckCount& deck : learning::LiveDecks(history, live)) {
        table += TsvLine({deck.name, std::to_string(deck.phrases)});
      }
    } catch (const learning::HistoryError& error) {
      err << "veska-data: " << error.what() << "\n";
      return exit_code::kBusy;
    }
  }
  out << table;
  return out ? exit_code::kOk : exit_code::kProblems;
}

}  // namespace veska::tools
