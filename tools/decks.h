// The decks of veska-data: an import of cards (import FILE --phrases ...) is recorded as
// a deck in the review database, holding the numbers of the phrases it added, and each
// tag of the deck's tags column as a deck of the cards that carry it
// (learning/review_history.h). The dictionary files are not changed. `veska-data decks`
// lists them.
#pragma once

#include <iosfwd>
#include <string>

#include "deck.h"
#include "import_lines.h"
#include "veska_data.h"

namespace veska::tools {

// The deck an import of `file` makes without --deck: the file's name without its folder
// and extension.
std::string DefaultDeckName(const std::string& file);

// Records the imported phrases of `parsed` as the deck `name` and as the decks of their
// tags (headers.tags, by line), in the review database of the working directory (made
// when missing; the trial copy too when there is one). Cards left under those numbers by
// phrases deleted before are retired first: they belong to another phrase. Says what it
// recorded on `out`; kOk, else kProblems after saying why on `err`.
int RecordDecks(const Options& options, const std::string& name, const Parsed& parsed,
                const DeckHeaders& headers, std::ostream& out, std::ostream& err);

// `veska-data decks`: name and count of live phrases (those of the dictionary) of every
// deck as UTF-8 TSV with a header.
int ListDecks(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace veska::tools
