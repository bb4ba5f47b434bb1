#include "veska_data.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <vector>

#include "decks.h"
#include "import_lines.h"
#include "platform/cp866.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "platform/real_clock.h"
#include "progress.h"
#include "storage/check.h"
#include "storage/errors.h"
#include "storage/fileops.h"
#include "storage/records.h"
#include "tsv.h"
#include "veska_say.h"
#include "wording.h"

namespace veska::tools {
using storage::DataFileOps;
using storage::Engine;
using storage::FileDecl;

namespace {

// DAT\PHRASE.DAT -> PHRASE.DAT
std::string BaseName(std::string_view dos_name) {
  return std::string(dos_name.substr(dos_name.rfind('\\') + 1));
}

}  // namespace

std::string DatDir(const Options& options) { return options.working_directory + "/DAT"; }

std::string LivePath(const Options& options, const FileDecl& decl) {
  return DatDir(options) + "/" + BaseName(decl.dos_name);
}

int WriteTable(const std::string& text, const std::string& file, std::ostream& out,
               std::ostream& err) {
  if (file.empty() || file == "-") {
    out << text;
    return out ? exit_code::kOk : exit_code::kProblems;
  }
  std::ofstream target(file, std::ios::binary | std::ios::trunc);
  target << text;
  target.close();
  if (!target) {
    err << file << " cannot be written\n";
    return exit_code::kProblems;
  }
  return exit_code::kOk;
}

namespace {

// Whether the in-flight marker beside the data file at `path` says an update is under way.
bool MarkerInFlight(const Options& options, const std::string& path) {
  std::string bytes;
  return ReadWholeFile(options.files, storage::WithExtension(path, ".UPD"), &bytes) &&
         bytes.starts_with('1');
}

// The files an import replaces: the data file, its key files, its slot checksums, and its
// marker last.
std::vector<std::string> FileSetNames(const FileDecl& decl) {
  std::vector<std::string> names{BaseName(decl.dos_name)};
  for (const auto& key : decl.keys) {
    names.push_back(BaseName(storage::KeyFileDosName(decl.dos_name, key.key_number)));
  }
  names.push_back(BaseName(storage::WithExtension(decl.dos_name, ".SUM")));
  names.push_back(BaseName(storage::WithExtension(decl.dos_name, ".UPD")));
  return names;
}

// ---------------------------------------------------------------------------------------
// Opening the live files.

constexpr int kMissing = -1;

// What the host said about a failure, as words for the user; empty when the error code
// says as much.
std::string HostCause(HostFailure failure) {
  switch (failure) {
    case HostFailure::kNoSpace:
      return "the disk is full; free some space and run the command again";
    case HostFailure::kReadOnlyFile:
      return "the file is read-only (there is no permission to write it)";
    case HostFailure::kWriteProtected:
      return "the file system is read-only";
    case HostFailure::kSymbolicLink:
      return "it is a symbolic link, which veska-data never writes through; remove it";
    case HostFailure::kDataError:
      return "the disk reports an input/output error";
    case HostFailure::kNotReady:
      return "the device is not ready";
    default:
      return "";
  }
}

// The sentence that names what repairs a damaged data or key file, for error `code`.
std::string RepairHint(int code) {
  switch (code) {
    case storage::err::kInvalidDataFile:
      return "; veska-data rebuild salvages its whole records";
    case storage::err::kInvalidKeyFile:
    case storage::err::kKeyFileMustBeRebuilt:
      return "; veska-data rebuild makes the key files anew";
    default:
      return "";
  }
}

// Says why `file` was opened read-only: another program holds it, or it may not be written.
void ReportReadOnly(const DataFileOps& file, const std::string& path, std::ostream& err) {
  const IoStatus cause = file.read_only_cause();
  const std::string because = HostCause(cause.failure);
  if (cause.sharing_violation || because.empty()) {
    err << path
        << " is in use by another program (is the trainer running?); try again when it has "
           "ended.\n";
  } else {
    err << path << " cannot be changed: " << because << ".\n";
  }
}

// OPEN, repairing with BUILD when the keys must be rebuilt. Returns 0 when open, kMissing
// when the data file does not exist, else the exit code after reporting.
int OpenLive(DataFileOps& file, const std::string& path, bool read_only_ok, std::ostream& err) {
  int code = file.OPEN();
  if (code == storage::err::kFileOpenedReadOnly) {
    if (read_only_ok) return 0;
    ReportReadOnly(file, path, err);
    file.CLOSE();
    return exit_code::kBusy;
  }
  if (code == storage::err::kKeyFileMustBeRebuilt) code = file.BUILD();
  if (code == storage::err::kOk) return 0;
  if (code == storage::err::kFileNotFound) return kMissing;
  if (code == storage::err::kDuplicateKey) {
    err << path << ": its keys had to be rebuilt and hold duplicates; see "
        << storage::WithExtension(path, ".BLD") << "\n";
    return exit_code::kProblems;
  }
  // The file that failed may be one of the key files.
  const std::string name = file.failed_file().empty() ? path : Cp866ToUtf8(file.failed_file());
  err << name << " cannot be opened: error " << code << " " << storage::ErrorText(code);
  if (code == storage::err::kAccessDenied) err << " (the file is read-only or not yours)";
  err << RepairHint(code) << "\n";
  return exit_code::kBusy;
}

void ReportFatal(const storage::FatalError& error, std::ostream& err) {
  if (const std::string cause = HostCause(error.failure());
      !cause.empty() && !error.file().empty()) {
    err << "veska-data: " << Cp866ToUtf8(error.file()) << ": " << cause << "\n";
    return;
  }
  err << "veska-data: " << Cp866ToUtf8(error.subject()) << ": error " << error.code() << " "
      << storage::ErrorText(error.code()) << RepairHint(error.code()) << "\n";
}

// Every live record's data, in record order.
std::vector<std::string> LiveRecords(DataFileOps& file) {
  std::vector<std::string> records;
  const std::uint32_t slots = file.data_file()->header().record_count;
  for (std::uint32_t n = 1; n <= slots; ++n) {
    if (file.GET(n) == storage::err::kOk) {
      records.emplace_back(file.buffer().begin(), file.buffer().end());
    }
  }
  return records;
}

// Finishes or drops an interrupted import; the caller holds the exclusive lock. One
// dropped before its commit point may have left the in-flight marker set; the keys are
// then rebuilt at once, as the next open would do, so that check and the trainer find the
// old files as they were. The decks of one completed are recorded, and returned in
// `completed`.
void Recover(const Options& options, std::ostream& err, std::optional<DeckRecord>* completed) {
  StagedReplace staging(options.files, DatDir(options));
  const StagedReplace::Recovery recovery = staging.Recover();
  if (recovery.message.empty()) return;
  err << "veska-data: " << recovery.message << "\n";
  if (!recovery.pending.empty()) {
    const std::optional<DeckRecord> decks = DecodeDecks(recovery.pending);
    if (!decks) {
      staging.Finish();
    } else if (RecordDecks(options, *decks, err, err)) {
      staging.Finish();
      if (completed != nullptr) *completed = decks;
    }
  }
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(options.files, clock, &prompt, options.owner, options.working_directory);
  for (DataFileOps* file : {&engine.PHRASE, &engine.AFFEKT}) {
    if (!MarkerInFlight(options, LivePath(options, file->decl()))) continue;
    if (file->OPEN() == storage::err::kKeyFileMustBeRebuilt) file->BUILD();
    if (file->is_open()) file->CLOSE();
  }
}

// Holds nothing: a working directory without DAT has no files to keep apart.
class NoLock : public FileLock {};

}  // namespace

std::unique_ptr<FileLock> LockData(const Options& options, LockMode mode, std::ostream& err,
                                   std::optional<DeckRecord>* completed) {
  if (!options.files.Exists(DatDir(options))) return std::make_unique<NoLock>();
  const std::string path = DatDir(options) + "/IMPORT.LCK";
  const std::string staging = StagedReplace(options.files, DatDir(options)).StagingRoot();
  IoStatus status;
  // A shared lock is taken after the exclusive one is let go, so an import may come in
  // between; it is then tried again a few times, and also when a holder of the shared lock
  // has let it go to an import that was killed since.
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::unique_ptr<FileLock> lock;
    status = options.files.Lock(path, LockMode::kExclusive, &lock);
    if (status.ok()) {
      Recover(options, err, completed);
      if (mode == LockMode::kExclusive) return lock;
      lock.reset();
    } else if (!status.sharing_violation || mode == LockMode::kExclusive) {
      break;
    }
    status = options.files.Lock(path, LockMode::kShared, &lock);
    if (status.ok() && !options.files.Exists(staging)) return lock;
    if (!status.ok() && !status.sharing_violation) break;
  }
  if (status.ok() || status.sharing_violation) {
    err << "veska-data: the files of " << DatDir(options)
        << " are in use by another veska-data command (an import, or one reading them); try "
           "again when it has ended.\n";
  } else {
    err << "veska-data: " << path << " cannot be opened: error " << status.dos_code << " "
        << storage::DosErrorText(status.dos_code) << "\n";
  }
  return nullptr;
}

