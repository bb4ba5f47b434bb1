// The decks of veska-data: an import of cards (import FILE --phrases ...) is recorded as
// a deck in the review database, holding the numbers of the phrases it added, and each
// tag of the deck's tags column as a deck of the cards that carry it
// (learning/review_history.h). The dictionary files are not changed. `veska-data decks`
// lists them.
#pragma once

#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "deck.h"
#include "import_lines.h"
#include "veska_data.h"

namespace veska::tools {

// The deck an import of `file` makes without --deck: the file's name without its folder
// and extension.
std::string DefaultDeckName(const std::string& file);

// The decks an import of cards records: the deck `name` of every phrase added, and the
// deck of each tag (headers.tags, by line) of the phrases that carry it.
struct DeckRecord {
  std::string name;
  std::map<std::string, std::vector<int>> decks;  // phrase numbers by deck, ascending
  std::string source;  // what the import was (its file's fingerprint): a retry is known
};
DeckRecord DecksOf(const std::string& name, const Parsed& parsed, const DeckHeaders& headers);

// The record as lines of text for the journal of the import's commit, and back (nullopt
// when `text` is not such lines).
std::string EncodeDecks(const DeckRecord& record);
std::optional<DeckRecord> DecodeDecks(const std::string& text);

// Before the import changes anything: makes sure that the review database of the working
// directory (made when missing; the trial copy too when there is one) can be written, and
// retires the cards left under the numbers the import gives by phrases deleted before
// (they belong to another phrase; no phrase holds those numbers now). kOk, else kProblems
// after saying on `err` that nothing was imported.
int PrepareDecks(const Options& options, const DeckRecord& record, std::ostream& err);
// Records the decks (again, when a run before recorded some: adding is idempotent). Says
// what it recorded on `out`; false after saying why not on `err`.
bool RecordDecks(const Options& options, const DeckRecord& record, std::ostream& out,
                 std::ostream& err);

// `veska-data decks`: name and count of live phrases (those of the dictionary) of every
// deck as UTF-8 TSV with a header.
int ListDecks(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace veska::tools
