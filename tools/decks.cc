/*
 * Builds the decks of an import, carries them as text and writes them to the review databases.
 * Everything passes through one DeckRecord, a map from deck name to ascending phrase numbers:
 * DecksOf fills it from the parsed rows, EncodeDecks and DecodeDecks turn it into lines and back.
 * PrepareDecks has to run before the dictionary changes, while a refusal still costs nothing, and
 * RecordDecks after the phrases are in. Both work on the same list of databases from HistoryPaths,
 * whereas ListDecks reads the real one alone.
 */
#include "decks.h"

#include <filesystem>
#include <map>
#include <ostream>
#include <set>
#include <sstream>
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

// Sets gather the numbers, so a phrase whose tag equals the deck's own name is counted once. With
// no phrases the map stays empty, and RecordDecks then has nothing to do. The source is left empty
// here.
DeckRecord DecksOf(const std::string& name, const Parsed& parsed, const DeckHeaders& headers) {
  std::map<std::string, std::set<int>> numbers;  // a tag may name the import's deck too
  for (const PhraseRow& row : parsed.phrases) {
    // The number is in its stored form: "00042" gives 42 and "-0007" gives -7, as stoi reads base
    // 10 despite the leading zeros.
    const int number = std::stoi(row.number);
    numbers[name].insert(number);
    // Tags are joined to rows by line number, so both must count lines of the same file.
    if (auto tags = headers.tags.find(row.line); tags != headers.tags.end()) {
      for (const std::string& tag : tags->second) numbers[tag].insert(number);
    }
  }
  DeckRecord record{name, {}, ""};
  for (const auto& [deck, phrases] : numbers) {
    record.decks[deck].assign(phrases.begin(), phrases.end());
  }
  return record;
}

// Deck names and tags hold no tab or line break (import_lines.h: DeckNameProblem), so
// each deck is one line: "deck", its name and its numbers, separated by tabs.
std::string EncodeDecks(const DeckRecord& record) {
  std::string text = "decks\t" + record.name + "\nsource\t" + record.source + "\n";
  for (const auto& [deck, phrases] : record.decks) {
    text += "deck\t" + deck + "\t";
    for (std::size_t i = 0; i < phrases.size(); ++i) {
      if (i > 0) text += ',';
      text += std::to_string(phrases[i]);
    }
    text += "\n";
  }
  return text;
}

// Strict on purpose of the round trip: a line of another shape, even an empty one, rejects the
// whole text. A missing source line is accepted and leaves the source empty.
std::optional<DeckRecord> DecodeDecks(const std::string& text) {
  DeckRecord record;
  bool named = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    for (std::size_t start = 0;;) {
      const std::size_t tab = line.find('\t', start);
      // On the last field tab is npos, and substr cuts the oversized length at the end of the
      // line.
      fields.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (fields.size() == 2 && fields[0] == "decks") {
      record.name = fields[1];
      named = true;
    } else if (fields.size() == 2 && fields[0] == "source") {
      record.source = fields[1];
    } else if (fields.size() == 3 && fields[0] == "deck") {
      // Creates the deck even when its number list is empty, so a deck without phrases survives
      // the round trip.
      std::vector<int>& phrases = record.decks[fields[1]];
      std::istringstream numbers(fields[2]);
      for (std::string number; std::getline(numbers, number, ',');) {
        char* end = nullptr;
        const long value = std::strtol(number.c_str(), &end, 10);
        // An empty piece, as in "7,,8", or one with trailing characters, as in "7x", rejects the
        // record.
        if (number.empty() || *end != '\0') return std::nullopt;
        phrases.push_back(static_cast<int>(value));
      }
    } else {
      return std::nullopt;
    }
  }
  if (!named) return std::nullopt;
  return record;
}

namespace {

// The real review database and, when there is one, the trial copy.
std::vector<std::string> HistoryPaths(const Options& options) {
  std::vector<std::string> paths{learning::HistoryPath(options.working_directory)};
  const std::string trial = learning::HistoryPath(options.working_directory, true);
  if (options.files.Exists(trial)) paths.push_back(trial);
  return paths;
}

}  // namespace

int PrepareDecks(const Options& options, const DeckRecord& record, std::ostream& err) {
  std::set<int> added;
  for (const auto& [name, phrases] : record.decks) added.insert(phrases.begin(), phrases.end());
  try {
    for (const std::string& path : HistoryPaths(options)) {
      learning::ReviewHistory history(path);
      // Collected anew for each database, since the trial copy can hold other cards than the real
      // one. The set folds together the cards that learners share by phrase.
      std::set<int> reviewed;
      for (int learner = 1; learner <= learning::kLearnerCount; ++learner) {
        for (const learning::CardState& card : history.Cards(learner)) {
          reviewed.insert(card.key.phrase);
        }
      }
      for (int phrase : added) {
        if (reviewed.count(phrase)) history.Retire(phrase);
      }
      // Takes the database's write lock: a database that another program is writing, or
      // that cannot be written, refuses the import before the dictionary changes.
      history.AddToDecks({});
    }
  } catch (const learning::HistoryError& error) {
    err << "veska-data: the decks of the import cannot be recorded (" << error.what()
        << "); nothing was imported.\n";
    return exit_code::kProblems;
  }
  return exit_code::kOk;
}

bool RecordDecks(const Options& options, const DeckRecord& record, std::ostream& out,
                 std::ostream& err) {
  // Returns before any database is opened.
  if (record.decks.empty()) return true;
  try {
    for (const std::string& path : HistoryPaths(options)) {
      learning::ReviewHistory(path).AddToDecks(record.decks);
    }
  } catch (const learning::HistoryError& error) {
    err << "veska-data: the phrases were imported, but their decks cannot be recorded yet ("
        << error.what()
        << "); the next run of veska-data records them (do not import the file again).\n";
    return false;
  }
  // The named deck gives the headline count; the others follow as tags, e.g. "Deck Verbs: 12
  // phrases; by their tags: food (3) travel (5)".
  const auto main = record.decks.find(record.name);
  out << "Deck " << record.name << ": " << (main == record.decks.end() ? 0 : main->second.size())
      << " phrases";
  if (record.decks.size() > 1) {
    out << "; by their tags:";
    for (const auto& [deck, phrases] : record.decks) {
      if (deck != record.name) out << " " << deck << " (" << phrases.size() << ")";
    }
  }
  out << "\n";
  return true;
}

int ListDecks(const Options& options, std::ostream& out, std::ostream& err) {
  // The decks of an interrupted import are recorded first.
  if (!LockData(options, LockMode::kShared, err)) return exit_code::kBusy;
  // The table is built in memory and written at the end, so a failure on the way leaves nothing on
  // `out`. Without a review database the result is the header line alone, with kOk.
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
  // Tests the stream after writing, so output that failed to be written is reported as kProblems.
  return out ? exit_code::kOk : exit_code::kProblems;
}

}  // namespace veska::tools