namespace {

// ---------------------------------------------------------------------------------------
// Import.

void FillPhrase(const PhraseRow& row, storage::PhraseRecord& phr) {
  phr.Clear();
  storage::AssignText(phr.NUMBER(), row.number);
  storage::AssignText(phr.PHR_RUSS1(), row.english1);
  storage::AssignText(phr.PHR_RUSS2(), row.english2);
  storage::AssignText(phr.PHR_ENGL1(), row.russian1);
  storage::AssignText(phr.PHR_ENGL2(), row.russian2);
  storage::AssignText(phr.R_PROKL(), row.affect);
}

void FillAffect(const AffectRow& row, storage::AffectRecord& aff) {
  aff.Clear();
  storage::AssignText(aff.NUMB_AFF(), row.code);
  storage::AssignText(aff.NAME_AFF(), row.name);
}

// Adds the rows to the staged copy below `staging_root`; false after reporting.
bool AddToStaging(const Options& options, const Parsed& parsed, const std::string& staging_root,
                  std::ostream& err) {
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(options.files, clock, &prompt, options.owner, staging_root);
  DataFileOps& file = parsed.kind == Kind::kPhrases ? engine.PHRASE : engine.AFFEKT;
  int code = file.OPEN();
  if (code == storage::err::kFileNotFound) code = file.CREATE();
  if (code == storage::err::kKeyFileMustBeRebuilt) code = file.BUILD();
  if (code != storage::err::kOk) {
    err << "veska-data: the staged copy of " << BaseName(file.decl().dos_name)
        << " cannot be opened: error " << code << " " << storage::ErrorText(code) << "\n";
    return false;
  }
  const std::size_t total =
      parsed.kind == Kind::kPhrases ? parsed.phrases.size() : parsed.affects.size();
  Progress progress("importing", total, options.progress);
  for (std::size_t i = 0; i < total; ++i) {
    int line;
    if (parsed.kind == Kind::kPhrases) {
      FillPhrase(parsed.phrases[i], engine.PHR);
      line = parsed.phrases[i].line;
    } else {
      FillAffect(parsed.affects[i], engine.AFF);
      line = parsed.affects[i].line;
    }
    if (int added = file.ADD(); added != storage::err::kOk) {
      err << "veska-data: line " << line << ": the record was refused: error " << added << " "
          << storage::ErrorText(added) << "\n";
      return false;
    }
    progress.Update(i + 1);
    if (options.after_record) options.after_record(static_cast<int>(i + 1));
  }
  engine.CloseAll();
  return true;
}

// Stages the records, checks the staged copy and commits it with `pending` (the decks) in
// its journal. kOk, else the exit code after reporting.
int ImportParsed(const Options& options, const Parsed& parsed, DataFileOps& live,
                 StagedReplace& staging, const std::string& pending, std::ostream& out,
                 std::ostream& err) {
  const FileDecl& decl = live.decl();
  const std::vector<std::string> names = FileSetNames(decl);
  std::string problem;
  if (!staging.Prepare(names, &problem)) {
    err << problem << "\n";
    staging.Discard();
    return exit_code::kBusy;
  }
  try {
    if (!AddToStaging(options, parsed, staging.StagingRoot(), err)) {
      staging.Discard();
      return exit_code::kProblems;
    }
  } catch (...) {
    staging.Discard();
    throw;
  }
  const std::vector<std::string> problems =
      storage::CheckFile(options.files, decl, staging.StagedPath(names.front()), options.owner);
  if (!problems.empty()) {
    err << "veska-data: the imported copy fails its consistency check; nothing was changed:\n";
    for (const auto& line : problems) err << "  " << Cp866ToUtf8(line) << "\n";
    staging.Discard();
    return exit_code::kProblems;
  }
  if (!WriteFileSynced(options.files, staging.StagedPath(names.back()), "0") ||
      !staging.Commit(names, pending, options.commit, &problem)) {
    if (problem.empty()) problem = "cannot write the staged marker";
    err << problem << "\n";
    return exit_code::kBusy;
  }
  const std::size_t count =
      parsed.kind == Kind::kPhrases ? parsed.phrases.size() : parsed.affects.size();
  out << "Imported " << count << (parsed.kind == Kind::kPhrases ? " phrase" : " affect")
      << (count == 1 ? "" : "s") << " into " << LivePath(options, decl) << "\n";
  return exit_code::kOk;
}

// The longest line an import reads: a table's lines are short, and a file with a longer
// one is not a table (or reading it would never end).
constexpr std::size_t kLongestLine = 64 * 1024;

// The file named to import, which must be a plain file (a directory, a device such as
// /dev/zero or a FIFO is refused: reading it may never end). False after reporting.
bool ReadImportFile(const std::string& file, std::string* text, std::ostream& err) {
  // O_NONBLOCK: opening a FIFO does not wait for a writer.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    err << file << " cannot be read\n";
    return false;
  }
  struct stat st;
  const char* kind = nullptr;
  if (::fstat(fd, &st) != 0) {
    kind = "something that cannot be examined";
  } else if (S_ISDIR(st.st_mode)) {
    kind = "a directory";
  } else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    kind = "a device";
  } else if (S_ISFIFO(st.st_mode)) {
    kind = "a FIFO (a pipe)";
  } else if (!S_ISREG(st.st_mode)) {
    kind = "not a plain file";
  }
  if (kind != nullptr) {
    ::close(fd);
    err << "veska-data: " << file << " is " << kind
        << ", not a file of text; name a file to import (a pipe's text can be saved to one "
           "first); nothing was imported.\n";
    return false;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  text->clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      ::close(fd);
      if (got == 0) return true;
      err << file << " cannot be read\n";
      return false;
    }
    text->append(buffer, static_cast<std::size_t>(got));
  }
}

