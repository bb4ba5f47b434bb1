// Decks the teacher publishes on the class server and the pupils' machines import.
//
//   class publish FILE --deck NAME [--phrases english,russian|russian,english]
//                                  [--affect CODE]
//       reads FILE as `import` reads it (a phrase table, or with --phrases a deck of
//       two-column cards) and stores its phrases as the next version of the deck NAME;
//       the same phrases as the newest version add no version.
//   class pull-decks --learner N
//       imports into this working directory's dictionary each deck whose newest version
//       is newer than the one last imported here by learner N, as `import FILE --phrases
//       english,russian --deck NAME` does: the phrases the dictionary lacks are added
//       (numbered on from its highest number) and all of the version's phrases are
//       recorded as the deck. The version imported is kept as the learner's setting
//       class_deck:NAME, so the review database's schema is not changed.
//
// A phrase of the deck is the dictionary's already when both its wordings are, so a pull
// cut short and run again, or run for two learners of one directory, adds each once.
// Every value travels to the server as a parameter; deck names and phrases are text.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "class_commands.h"
#include "veska_data.h"

namespace veska::tools {

// The learner setting that holds the version of deck `name` imported last.
std::string DeckVersionSetting(const std::string& name);

// `cards`: FILE is a deck of two-column cards (its order and affect); nullopt: a phrase
// table of 4 or 6 columns.
int ClassPublish(const ClassServer& server, const std::string& file, const std::string& deck,
                 const std::optional<CardImport>& cards, std::ostream& out, std::ostream& err);

int ClassPullDecks(const Options& options, const ClassServer& server, int learner,
                   std::ostream& out, std::ostream& err);

}  // namespace veska::tools
