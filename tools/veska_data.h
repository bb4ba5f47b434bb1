// veska-data: the data tool beside the trainer. It imports phrases and affects from
// UTF-8 TSV or CSV files, exports them again, checks the data and key files and rebuilds
// the keys, always through the storage engine and in the trainer's working directory.
//
// Import is all or nothing: every line is validated first and a file with any bad line
// is refused as a whole (each bad line reported with its number and reason), unless the
// bad lines are to be skipped; the records
// are then added to a staged copy of the data file and its keys, the copy is checked,
// and it replaces the live files as described in staged_replace.h, so a kill at any
// moment leaves either the old files or the complete import.
//
// The tables it reads are described in import_lines.h. Export writes the 4-column form,
// each wording its two halves joined as wording.h says, so a wording comes out as it was
// typed or imported, and an export imported into an empty directory exports again to
// the same file.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deck.h"
#include "platform/file_system.h"
#include "staged_replace.h"

namespace veska::storage {
struct FileDecl;
}

namespace veska::tools {

struct DeckRecord;  // decks.h

namespace exit_code {
inline constexpr int kOk = 0;
inline constexpr int kProblems = 1;  // problems found, input refused, duplicates
inline constexpr int kUsage = 2;
inline constexpr int kBusy = 3;  // files held by another program or cannot be opened
}  // namespace exit_code

struct Options {
  explicit Options(FileSystem& files_) : files(files_) {}
  // Every access to the working directory goes through it. The table files named on the
  // command line (import FILE, export FILE) are reached directly instead: export writes
  // to a pipe as well as to a file; import reads only a plain file, whose end is known.
  FileSystem& files;
  std::string working_directory;  // holds DAT/
  std::string owner;              // the owner string of the data files; never printed
  bool progress = false;          // draw progress bars on stderr
  // Called after each record added to the staged copy (1-based count); tests stop the
  // process here or in `commit` to show that a killed import changes nothing.
  std::function<void(int records_added)> after_record;
  CommitHook commit;
};

// The DAT folder of the working directory, and the data file of `decl` in it.
std::string DatDir(const Options& options);
std::string LivePath(const Options& options, const storage::FileDecl& decl);

// The lock that keeps an import and the other commands of veska-data apart
// (DAT/IMPORT.LCK). An import holds it exclusively from before it reads the live files
// until its commit and its decks are done, and an interrupted import is finished
// (StagedReplace::Recover, its decks recorded) only under the exclusive lock; the commands
// that read the files hold it shared meanwhile. Returns the lock in `mode`, taken after
// finishing an interrupted import; nullptr after saying on `err` that the files are in
// use. `completed` receives the decks of an interrupted import completed now, so that a
// retry of it is known.
std::unique_ptr<FileLock> LockData(const Options& options, LockMode mode, std::ostream& err,
                                   std::optional<DeckRecord>* completed = nullptr);

// Writes a table the tool made to `file`, or to `out` when `file` is empty or "-":
// kOk, or kProblems after saying on `err` that it cannot be written.
int WriteTable(const std::string& text, const std::string& file, std::ostream& out,
               std::ostream& err);

// Settles the working directory and, when `needs_owner`, the owner string of `options`
// from the environment and veska.conf; false after saying on `err` what is missing. A
// working directory other than the current directory is named on `err`.
bool SettleOptions(Options& options, bool needs_owner, std::ostream& err);
// The line of the help texts that names the working directory the environment gives now.
std::string WorkingDirectoryNote();

// A file of two-column cards from another trainer, imported as phrases numbered on from
// the highest number of the dictionary.
struct CardImport {
  CardOrder order = CardOrder::kEnglishRussian;
  // The affect code of every card, which the catalogue must hold; empty: 01 when the
  // catalogue holds it, else none.
  std::string affect;
  // The deck the phrases added are recorded as (decks.h); empty: the file's name without
  // its extension.
  std::string deck = {};
};

// `skip_bad`: the good lines are imported and the bad ones reported and skipped (exit
// status kProblems when any was); otherwise one bad line refuses the file. A bad header
// line of a deck always refuses it.
int Import(const Options& options, const std::string& file, std::ostream& out, std::ostream& err,
           const std::optional<CardImport>& cards = std::nullopt, bool skip_bad = false);
// `file` empty or "-" writes to `out`.
// The live records of the phrase or the affect file, opened shared for reading; 0, else
// the exit code after reporting.
int ReadLiveRecords(const Options& options, bool affects, std::vector<std::string>& records,
                    std::ostream& err);

int Export(const Options& options, bool affects, const std::string& file, std::ostream& out,
           std::ostream& err);
// Writes the phrases whose English or Russian wording contains `text` (UTF-8), case and
// ё/е aside (storage::PhraseContains), to `out` as Export does; kProblems when none does.
int Find(const Options& options, const std::string& text, std::ostream& out, std::ostream& err);
int Check(const Options& options, std::ostream& out, std::ostream& err);
int Rebuild(const Options& options, std::ostream& out, std::ostream& err);

// The command line (veska_data_cli.cc, where the table of commands is): settings from
// the environment, then one of the commands above.
int Main(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace veska::tools