// The number of the first line longer than kLongestLine; CR, LF and CR LF end a line.
std::optional<int> LineOverLimit(std::string_view text) {
  int line = 1;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '\n' && text[i] != '\r') continue;
    if (i - start > kLongestLine) return line;
    if (i + 1 < text.size() && text[i] == '\r' && text[i + 1] == '\n') ++i;
    ++line;
    start = i + 1;
  }
  return std::nullopt;
}

// What a card import is: its text and how its cards are taken (FNV-1a, 64 bits).
std::string Fingerprint(std::string_view text, const CardImport& cards, const std::string& deck) {
  std::uint64_t hash = 14695981039346656037ull;
  const auto add = [&hash](std::string_view bytes) {
    for (const char c : bytes) {
      hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    }
    hash = (hash ^ 0xFF) * 1099511628211ull;  // ends each part
  };
  add(text);
  add(cards.order == CardOrder::kEnglishRussian ? "english,russian" : "russian,english");
  add(cards.affect);
  add(deck);
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  return std::to_string(text.size()) + ":" + hex;
}

// An import replaces the files of DAT by renaming new ones over them, so a file there that
// is a symbolic link would become a plain file, its target left behind with the old
// records. Such a set of files is refused. kOk, else kBusy after reporting.
int RefuseLinks(const Options& options, const FileDecl& decl, std::ostream& err) {
  for (const std::string& name : FileSetNames(decl)) {
    const std::string path = DatDir(options) + "/" + name;
    FileFacts facts;
    if (options.files.Inspect(path, &facts).ok() && facts.symbolic_link) {
      err << "veska-data: " << path
          << " is a symbolic link; an import replaces the file and would leave the one it "
             "points to behind. Put the file itself into "
          << DatDir(options) << " (or import in the directory the link points into); nothing "
          << "was imported.\n";
      return exit_code::kBusy;
    }
  }
  return exit_code::kOk;
}

