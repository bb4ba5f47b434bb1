/*
 * Publishes decks of phrases to the class's PostgreSQL server as numbered versions, and brings the
 * newest version of each deck into a learner's dictionary. Publishing checks the whole file before
 * it connects, then compares it with the newest stored version and adds the next one in a single
 * transaction. Pulling skips the decks whose version the learner's settings already record, sends
 * phrases through the ordinary card import, and writes the new version only after that has
 * succeeded, so a failed pull is tried again. Text is UTF-8 on the server and code page 866 in the
 * dictionary.
 */
#include "class_decks.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <set>
#include <tuple>
#include <vector>

#include "deck.h"
#include "decks.h"
#include "import_lines.h"
#include "learning/review_history.h"
#include "platform/cp866.h"
#include "platform/postgres.h"
#include "storage/records.h"
#include "wording.h"

namespace veska::tools {
namespace {

using postgres::Connection;
using postgres::PostgresError;

// One phrase of a deck as the server keeps it (UTF-8).
struct DeckPhrase {
  // The number from the published file orders the deck and counts in the comparison of versions. A
  // pull does not hand it to the import, which gets the wordings alone.
  int number = 0;
  std::string english, russian, affect;
  // Compares all four fields, so a change of nothing but an affect is enough for ClassPublish to
  // make a new version.
  bool operator==(const DeckPhrase&) const = default;
};

// Four parameters a phrase and one for the deck make 2001 in a full statement, well under the
// 65535 that PostgreSQL accepts in one.
constexpr std::size_t kPhraseBatch = 500;

std::unique_ptr<Connection> ConnectOrSay(const ClassServer& server, const char* command,
                                         std::ostream& err) {
  // Only a failed connection is turned into a null pointer, with the reason already on err; the
  // callers just return kBusy.
  try {
    return postgres::Connect(server.url, server.password_file);
  } catch (const PostgresError& error) {
    err << "veska-data class " << command
        << ": cannot connect to the class server: " << error.what() << "\n";
    return nullptr;
  }
}

// The phrases of FILE read and checked as an import reads them; nullopt after saying why.
std::optional<std::vector<DeckPhrase>> ReadDeckFile(const std::string& file,
                                                    const std::optional<CardImport>& cards,
                                                    std::ostream& err) {
  std::error_code error;
  // With the error_code overload a missing path gives false and does not throw; a directory is
  // turned away by the same test.
  if (!std::filesystem::is_regular_file(file, error)) {
    err << "veska-data class publish: " << file << " is not a plain file that can be read\n";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  const std::string text(std::istreambuf_iterator<char>(in), {});
  if (!in.good() && !in.eof()) {
    err << "veska-data class publish: " << file << " cannot be read\n";
    return std::nullopt;
  }
  DeckHeaders headers;
  RemovedMediaByLine removed;
  std::vector<TableLine> lines = ReadTable(file, text, &headers, cards ? &removed : nullptr);
  // Cards become phrase lines first, so the one ParseInput below checks both sorts of file.
  // Without `cards` the file is taken as a table as it stands.
  if (cards) lines = CardsToPhrases(lines, cards->order, 1, cards->affect, removed);
  Refusals refusals(file);
  // Problems of the header lines join the refusals of the rows, so they are printed with them and
  // stop the publishing in the same way.
  for (const auto& [line, reason] : headers.problems) {
    refusals.Add(line, reason);
    refusals.NoteLine(line);
  }
  bool kind_known = false;
  const Parsed parsed = ParseInput(lines, {}, {}, &refusals, &kind_known);
  if (kind_known && parsed.kind != Kind::kPhrases) {
    err << "veska-data class publish: " << file
        << " is a table of affects; a deck holds phrases (or cards, with --phrases)\n";
    return std::nullopt;
  }
  // One bad line refuses the whole file, so a deck never goes out with phrases missing. A file
  // without refusals and without phrases gets a message of its own.
  if (!refusals.empty() || parsed.phrases.empty()) {
    for (const std::string& line : refusals.lines()) err << line << "\n";
    err << "veska-data class publish: " << file
        << (parsed.phrases.empty() && refusals.empty() ? " holds no phrases" : " has bad lines")
        << "; nothing was published\n";
    return std::nullopt;
  }
  std::vector<DeckPhrase> phrases;
  for (const PhraseRow& row : parsed.phrases) {
    phrases.push_back({std::stoi(row.number), Cp866ToUtf8(JoinWording(row.english1, row.english2)),
                       Cp866ToUtf8(JoinWording(row.russian1, row.russian2)),
                       Cp866ToUtf8(TrimSpaces(row.affect))});
  }
  // StoredPhrases returns its rows by number, and ClassPublish compares the two lists element by
  // element. Without this sort, a file whose lines were merely reordered would count as a new
  // version.
  std::sort(phrases.begin(), phrases.end(),
            [](const DeckPhrase& a, const DeckPhrase& b) { return a.number < b.number; });
  return phrases;
}

std::vector<DeckPhrase> StoredPhrases(Connection& db, const std::string& deck_id) {
  std::vector<DeckPhrase> phrases;
  for (const auto& row : db.Exec("SELECT number, english, russian, affect FROM deck_phrases "
                                 "WHERE deck_id = $1 ORDER BY number",
                                 {deck_id})
                             .rows) {
    phrases.push_back({std::stoi(*row[0]), *row[1], *row[2], *row[3]});
  }
  return phrases;
}

void StorePhrases(Connection& db, const std::string& deck_id,
                  const std::vector<DeckPhrase>& phrases) {
  // Sends one INSERT for each batch: 1200 phrases go as 500, 500 and 200. The caller holds the
  // transaction open, so a batch that fails leaves no part of the deck behind.
  for (std::size_t first = 0; first < phrases.size(); first += kPhraseBatch) {
    const std::size_t count = std::min(kPhraseBatch, phrases.size() - first);
    std::string sql =
        "INSERT INTO deck_phrases (deck_id, number, english, russian, affect) VALUES ";
    std::vector<postgres::Value> params{deck_id};
    for (std::size_t i = 0; i < count; ++i) {
      const DeckPhrase& phrase = phrases[first + i];
      // The size before this phrase's values are added gives its placeholders. $1 is the deck id,
      // shared by every row: the first phrase has n = 1 and takes $2 to $5, the second has n = 5
      // and takes $6 to $9.
      const std::size_t n = params.size();
      sql += (i == 0 ? "($1" : ", ($1") + std::string(", $") + std::to_string(n + 1) + ", $" +
             std::to_string(n + 2) + ", $" + std::to_string(n + 3) + ", $" + std::to_string(n + 4) +
             ")";
      params.insert(params.end(),
                    {std::to_string(phrase.number), phrase.english, phrase.russian, phrase.affect});
    }
    db.Exec(sql, params);
  }
}

// The wordings of a phrase record, code page 866 as the dictionary holds them.
std::pair<std::string, std::string> RecordWordings(const std::string& record) {
  storage::PhraseRecord phr;
  std::copy(record.begin(), record.end(), phr.data.begin());
  return {JoinWording(storage::TextOf(phr.PHR_RUSS1()), storage::TextOf(phr.PHR_RUSS2())),
          JoinWording(storage::TextOf(phr.PHR_ENGL1()), storage::TextOf(phr.PHR_ENGL2()))};
}

// A field of the card file the pull writes: always in double quotes (so that a wording
// that starts with one stays as it is), its quotes doubled.
std::string QuotedField(const std::string& text) {
  std::string field = "\"";
  for (const char c : text) {
    // The wording say "hi" is written as "say ""hi""".
    if (c == '"') field += '"';
    field += c;
  }
  return field + "\"";
}

// Imports `phrases` as cards of `deck` with the affect `affect` through the import of
// cards itself (a card file in a temporary directory). The import's exit status.
int ImportCards(const Options& options, const std::string& deck, const std::string& affect,
                const std::vector<const DeckPhrase*>& phrases, std::ostream& out,
                std::ostream& err) {
  std::string pattern = (std::filesystem::temp_directory_path() / "veska-deck-XXXXXX").string();
  // mkdtemp replaces the XXXXXX inside the string itself, so from here on pattern is the name of
  // the new directory.
  if (::mkdtemp(pattern.data()) == nullptr) {
    err << "veska-data class pull-decks: no temporary directory for the deck's cards\n";
    return exit_code::kProblems;
  }
  const std::string file = pattern + "/" + "cards.tsv";
  {
    // The inner block closes the stream, and so writes out its buffer, before Import opens the
    // file.
    std::ofstream cards(file, std::ios::binary);
    cards << "#separator:tab\nenglish\trussian\n";
    for (const DeckPhrase* phrase : phrases) {
      cards << QuotedField(phrase->english) << '\t' << QuotedField(phrase->russian) << '\n';
    }
  }
  // The card file has no column for the affect: one value holds for the whole import. This is why
  // PullDeck calls here once for each run of phrases with the same affect.
  CardImport import;
  import.order = CardOrder::kEnglishRussian;
  import.affect = affect;
  import.deck = deck;
  const int code = Import(options, file, out, err, import);
  std::error_code error;
  // The directory goes whether the import succeeded or not, and a failure to remove it neither
  // throws nor changes the status returned.
  std::filesystem::remove_all(pattern, error);
  return code;
}

// Imports one version of a deck; kOk when every phrase of it is in the dictionary and
// recorded as the deck.
int PullDeck(const Options& options, const std::string& deck,
             const std::vector<DeckPhrase>& phrases, std::ostream& out, std::ostream& err) {
  std::vector<std::string> records, affects;
  const std::string phrase_file = LivePath(options, storage::PhraseDecl());
  // A dictionary without a phrase file yet counts as empty and is not an error; the same holds for
  // the affects below.
  if (options.files.Exists(phrase_file)) {
    if (const int read = ReadLiveRecords(options, false, records, err); read != exit_code::kOk) {
      return read;
    }
  }
  const std::string affect_file = LivePath(options, storage::AffektDecl());
  if (options.files.Exists(affect_file)) {
    if (const int read = ReadLiveRecords(options, true, affects, err); read != exit_code::kOk) {
      return read;
    }
  }
  std::set<std::string> catalogue;
  // The first two characters of an affect record are its code. The codes of the deck go through
  // UpperLatin as well before they are looked up.
  for (const std::string& record : affects) catalogue.insert(UpperLatin(record.substr(0, 2)));
  std::map<std::pair<std::string, std::string>, int> held;  // wordings: phrase number
  for (const std::string& record : records) {
    held.emplace(RecordWordings(record), std::atoi(record.substr(0, 5).c_str()));
  }
  // The phrases to add in the deck's order, in runs of one affect (one import each).
  std::vector<std::pair<std::string, std::vector<const DeckPhrase*>>> missing;
  std::vector<int> present;
  int unreadable = 0;
  for (const DeckPhrase& phrase : phrases) {
    const std::optional<std::string> english = Utf8ToCp866(phrase.english);
    const std::optional<std::string> russian = Utf8ToCp866(phrase.russian);
    if (!english || !russian) {
      ++unreadable;  // published by hand past the checks of publish
      continue;
    }
    if (auto it = held.find({*english, *russian}); it != held.end()) {
      present.push_back(it->second);
      continue;
    }
    // An affect this catalogue lacks: the phrase comes with the import's own default.
    const std::optional<std::string> code = Utf8ToCp866(phrase.affect);
    const std::string affect = code && catalogue.contains(UpperLatin(*code)) ? phrase.affect : "";
    // Only neighbours share a run, which keeps the deck's order: the affects 01, 01, 05, 01 make
    // three runs and so three imports.
    if (missing.empty() || missing.back().first != affect) missing.push_back({affect, {}});
    // The pointers lead into the caller's vector, which must stay unchanged until the imports
    // below are done.
    missing.back().second.push_back(&phrase);
  }
  // This is a warning and not a failure: the pull can still end in kOk, and then the version is
  // recorded and these phrases are not tried again before a newer one appears.
  if (unreadable > 0) {
    err << "veska-data class pull-decks: " << unreadable << " phrases of the deck " << deck
        << " hold characters code page 866 lacks; they were left out\n";
  }
  for (const auto& [affect, group] : missing) {
    // Runs imported before a failure stay in the dictionary, but the caller then does not record
    // the version, so the next pull goes through the whole deck again.
    if (const int imported = ImportCards(options, deck, affect, group, out, err);
        imported != exit_code::kOk) {
      return imported;
    }
  }
  if (!present.empty()) {
    std::sort(present.begin(), present.end());
    DeckRecord record;
    record.name = deck;
    record.decks[deck] = present;
    if (!RecordDecks(options, record, out, err)) return exit_code::kProblems;
  }
  return exit_code::kOk;
}

}  // namespace

// Both the lookup and the store in ClassPullDecks build the key here, so they agree: a deck named
// Travel has the setting class_deck:Travel, kept for each learner.
std::string DeckVersionSetting(const std::string& name) { return "class_deck:" + name; }

int ClassPublish(const ClassServer& server, const std::string& file, const std::string& deck,
                 const std::optional<CardImport>& cards, std::ostream& out, std::ostream& err) {
  // The file is read before the connection is made, so its bad lines are reported even when the
  // server is out of reach.
  const std::optional<std::vector<DeckPhrase>> phrases = ReadDeckFile(file, cards, err);
  if (!phrases) return exit_code::kProblems;
  const std::unique_ptr<Connection> db = ConnectOrSay(server, "publish", err);
  if (!db) return exit_code::kBusy;
  try {
    db->ExecScript("BEGIN");
    // Two publishers of one deck wait for each other: the versions count up one by one.
    db->Exec("SELECT pg_advisory_xact_lock(7210327, hashtext($1))", {deck});
    const postgres::Rows newest = db->Exec(
        "SELECT id, version FROM decks WHERE name = $1 ORDER BY version DESC LIMIT 1", {deck});
    // Zero stands for a deck not published before, whose first version is then 1.
    int version = 0;
    if (!newest.rows.empty()) {
      version = std::stoi(*newest.rows[0][1]);
      // Only the newest version is compared: after A as version 1 and B as version 2, publishing A
      // again makes version 3.
      if (StoredPhrases(*db, *newest.rows[0][0]) == *phrases) {
        db->ExecScript("ROLLBACK");
        out << "veska-data class publish: the deck " << deck << " is at version " << version
            << " with these " << phrases->size() << " phrases already; nothing to do\n";
        return exit_code::kOk;
      }
    }
    const postgres::Rows added =
        db->Exec("INSERT INTO decks (name, version) VALUES ($1, $2) RETURNING id",
                 {deck, std::to_string(version + 1)});
    StorePhrases(*db, *added.rows.at(0).at(0), *phrases);
    // The deck's row and its phrases become visible together, so a pull cannot meet a version with
    // only part of its phrases. An error before this point keeps nothing.
    db->ExecScript("COMMIT");
    out << "veska-data class publish: the deck " << deck << " version " << version + 1 << ", "
        << phrases->size() << " phrases, published in the class " << db->Database() << "\n";
    return exit_code::kOk;
  } catch (const PostgresError& error) {
    err << "veska-data class publish: the server refused: " << error.what() << "\n";
    return exit_code::kProblems;
  }
}

int ClassPullDecks(const Options& options, const ClassServer& server, int learner,
                   std::ostream& out, std::ostream& err) {
  const std::unique_ptr<Connection> db = ConnectOrSay(server, "pull-decks", err);
  if (!db) return exit_code::kBusy;
  const std::string path = learning::HistoryPath(options.working_directory);
  try {
    std::map<std::string, std::string> settings;
    // Without a review database the settings stay empty, and every deck on the server counts as
    // new.
    if (options.files.Exists(path)) {
      settings = learning::ReviewHistory(path, {}, learning::HistoryAccess::kReadOnly)
                     .LearnerSettings(learner);
    }
    // DISTINCT ON keeps the first row of each name, and the descending order makes that the
    // highest version. A learner at version 1 goes straight to 3 without fetching 2.
    const postgres::Rows decks = db->Exec(
        "SELECT DISTINCT ON (name) id, name, version FROM decks ORDER BY name, version DESC");
    int pulled = 0;
    for (const auto& row : decks.rows) {
      const std::string& name = *row[1];
      const int version = std::stoi(*row[2]);
      const auto had = settings.find(DeckVersionSetting(name));
      // A recorded value that is not a number reads as 0, so the deck is pulled again.
      if (had != settings.end() && std::atoi(had->second.c_str()) >= version) continue;
      // A name that is refused skips this deck alone. No version is recorded for it, so the
      // message returns at each pull.
      if (const std::string why = NameProblem(name); !why.empty()) {
        err << "veska-data class pull-decks: a deck's name " << why << "; it was left out\n";
        continue;
      }
      const int imported = PullDeck(options, name, StoredPhrases(*db, *row[0]), out, err);
      if (imported != exit_code::kOk) return imported;
      // Recorded deck by deck, after the import: when a later deck fails, the ones finished before
      // it are not pulled again.
      learning::ReviewHistory(path).SetLearnerSettings(
          learner, {{DeckVersionSetting(name), std::to_string(version)}});
      out << "veska-data class pull-decks: the deck " << name << " version " << version
          << " is in the dictionary\n";
      ++pulled;
    }
    if (pulled == 0) out << "veska-data class pull-decks: no deck newer than the ones here\n";
    return exit_code::kOk;
  } catch (const PostgresError& error) {
    err << "veska-data class pull-decks: the server refused: " << error.what() << "\n";
    return exit_code::kProblems;
  } catch (const learning::HistoryError& error) {
    err << "veska-data class pull-decks: " << error.what() << "\n";
    return exit_code::kBusy;
  }
}

}  // namespace veska::tools