// ---------------------------------------------------------------------------------------
// Cards from other trainers.

void AddHeaderProblems(const DeckHeaders& headers, Refusals* refusals) {
  for (const auto& [line, reason] : headers.problems) {
    refusals->Add(line, reason);
    refusals->NoteLine(line);
  }
}

std::string DeckHint(const std::string& file) {
  return file +
         " starts with header lines like a deck exported from another flashcard program,\n"
         "and its two columns would be read as affects (code, name). To import its cards\n"
         "as phrases, name their sides: veska-data import " +
         file + " --phrases english,russian (or --phrases russian,english).\n";
}

// The highest of the phrase numbers as stored ("00042", "-0007"), 0 when none is higher.
long HighestNumber(const std::set<std::string>& numbers) {
  long highest = 0;
  for (const std::string& number : numbers) {
    char* end = nullptr;
    const long value = std::strtol(number.c_str(), &end, 10);
    if (end != number.c_str()) highest = std::max(highest, value);
  }
  return highest;
}

// The affect code the cards get, as the catalogue spells it (UTF-8): the one asked for,
// which the catalogue must hold, else 01 when it holds that, else none. Returns kOk or
// the exit code after reporting.
int CardAffect(const Options& options, Engine& engine, const std::string& requested,
               std::string* affect, std::ostream& err) {
  DataFileOps& catalogue = engine.AFFEKT;
  const std::string path = LivePath(options, catalogue.decl());
  const int opened = OpenLive(catalogue, path, /*read_only_ok=*/true, err);
  if (opened > 0) return opened;
  std::string wanted, reason;
  if (!ToCp866(requested.empty() ? "01" : requested, &wanted, &reason)) wanted.clear();
  affect->clear();
  if (opened == 0) {
    for (const std::string& record : LiveRecords(catalogue)) {
      const std::string code = record.substr(0, 2);
      if (!wanted.empty() && UpperLatin(code) == UpperLatin(wanted)) *affect = Cp866ToUtf8(code);
    }
    catalogue.CLOSE();
  }
  if (!affect->empty() || requested.empty()) return exit_code::kOk;
  err << "affect code '" << requested << "' (--affect) is not in the catalogue " << path << "\n";
  return exit_code::kProblems;
}

// Turns the cards of `lines` into phrase lines numbered on from the dictionary's highest
// number. Returns kOk or the exit code after reporting.
int NumberCards(const Options& options, Engine& engine, const std::string& file,
                const CardImport& cards, const std::set<std::string>& numbers,
                const RemovedMediaByLine& removed, std::vector<TableLine>* lines,
                long* first_number, std::ostream& err) {
  std::string affect;
  if (const int found = CardAffect(options, engine, cards.affect, &affect, err);
      found != exit_code::kOk) {
    return found;
  }
  const long first = HighestNumber(numbers) + 1;
  *first_number = first;
  *lines = CardsToPhrases(*lines, cards.order, first, affect, removed);
  const long last = first + static_cast<long>(lines->size()) - 1;
  if (last > kHighestNumber) {
    err << file << ": its " << lines->size() << " cards would be numbered " << first << " to "
        << last << " after the dictionary's highest number, but phrase numbers end at "
        << kHighestNumber << "; nothing was imported.\n";
    return exit_code::kProblems;
  }
  return exit_code::kOk;
}

// The cards taken, numbered on from `first` without the gaps that skipped lines leave.
void NumberTakenCards(long first, Parsed* parsed) {
  for (PhraseRow& row : parsed->phrases) {
    std::string number = std::to_string(first++);
    row.number = std::string(5 - std::min<std::size_t>(number.size(), 5), '0') + number;
  }
}

std::string Times(int count) {
  return count == 1 ? "once" : count == 2 ? "twice" : std::to_string(count) + " times";
}

std::string Plural(int count, const std::string& noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// What the import changed in the text it took: the media taken out of the cards, and the
// characters written as what stands for them in code page 866.
void ReportCleaning(const Parsed& parsed, const RemovedMediaByLine& removed, std::ostream& out) {
  RemovedMedia media;
  for (const PhraseRow& row : parsed.phrases) {
    if (auto it = removed.find(row.line); it != removed.end()) {
      media.sounds += it->second.sounds;
      media.images += it->second.images;
    }
  }
  if (media.sounds + media.images > 0) {
    out << "Taken out of the cards (the trainer cannot play or show them): "
        << (media.sounds > 0 ? Plural(media.sounds, "sound reference") : "")
        << (media.sounds > 0 && media.images > 0 ? " and " : "")
        << (media.images > 0 ? Plural(media.images, "image") : "") << ".\n";
  }
  if (parsed.stand_ins.empty()) return;
  out << "Written as code page 866 has them:";
  const char* separator = " ";
  for (const auto& [cp, count] : parsed.stand_ins) {
    // Spaces are named: they cannot be told apart on the terminal.
    std::string shown;
    AppendUtf8(shown, cp);
    const std::string_view stand_in = Cp866StandIn(cp);
    if (stand_in == " ") {
      char name[24];
      std::snprintf(name, sizeof name, "the space U+%04X", static_cast<unsigned>(cp));
      shown = cp == 0xA0 ? "the no-break space" : name;
    }
    out << separator << shown << " as "
        << (stand_in == " " ? std::string("a space") : std::string(stand_in)) << " "
        << Times(count);
    separator = ", ";
  }
  out << ".\n";
}

// ---------------------------------------------------------------------------------------
// Export.

std::string Utf8Field(std::span<const std::uint8_t> field) {
  return Cp866ToUtf8(storage::TrimRight(storage::TextOf(field)));
}

// A number as a whole number ("-7" for -0007, "0" for 00000); any other text as it is.
std::string ExportNumber(std::span<const std::uint8_t> field) {
  const std::string number = TrimSpaces(storage::TextOf(field));
  const bool negative = number.starts_with('-');
  const std::string digits = number.substr(negative ? 1 : 0);
  const bool is_number = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
  if (!is_number) return Cp866ToUtf8(number);
  const long value = std::stol(digits);
  return (negative && value != 0 ? "-" : "") + std::to_string(value);
}

// A stored code: the two characters as they are, or empty when blank.
std::string ExportCode(std::span<const std::uint8_t> field) {
  const std::string_view code = storage::TextOf(field);
  return storage::IsBlankValue(code) ? "" : Cp866ToUtf8(code);
}

std::string Utf8Wording(std::span<const std::uint8_t> first, std::span<const std::uint8_t> second) {
  return Cp866ToUtf8(JoinWording(storage::TextOf(first), storage::TextOf(second)));
}

std::string PhraseTable(std::vector<std::string> records) {
  std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return a.substr(0, 5) < b.substr(0, 5);
  });
  std::string table = TsvLine({"number", "english", "russian", "affect"});
  for (const std::string& record : records) {
    storage::PhraseRecord phr;
    std::copy(record.begin(), record.end(), phr.data.begin());
    table += TsvLine({ExportNumber(phr.NUMBER()), Utf8Wording(phr.PHR_RUSS1(), phr.PHR_RUSS2()),
                      Utf8Wording(phr.PHR_ENGL1(), phr.PHR_ENGL2()), ExportCode(phr.R_PROKL())});
  }
  return table;
}

std::string AffectTable(std::vector<std::string> records) {
  std::sort(records.begin(), records.end(), [](const std::string& a, const std::string& b) {
    return UpperLatin(a.substr(0, 2)) < UpperLatin(b.substr(0, 2));
  });
  std::string table = TsvLine({"code", "name"});
  for (const std::string& record : records) {
    storage::AffectRecord aff;
    std::copy(record.begin(), record.end(), aff.data.begin());
    table += TsvLine({ExportCode(aff.NUMB_AFF()), Utf8Field(aff.NAME_AFF())});
  }
  return table;
}

}  // namespace

int Import(const Options& options, const std::string& file, std::ostream& out, std::ostream& err,
           const std::optional<CardImport>& cards, bool skip_bad) {
  std::string text;
  if (!ReadImportFile(file, &text, err)) return exit_code::kProblems;
  // Editors' "Unicode text" is UTF-16, whose every line would be reported as malformed.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
    err << file << " is UTF-16 text; save it as UTF-8 and import it again\n";
    return exit_code::kProblems;
  }
  if (const std::optional<int> line = LineOverLimit(text)) {
    err << "veska-data: " << file << ": line " << *line << " is longer than " << kLongestLine
        << " bytes (is it a table of phrases?); nothing was imported.\n";
    return exit_code::kProblems;
  }
  DeckHeaders headers;
  RemovedMediaByLine removed;
  std::vector<TableLine> lines = ReadTable(file, text, &headers, cards ? &removed : nullptr);
  if (!options.files.Exists(DatDir(options))) {
    err << DatDir(options) << " does not exist; veska-data init creates it.\n";
    return exit_code::kBusy;
  }
  // Held until the import and its decks are complete: no other command of veska-data reads
  // the files or finishes this import as an interrupted one meanwhile.
  std::optional<DeckRecord> completed;
  const std::unique_ptr<FileLock> lock = LockData(options, LockMode::kExclusive, err, &completed);
  if (!lock) return exit_code::kBusy;
  const std::string deck = !cards ? "" : cards->deck.empty() ? DefaultDeckName(file) : cards->deck;
  const std::string source = cards ? Fingerprint(text, *cards, deck) : "";
  if (cards && completed && completed->source == source) {
    out << file << ": the interrupted import of these cards was completed now, with their "
        << "decks; they were not imported again.\n";
    return exit_code::kOk;
  }

  // The kind of file decides which data file is opened, so look before validating fully.
  Kind kind = Kind::kPhrases;
  if (!cards) {
    Refusals probe(file);
    bool kind_known = false;
    kind = ParseInput(lines, {}, {}, &probe, &kind_known).kind;
    if (!kind_known) {
      if (lines.empty()) err << file << " holds no lines to import\n";
      AddHeaderProblems(headers, &probe);
      for (const auto& line : probe.lines()) err << line << "\n";
      return exit_code::kProblems;
    }
    if (kind == Kind::kAffects && headers.present) {
      err << DeckHint(file);
      return exit_code::kProblems;
    }
  }

  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(options.files, clock, &prompt, options.owner, options.working_directory);
  DataFileOps& live = kind == Kind::kPhrases ? engine.PHRASE : engine.AFFEKT;
  try {
    if (const int linked = RefuseLinks(options, live.decl(), err); linked != exit_code::kOk) {
      return linked;
    }
    // Holding the live files open keeps the trainer out until the import is over.
    const std::string path = LivePath(options, live.decl());
    const int opened = OpenLive(live, path, /*read_only_ok=*/false, err);
    if (opened > 0) return opened;
    std::set<std::string> numbers, codes;
    if (opened == 0) {
      for (const std::string& record : LiveRecords(live)) {
        if (kind == Kind::kPhrases) {
          numbers.insert(record.substr(0, 5));
        } else {
          codes.insert(UpperLatin(record.substr(0, 2)));
        }
      }
    }
    long first_card = 0;
    if (cards) {
      const int numbered =
          NumberCards(options, engine, file, *cards, numbers, removed, &lines, &first_card, err);
      if (numbered != exit_code::kOk) return numbered;
    }
    Refusals refusals(file);
    AddHeaderProblems(headers, &refusals);
    bool kind_known = false;
    Parsed parsed = ParseInput(lines, numbers, codes, &refusals, &kind_known);
    if (cards) NumberTakenCards(first_card, &parsed);
    const bool nothing_good = parsed.phrases.empty() && parsed.affects.empty();
    const std::string bad = Plural(static_cast<int>(refusals.lines_refused()), "bad line");
    if (!refusals.empty()) {
      for (const auto& line : refusals.lines()) err << line << "\n";
      // A bad header line misreads every line after it, so it is never skipped.
      const bool skippable = headers.problems.empty() && !nothing_good;
      if (!skip_bad || !skippable) {
        err << file << ": " << bad << "; nothing was imported"
            << (skippable ? " (--skip-bad imports the good lines and skips these).\n" : ".\n");
        return exit_code::kProblems;
      }
    }
    if (nothing_good) {
      out << file << " holds no records; nothing to import.\n";
      return exit_code::kOk;
    }
    // The decks are part of the same change: the database must take them before anything
    // changes, the journal of the commit holds them, and they are recorded once the files
    // are in place, by this run or (killed) by the next one.
    std::optional<DeckRecord> decks;
    if (cards) {
      decks = DecksOf(deck, parsed, headers);
      decks->source = source;
      if (PrepareDecks(options, *decks, err) != exit_code::kOk) return exit_code::kProblems;
    }
    StagedReplace staging(options.files, DatDir(options));
    const int imported =
        ImportParsed(options, parsed, live, staging, decks ? EncodeDecks(*decks) : "", out, err);
    if (imported != exit_code::kOk) return imported;
    ReportCleaning(parsed, removed, out);
    if (decks) {
      if (!RecordDecks(options, *decks, out, err)) return exit_code::kProblems;
      staging.Finish();
    }
    if (refusals.empty()) return exit_code::kOk;
    err << file << ": " << bad << " skipped, listed above; the other lines were imported.\n";
    return exit_code::kProblems;
  } catch (const storage::FatalError& error) {
    ReportFatal(error, err);
    return exit_code::kBusy;
  }
}

int ReadLiveRecords(const Options& options, bool affects, std::vector<std::string>& records,
                    std::ostream& err) {
  const std::unique_ptr<FileLock> lock = LockData(options, LockMode::kShared, err);
  if (!lock) return exit_code::kBusy;
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(options.files, clock, &prompt, options.owner, options.working_directory);
  DataFileOps& live = affects ? engine.AFFEKT : engine.PHRASE;
  try {
    const std::string path = LivePath(options, live.decl());
    const int opened = OpenLive(live, path, /*read_only_ok=*/true, err);
    if (opened == kMissing) {
      err << path << " does not exist\n";
      return exit_code::kBusy;
    }
    if (opened > 0) return opened;
    records = LiveRecords(live);
  } catch (const storage::FatalError& error) {
    ReportFatal(error, err);
    return exit_code::kBusy;
  }
  return 0;
}

int Export(const Options& options, bool affects, const std::string& file, std::ostream& out,
           std::ostream& err) {
  std::vector<std::string> records;
  if (const int code = ReadLiveRecords(options, affects, records, err); code != 0) return code;
  const std::string table =
      affects ? AffectTable(std::move(records)) : PhraseTable(std::move(records));
  return WriteTable(table, file, out, err);
}

int Find(const Options& options, const std::string& text, std::ostream& out, std::ostream& err) {
  std::vector<std::string> records;
  if (const int code = ReadLiveRecords(options, false, records, err); code != 0) return code;
  std::vector<std::string> matches;
  // A text with a character the code page lacks is in no phrase.
  if (const std::optional<std::string> cp866 = Utf8ToCp866(text)) {
    for (std::string& record : records) {
      const std::span<const std::uint8_t> bytes(
          reinterpret_cast<const std::uint8_t*>(record.data()), record.size());
      if (storage::PhraseContains(bytes, *cp866)) matches.push_back(std::move(record));
    }
  }
  if (matches.empty()) {
    err << "veska-data find: no phrase contains '" << text << "'\n";
    return exit_code::kProblems;
  }
  out << PhraseTable(std::move(matches));
  return exit_code::kOk;
}

namespace {

// A data file that is missing with every file beside it (keys, marker) in a DAT directory
// that exists: the trainer creates it at its next start, so nothing is damaged.
bool NotCreatedYet(const Options& options, const FileDecl& decl) {
  if (!options.files.Exists(DatDir(options))) return false;
  const std::vector<std::string> names = FileSetNames(decl);
  return std::none_of(names.begin(), names.end(), [&](const std::string& name) {
    return options.files.Exists(DatDir(options) + "/" + name);
  });
}

}  // namespace

int Check(const Options& options, std::ostream& out, std::ostream& err) {
  if (!options.files.Exists(DatDir(options))) {
    out << DatDir(options) << ": the folder does not exist; the trainer needs it to start "
        << "(veska-data init creates it)\n";
    return exit_code::kProblems;
  }
  const std::unique_ptr<FileLock> lock = LockData(options, LockMode::kShared, err);
  if (!lock) return exit_code::kBusy;
  int result = exit_code::kOk;
  const FileDecl* decls[] = {&storage::PhraseDecl(), &storage::AffektDecl()};
  Progress progress("checking", 2, options.progress);
  int done = 0;
  for (const FileDecl* decl : decls) {
    const std::string path = LivePath(options, *decl);
    std::vector<std::string> problems;
    std::vector<std::string> notes;
    if (!options.files.Exists(path) && NotCreatedYet(options, *decl)) {
      out << path << ": not created yet; the trainer creates it when it next starts\n";
      progress.Update(++done);
      continue;
    }
    if (!options.files.Exists(path)) {
      problems.push_back(path + ": does not exist, but files beside it do");
    } else {
      if (MarkerInFlight(options, path)) {
        problems.push_back(
            path +
            ": an update was interrupted; opening the file repairs it and rebuilds its keys");
      }
      const auto found = storage::CheckFile(options.files, *decl, path, options.owner, &notes);
      problems.insert(problems.end(), found.begin(), found.end());
    }
    progress.Update(++done);
    for (const auto& line : notes) out << Cp866ToUtf8(line) << "\n";
    if (problems.empty()) {
      out << path << ": consistent\n";
    } else {
      result = exit_code::kProblems;
      bool damaged_records = false;
      bool damaged_files = false;
      for (const auto& line : problems) {
        out << Cp866ToUtf8(line) << "\n";
        (line.find(" is damaged:") != std::string::npos ? damaged_records : damaged_files) = true;
      }
      if (damaged_files) {
        out << "veska-data rebuild makes the key files of " << path
            << " anew and salvages its whole records\n";
      }
      if (damaged_records) {
        out << "look at each damaged record in the trainer, and mend or delete it\n";
      }
    }
  }
  return result;
}

namespace {

// Says what SALVAGE did to the data file at `path`.
void ReportSalvage(DataFileOps& file, const std::string& path,
                   const storage::DataFile::Repair& repair, storage::DataFile::SumsState sums,
                   std::ostream& out) {
  using SumsState = storage::DataFile::SumsState;
  storage::DataFile& data = *file.data_file();
  if (repair.bytes_cut > 0) {
    out << path << ": the last record slot was incomplete (" << repair.bytes_cut
        << " bytes); it was dropped and the " << repair.slots_after
        << " whole record slots were kept\n";
  }
  if (repair.header_remade) {
    out << path << ": its header was damaged; it was made anew from the " << repair.slots_after
        << " record slots\n";
  } else if (repair.slots_before != repair.slots_after) {
    out << path << ": the header counted " << repair.slots_before
        << " record slots, the file holds " << repair.slots_after
        << "; the header was repaired from the records\n";
  } else if (repair.header_changed) {
    out << path << ": the header's counts were repaired from the records\n";
  }
  const std::string sums_name = Cp866ToUtf8(data.sums_name());
  if (sums == SumsState::kCreated) {
    out << sums_name << ": record checksums made (there were none)\n";
  } else if (sums == SumsState::kRenewed) {
    out << sums_name << ": record checksums made anew ("
        << (repair.header_remade ? "with the header" : "they did not belong to the data file")
        << ")\n";
  } else if (const auto damaged = data.DamagedRecords(); !damaged.empty()) {
    out << path << ": " << damaged.size() << (damaged.size() == 1 ? " record is" : " records are")
        << " damaged and kept as they are (veska-data check lists them); look at them in "
           "the trainer\n";
  }
}

}  // namespace

int Rebuild(const Options& options, std::ostream& out, std::ostream& err) {
  // Rebuilding writes the key files: no reader may hold them meanwhile.
  const std::unique_ptr<FileLock> lock = LockData(options, LockMode::kExclusive, err);
  if (!lock) return exit_code::kBusy;
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(options.files, clock, &prompt, options.owner, options.working_directory);
  int result = exit_code::kOk;
  Progress progress("rebuilding", 2, options.progress);
  int done = 0;
  for (DataFileOps* file : {&engine.PHRASE, &engine.AFFEKT}) {
    const std::string path = LivePath(options, file->decl());
    try {
      // The key files are made from the data file whatever state they are in, so they
      // are never opened first.
      storage::DataFile::Repair repair;
      storage::DataFile::SumsState sums{};
      const int code = file->SALVAGE(&repair, &sums);
      if (code == storage::err::kFileOpenedReadOnly) {
        ReportReadOnly(*file, path, err);
        result = std::max(result, exit_code::kBusy);
      } else if (code == storage::err::kFileNotFound) {
        err << path << " does not exist\n";
        result = std::max(result, exit_code::kBusy);
      } else if (code != storage::err::kOk && code != storage::err::kDuplicateKey) {
        err << path << " cannot be opened: error " << code << " " << storage::ErrorText(code)
            << "\n";
        result = std::max(result, exit_code::kBusy);
      } else {
        ReportSalvage(*file, path, repair, sums, out);
        if (code == storage::err::kDuplicateKey) {
          out << path << ": keys rebuilt; unique keys hold duplicates, listed in "
              << storage::WithExtension(path, ".BLD") << "\n";
          result = std::max(result, exit_code::kProblems);
        } else {
          out << path << ": keys rebuilt\n";
        }
      }
    } catch (const storage::FatalError& error) {
      if ((error.code() == storage::err::kInvalidDataFile ||
           error.code() == storage::err::kInvalidRecordDeclaration) &&
          error.file().empty()) {
        // A header is made anew when the descriptors after it are intact, so only they
        // (or another owner string) can fail so.
        err << "veska-data: " << path
            << ": its header and descriptors are damaged, or it was written with another "
               "owner string; it cannot be salvaged\n";
      } else {
        ReportFatal(error, err);
      }
      result = std::max(result, exit_code::kBusy);
    }
    if (file->is_open()) file->CLOSE();
    progress.Update(++done);
  }
  return result;
}

}  // namespace veska::tools
