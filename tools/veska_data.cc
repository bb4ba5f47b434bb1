#include "veska_data.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <vector>

#include "platform/cp866.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "platform/real_clock.h"
#include "platform/settings.h"
#include "progress.h"
#include "review_commands.h"
#include "storage/check.h"
#include "storage/errors.h"
#include "storage/fileops.h"
#include "storage/records.h"
#include "tsv.h"
#include "veska_say.h"
#include "wording.h"

namespace veska::tools {
namespace {

using storage::DataFileOps;
using storage::Engine;
using storage::FileDecl;

constexpr std::size_t kAffectNameLength = 20;
constexpr std::size_t kCodeLength = 2;
constexpr long kLowestNumber = -9999;
constexpr long kHighestNumber = 99999;

bool PathExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string DatDir(const Options& options) { return options.working_directory + "/DAT"; }

// DAT\PHRASE.DAT -> PHRASE.DAT
std::string BaseName(std::string_view dos_name) {
  return std::string(dos_name.substr(dos_name.rfind('\\') + 1));
}

std::string LivePath(const Options& options, const FileDecl& decl) {
  return DatDir(options) + "/" + BaseName(decl.dos_name);
}

// The files an import replaces: the data file, its key files, and its marker last.
std::vector<std::string> FileSetNames(const FileDecl& decl) {
  std::vector<std::string> names{BaseName(decl.dos_name)};
  for (const auto& key : decl.keys) {
    names.push_back(BaseName(storage::KeyFileDosName(decl.dos_name, key.key_number)));
  }
  names.push_back(BaseName(storage::WithExtension(decl.dos_name, ".UPD")));
  return names;
}

std::string Hex(char32_t code_point) {
  char text[16];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(code_point));
  return text;
}

// Decodes one UTF-8 sequence at `i`; nullopt for a malformed one.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t* i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(*i);
  int extra = 0;
  char32_t cp = 0;
  if (lead < 0x80) {
    cp = lead;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, cp = lead & 0x07;
  } else {
    return std::nullopt;
  }
  if (*i + static_cast<std::size_t>(extra) >= text.size()) return std::nullopt;
  for (int k = 1; k <= extra; ++k) {
    if ((byte(*i + k) & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (byte(*i + k) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  *i += static_cast<std::size_t>(extra) + 1;
  return cp;
}

// UTF-8 to code page 866; false with `reason` naming the first character that cannot be
// stored (a control character, one the code page lacks, or malformed UTF-8).
bool ToCp866(std::string_view utf8, std::string* cp866, std::string* reason) {
  cp866->clear();
  for (std::size_t i = 0; i < utf8.size();) {
    const std::optional<char32_t> cp = NextCodePoint(utf8, &i);
    if (!cp) {
      *reason = "malformed UTF-8";
      return false;
    }
    if (*cp < 0x20 || *cp == 0x7F) {
      *reason = "control character " + Hex(*cp);
      return false;
    }
    const std::optional<std::uint8_t> byte = UnicodeToCp866(*cp);
    if (!byte) {
      std::string shown;
      AppendUtf8(shown, *cp);
      *reason = "character '" + shown + "' (" + Hex(*cp) + ") is not in code page 866";
      return false;
    }
    cp866->push_back(static_cast<char>(*byte));
  }
  return true;
}

std::string TrimSpaces(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string UpperLatin(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// ---------------------------------------------------------------------------------------
// Validation of the input lines.

struct PhraseRow {
  int line = 0;
  std::string number;                                          // five digits
  std::string english1, english2, russian1, russian2, affect;  // code page 866
};

struct AffectRow {
  int line = 0;
  std::string code, name;
};

class Refusals {
 public:
  explicit Refusals(std::string file) : file_(std::move(file)) {}
  void Add(int line, const std::string& reason) {
    lines_.push_back(file_ + ":" + std::to_string(line) + ": " + reason);
  }
  bool empty() const { return lines_.empty(); }
  std::size_t lines_refused() const { return refused_lines_.size(); }
  void NoteLine(int line) { refused_lines_.insert(line); }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::string file_;
  std::vector<std::string> lines_;
  std::set<int> refused_lines_;
};

// Converts a text field and checks its length; false after adding the refusal.
bool TextField(const std::string& utf8, std::string_view what, std::size_t max_length, int line,
               Refusals* refusals, std::string* cp866) {
  std::string reason;
  if (!ToCp866(utf8, cp866, &reason)) {
    refusals->Add(line, std::string(what) + ": " + reason);
    return false;
  }
  *cp866 = std::string(storage::TrimRight(*cp866));
  if (cp866->size() > max_length) {
    refusals->Add(line, std::string(what) + " has " + std::to_string(cp866->size()) +
                            " characters, at most " + std::to_string(max_length) + " fit");
    return false;
  }
  return true;
}

// An affect code field: two characters as they are, or empty/spaces for none when
// `blank_allowed`.
bool CodeField(const std::string& utf8, std::string_view what, bool blank_allowed, int line,
               Refusals* refusals, std::string* cp866) {
  std::string reason;
  if (!ToCp866(utf8, cp866, &reason)) {
    refusals->Add(line, std::string(what) + ": " + reason);
    return false;
  }
  if (storage::IsBlankValue(*cp866)) {
    if (blank_allowed) {
      cp866->clear();
      return true;
    }
    refusals->Add(line, std::string(what) + " is empty; it must be 2 characters");
    return false;
  }
  if (cp866->size() != kCodeLength) {
    refusals->Add(line, std::string(what) + " '" + utf8 + "' must be 2 characters");
    return false;
  }
  return true;
}

// A phrase number as the five places of its field hold it: 0 to 99999 with leading zeros,
// or "-" and four digits for -1 to -9999 (the number editor stores a number typed with
// "-" so, and a list adding after 99999 can propose 00000).
bool NumberField(const std::string& text, int line, Refusals* refusals, std::string* number) {
  const std::string trimmed = TrimSpaces(text);
  const bool negative = trimmed.starts_with('-');
  const std::string digits = trimmed.substr(negative ? 1 : 0);
  const bool all_digits =
      !digits.empty() && digits.size() <= 9 &&
      std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
  const long value = all_digits ? (negative ? -std::stol(digits) : std::stol(digits)) : 0;
  if (!all_digits || value < kLowestNumber || value > kHighestNumber) {
    refusals->Add(line, "number '" + text + "' is not a whole number from " +
                            std::to_string(kLowestNumber) + " to " +
                            std::to_string(kHighestNumber));
    return false;
  }
  char formatted[8];
  std::snprintf(formatted, sizeof formatted, value < 0 ? "-%04ld" : "%05ld",
                value < 0 ? -value : value);
  *number = formatted;
  return true;
}

// Why a wording has no halves that join back into it: the run of spaces that ends at its
// 35th character starts too early for the rest to fit into the second half.
std::string UnkeepableSpaces(const std::string& wording) {
  std::size_t last = kHalfLength - 1;
  while (last + 1 < wording.size() && wording[last + 1] == ' ') ++last;
  std::size_t first = kHalfLength - 1;
  while (first > 0 && wording[first - 1] == ' ') --first;
  return "the spaces at characters " + std::to_string(first + 1) + "-" + std::to_string(last + 1) +
         " cannot all be kept where its halves of 35 meet; use one space there";
}

// Fills the halves of a wording from a 4-column field or two 6-column fields.
bool WordingFields(const std::vector<std::string>& fields, std::size_t index, bool halves,
                   std::string_view what, int line, Refusals* refusals, std::string* first,
                   std::string* second) {
  if (halves) {
    bool ok = TextField(fields[index], std::string(what) + ", first half", kHalfLength, line,
                        refusals, first);
    ok &= TextField(fields[index + 1], std::string(what) + ", second half", kHalfLength, line,
                    refusals, second);
    return ok;
  }
  std::string wording;
  if (!TextField(fields[index], std::string(what) + " wording", kWordingLength, line, refusals,
                 &wording)) {
    return false;
  }
  const auto split = SplitWording(wording);
  if (!split) {
    refusals->Add(line, std::string(what) + " wording: " + UnkeepableSpaces(wording));
    return false;
  }
  std::tie(*first, *second) = *split;
  return true;
}

enum class Kind { kPhrases, kAffects };

struct Parsed {
  Kind kind = Kind::kPhrases;
  std::vector<PhraseRow> phrases;
  std::vector<AffectRow> affects;
};

bool LooksLikeHeader(const TableLine& line) {
  if (line.fields.empty()) return false;
  const std::string first = TrimSpaces(line.fields[0]);
  return first.size() > kCodeLength &&
         std::none_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits and validates every line; duplicates are looked for within the file and against
// `existing` (numbers as stored, or upper-cased codes).
Parsed ParseInput(const std::vector<TableLine>& lines,
                  const std::set<std::string>& existing_numbers,
                  const std::set<std::string>& existing_codes, Refusals* refusals,
                  bool* kind_known) {
  Parsed parsed;
  *kind_known = false;
  if (lines.empty()) return parsed;
  const std::size_t columns = lines.front().fields.size();
  if (!lines.front().problem.empty()) {
    refusals->Add(lines.front().line_number, lines.front().problem);
    return parsed;
  }
  if (columns == 2) {
    parsed.kind = Kind::kAffects;
  } else if (columns == 4 || columns == 6) {
    parsed.kind = Kind::kPhrases;
  } else {
    refusals->Add(
        lines.front().line_number,
        std::to_string(columns) +
            " columns; expected 2 (code, name), 4 (number, english, russian, affect) or 6 "
            "(number, english1, english2, russian1, russian2, affect)");
    return parsed;
  }
  *kind_known = true;
  std::map<std::string, int> seen;  // number or upper-cased code -> its line
  for (std::size_t i = LooksLikeHeader(lines.front()) ? 1 : 0; i < lines.size(); ++i) {
    const TableLine& line = lines[i];
    const int n = line.line_number;
    const std::size_t before = refusals->lines().size();
    if (!line.problem.empty()) {
      refusals->Add(n, line.problem);
    } else if (line.fields.size() != columns) {
      refusals->Add(n, std::to_string(line.fields.size()) + " columns where the file has " +
                           std::to_string(columns));
    } else if (parsed.kind == Kind::kAffects) {
      AffectRow row;
      row.line = n;
      bool ok =
          CodeField(line.fields[0], "affect code", /*blank_allowed=*/false, n, refusals, &row.code);
      ok &= TextField(line.fields[1], "affect name", kAffectNameLength, n, refusals, &row.name);
      if (ok) {
        const std::string key = UpperLatin(row.code);
        if (auto it = seen.find(key); it != seen.end()) {
          refusals->Add(n, "affect code '" + line.fields[0] + "' is already on line " +
                               std::to_string(it->second));
        } else if (existing_codes.count(key)) {
          refusals->Add(n, "affect code '" + line.fields[0] + "' is already in the catalogue");
        } else {
          seen.emplace(key, n);
          parsed.affects.push_back(std::move(row));
        }
      }
    } else {
      PhraseRow row;
      row.line = n;
      const bool halves = columns == 6;
      bool ok = NumberField(line.fields[0], n, refusals, &row.number);
      ok &= WordingFields(line.fields, 1, halves, "English", n, refusals, &row.english1,
                          &row.english2);
      ok &= WordingFields(line.fields, halves ? 3 : 2, halves, "Russian", n, refusals,
                          &row.russian1, &row.russian2);
      ok &= CodeField(line.fields[columns - 1], "affect code", /*blank_allowed=*/true, n, refusals,
                      &row.affect);
      if (ok) {
        const std::string shown = TrimSpaces(line.fields[0]);
        if (auto it = seen.find(row.number); it != seen.end()) {
          refusals->Add(n, "number " + shown + " is already on line " + std::to_string(it->second));
        } else if (existing_numbers.count(row.number)) {
          refusals->Add(n, "number " + shown + " is already in the dictionary");
        } else {
          seen.emplace(row.number, n);
          parsed.phrases.push_back(std::move(row));
        }
      }
    }
    if (refusals->lines().size() != before) refusals->NoteLine(n);
  }
  return parsed;
}

// ---------------------------------------------------------------------------------------
// Opening the live files.

constexpr int kMissing = -1;

// OPEN, repairing with BUILD when the keys must be rebuilt. Returns 0 when open, kMissing
// when the data file does not exist, else the exit code after reporting.
int OpenLive(DataFileOps& file, const std::string& path, bool read_only_ok, std::ostream& err) {
  int code = file.OPEN();
  if (code == storage::err::kFileOpenedReadOnly) {
    if (read_only_ok) return 0;
    file.CLOSE();
    err << path
        << " is in use by another program (is the trainer running?); try again when it has "
           "ended.\n";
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
  err << path << " cannot be opened: error " << code << " " << storage::ErrorText(code) << "\n";
  return exit_code::kBusy;
}

void ReportFatal(const storage::FatalError& error, std::ostream& err) {
  err << "veska-data: " << Cp866ToUtf8(error.subject()) << ": error " << error.code() << " "
      << storage::ErrorText(error.code()) << "\n";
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

// Finishes or drops an interrupted import. One dropped before its commit point may have
// left the in-flight marker set; the keys are then rebuilt at once, as the next open
// would do, so that check and the trainer find the old files as they were.
std::string Recover(const Options& options, std::ostream& err) {
  if (!PathExists(DatDir(options))) return "";
  const std::string message = StagedReplace(DatDir(options)).Recover();
  if (message.empty()) return message;
  err << message << "\n";
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(HostFileSystem(), clock, &prompt, options.owner, options.working_directory);
  for (DataFileOps* file : {&engine.PHRASE, &engine.AFFEKT}) {
    std::ifstream marker(storage::WithExtension(LivePath(options, file->decl()), ".UPD"),
                         std::ios::binary);
    if (!marker || marker.get() != '1') continue;
    if (file->OPEN() == storage::err::kKeyFileMustBeRebuilt) file->BUILD();
    if (file->is_open()) file->CLOSE();
  }
  return message;
}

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
  Engine engine(HostFileSystem(), clock, &prompt, options.owner, staging_root);
  DataFileOps& file = parsed.kind == Kind::kPhrases ? engine.PHRASE : engine.AFFEKT;
  int code = file.OPEN();
  if (code == storage::err::kFileNotFound) code = file.CREATE();
  if (code == storage::err::kKeyFileMustBeRebuilt) code = file.BUILD();
  if (code != storage::err::kOk) {
    err << "the staged copy of " << BaseName(file.decl().dos_name) << " cannot be opened: error "
        << code << " " << storage::ErrorText(code) << "\n";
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
      err << "line " << line << ": the record was refused: error " << added << " "
          << storage::ErrorText(added) << "\n";
      return false;
    }
    progress.Update(i + 1);
    if (options.after_record) options.after_record(static_cast<int>(i + 1));
  }
  engine.CloseAll();
  return true;
}

int ImportParsed(const Options& options, const Parsed& parsed, DataFileOps& live, std::ostream& out,
                 std::ostream& err) {
  const FileDecl& decl = live.decl();
  StagedReplace staging(DatDir(options));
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
      storage::CheckFile(HostFileSystem(), decl, staging.StagedPath(names.front()), options.owner);
  if (!problems.empty()) {
    err << "the imported copy fails its consistency check; nothing was changed:\n";
    for (const auto& line : problems) err << "  " << Cp866ToUtf8(line) << "\n";
    staging.Discard();
    return exit_code::kProblems;
  }
  if (!WriteFileSynced(staging.StagedPath(names.back()), "0") ||
      !staging.Commit(names, options.commit, &problem)) {
    if (problem.empty()) problem = "cannot write the staged marker";
    err << problem << "\n";
    return exit_code::kBusy;
  }
  const std::size_t count =
      parsed.kind == Kind::kPhrases ? parsed.phrases.size() : parsed.affects.size();
  out << "Imported " << count
      << (parsed.kind == Kind::kPhrases ? " phrases into " : " affects into ")
      << LivePath(options, decl) << "\n";
  return exit_code::kOk;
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

int Import(const Options& options, const std::string& file, std::ostream& out, std::ostream& err) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    err << file << " cannot be read\n";
    return exit_code::kProblems;
  }
  std::stringstream text;
  text << in.rdbuf();
  const std::string content = text.str();
  const std::vector<TableLine> lines = ParseTable(content, DetectFormat(file, content));
  if (!PathExists(DatDir(options))) {
    err << DatDir(options) << " does not exist; create it (./run.sh does) and try again.\n";
    return exit_code::kBusy;
  }
  Recover(options, err);

  // The kind of file decides which data file is opened, so look before validating fully.
  Refusals probe(file);
  bool kind_known = false;
  const Parsed shape = ParseInput(lines, {}, {}, &probe, &kind_known);
  if (!kind_known) {
    if (lines.empty()) {
      err << file << " holds no lines to import\n";
    }
    for (const auto& line : probe.lines()) err << line << "\n";
    return exit_code::kProblems;
  }

  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(HostFileSystem(), clock, &prompt, options.owner, options.working_directory);
  DataFileOps& live = shape.kind == Kind::kPhrases ? engine.PHRASE : engine.AFFEKT;
  try {
    // Holding the live files open keeps the trainer out until the import is over.
    const std::string path = LivePath(options, live.decl());
    const int opened = OpenLive(live, path, /*read_only_ok=*/false, err);
    if (opened > 0) return opened;
    std::set<std::string> numbers, codes;
    if (opened == 0) {
      for (const std::string& record : LiveRecords(live)) {
        if (shape.kind == Kind::kPhrases) {
          numbers.insert(record.substr(0, 5));
        } else {
          codes.insert(UpperLatin(record.substr(0, 2)));
        }
      }
    }
    Refusals refusals(file);
    const Parsed parsed = ParseInput(lines, numbers, codes, &refusals, &kind_known);
    if (!refusals.empty()) {
      for (const auto& line : refusals.lines()) err << line << "\n";
      err << file << ": " << refusals.lines_refused() << " bad line"
          << (refusals.lines_refused() == 1 ? "" : "s") << "; nothing was imported.\n";
      return exit_code::kProblems;
    }
    if (parsed.phrases.empty() && parsed.affects.empty()) {
      out << file << " holds no records; nothing to import.\n";
      return exit_code::kOk;
    }
    return ImportParsed(options, parsed, live, out, err);
  } catch (const storage::FatalError& error) {
    ReportFatal(error, err);
    return exit_code::kBusy;
  }
}

int Export(const Options& options, bool affects, const std::string& file, std::ostream& out,
           std::ostream& err) {
  Recover(options, err);
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(HostFileSystem(), clock, &prompt, options.owner, options.working_directory);
  DataFileOps& live = affects ? engine.AFFEKT : engine.PHRASE;
  std::string table;
  try {
    const std::string path = LivePath(options, live.decl());
    const int opened = OpenLive(live, path, /*read_only_ok=*/true, err);
    if (opened == kMissing) {
      err << path << " does not exist\n";
      return exit_code::kBusy;
    }
    if (opened > 0) return opened;
    table = affects ? AffectTable(LiveRecords(live)) : PhraseTable(LiveRecords(live));
  } catch (const storage::FatalError& error) {
    ReportFatal(error, err);
    return exit_code::kBusy;
  }
  if (file.empty() || file == "-") {
    out << table;
    return out ? exit_code::kOk : exit_code::kProblems;
  }
  std::ofstream target(file, std::ios::binary | std::ios::trunc);
  target << table;
  target.close();
  if (!target) {
    err << file << " cannot be written\n";
    return exit_code::kProblems;
  }
  return exit_code::kOk;
}

namespace {

// A data file that is missing with every file beside it (keys, marker) in a DAT directory
// that exists: the trainer creates it at its next start, so nothing is damaged.
bool NotCreatedYet(const Options& options, const FileDecl& decl) {
  if (!PathExists(DatDir(options))) return false;
  const std::vector<std::string> names = FileSetNames(decl);
  return std::none_of(names.begin(), names.end(), [&](const std::string& name) {
    return PathExists(DatDir(options) + "/" + name);
  });
}

}  // namespace

int Check(const Options& options, std::ostream& out, std::ostream& err) {
  Recover(options, err);
  int result = exit_code::kOk;
  const FileDecl* decls[] = {&storage::PhraseDecl(), &storage::AffektDecl()};
  Progress progress("checking", 2, options.progress);
  int done = 0;
  for (const FileDecl* decl : decls) {
    const std::string path = LivePath(options, *decl);
    std::vector<std::string> problems;
    if (!PathExists(path) && NotCreatedYet(options, *decl)) {
      out << path << ": not created yet; the trainer creates it when it next starts\n";
      progress.Update(++done);
      continue;
    }
    if (!PathExists(path)) {
      problems.push_back(path + ": does not exist, but files beside it do");
    } else {
      const std::string marker = storage::WithExtension(path, ".UPD");
      std::ifstream in(marker, std::ios::binary);
      if (in && in.get() == '1') {
        problems.push_back(
            path +
            ": an update was interrupted; opening the file repairs it and rebuilds its keys");
      }
      const auto found = storage::CheckFile(HostFileSystem(), *decl, path, options.owner);
      problems.insert(problems.end(), found.begin(), found.end());
    }
    progress.Update(++done);
    if (problems.empty()) {
      out << path << ": consistent\n";
    } else {
      result = exit_code::kProblems;
      for (const auto& line : problems) out << Cp866ToUtf8(line) << "\n";
    }
  }
  return result;
}

int Rebuild(const Options& options, std::ostream& out, std::ostream& err) {
  Recover(options, err);
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  Engine engine(HostFileSystem(), clock, &prompt, options.owner, options.working_directory);
  int result = exit_code::kOk;
  Progress progress("rebuilding", 2, options.progress);
  int done = 0;
  try {
    for (DataFileOps* file : {&engine.PHRASE, &engine.AFFEKT}) {
      const std::string path = LivePath(options, file->decl());
      int opened = OpenLive(*file, path, /*read_only_ok=*/false, err);
      if (opened == kMissing) {
        err << path << " does not exist\n";
        result = std::max(result, exit_code::kBusy);
      } else if (opened == exit_code::kProblems) {
        result = std::max(result, exit_code::kProblems);  // OpenLive rebuilt and reported
      } else if (opened > 0) {
        result = std::max(result, opened);
      } else if (const int code = file->BUILD(); code == storage::err::kDuplicateKey) {
        out << path << ": keys rebuilt; unique keys hold duplicates, listed in "
            << storage::WithExtension(path, ".BLD") << "\n";
        result = std::max(result, exit_code::kProblems);
      } else {
        out << path << ": keys rebuilt\n";
      }
      if (file->is_open()) file->CLOSE();
      progress.Update(++done);
    }
  } catch (const storage::FatalError& error) {
    ReportFatal(error, err);
    return exit_code::kBusy;
  }
  return result;
}

// ---------------------------------------------------------------------------------------
// Command line.

namespace {

constexpr const char* kExitCodes =
    "Exit status: 0 done, 1 problems found or input refused, 2 usage error,\n"
    "3 the data files are in use by another program or cannot be opened.\n";

constexpr const char* kMainHelp =
    "Usage: veska-data COMMAND [ARGUMENTS]\n"
    "Works on the VESKA data files in DAT/ of the working directory ($VESKA_HOME, else\n"
    "${XDG_DATA_HOME:-$HOME/.local/share}/veska), with the owner string of the installation.\n"
    "\n"
    "Commands:\n"
    "  import FILE              add phrases or affects from a UTF-8 TSV or CSV file\n"
    "  export [--affects] [FILE|-]  write the phrases (or affects) as UTF-8 TSV\n"
    "  check                    check the data and key files for damage\n"
    "  rebuild                  rebuild every key file from the data files\n"
    "  say --phrase N [--wav FILE]  speak a phrase's English wording (or write a WAV)\n"
    "  export --reviews [--learner N] [FILE|-]  write the review log as UTF-8 TSV\n"
    "  schedule --learner N     write learner N's cards and their due days as UTF-8 TSV\n"
    "  stats [--learner N]      print the review statistics of a learner (or of each)\n"
    "\n"
    "veska-data COMMAND --help describes a command.\n";

constexpr const char* kImportHelp =
    "Usage: veska-data import FILE\n"
    "Adds the records of FILE (UTF-8, tab-separated, or comma-separated with \"quotes\";\n"
    ".csv names are CSV) to DAT/PHRASE.DAT or DAT/AFFEKT.DAT. The column count tells which:\n"
    "  2 columns: code, name                     (affects; code 2 characters, name <= 20)\n"
    "  4 columns: number, english, russian, affect    (phrases; wordings <= 70 characters)\n"
    "  6 columns: number, english1, english2, russian1, russian2, affect  (halves <= 35)\n"
    "A header line is optional. Numbers run from -9999 to 99999 (0 and negative numbers\n"
    "are those the trainer can store too); the affect code of a phrase is 2 characters or\n"
    "empty. A wording longer than 35 characters is stored in two halves, cut at a space\n"
    "where one fits, else after its 35th character.\n"
    "Every bad line is reported with its line number, and then nothing is imported; so is\n"
    "a number or code that the files already hold. The import is all or nothing, even when\n"
    "it is interrupted: the next run of veska-data finishes or drops an interrupted one.\n";

constexpr const char* kExportHelp =
    "Usage: veska-data export [--affects] [FILE|-]\n"
    "Writes the phrases (by number) or, with --affects, the affects as UTF-8 TSV with a\n"
    "header to FILE or to standard output, in the 4-column form: each wording is one line,\n"
    "as it was typed into the trainer or imported (a first half of 35 characters runs on\n"
    "into the second, a shorter one is followed by one space). Importing that file into an\n"
    "empty directory and exporting again gives the same file.\n"
    "With --reviews it writes the review log instead (veska-data export --reviews --help).\n";

constexpr const char* kCheckHelp =
    "Usage: veska-data check\n"
    "Checks DAT/PHRASE.DAT and DAT/AFFEKT.DAT with their key files: headers, descriptors,\n"
    "counts and free chain, every key tree (links, order, inner keys, counts, depth) and\n"
    "that each key holds exactly the live records with a non-blank value. Prints what is\n"
    "wrong; exit status 1 when anything is.\n";

constexpr const char* kRebuildHelp =
    "Usage: veska-data rebuild\n"
    "Rebuilds every key file of both data files from the records. When a unique key holds\n"
    "duplicates, their record numbers are listed in DAT/PHRASE.BLD or DAT/AFFEKT.BLD and\n"
    "the exit status is 1.\n";

bool IsHelp(const std::string& arg) { return arg == "--help" || arg == "-h"; }

}  // namespace

int Main(int argc, char** argv, std::ostream& out, std::ostream& err) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    err << kMainHelp << kExitCodes;
    return exit_code::kUsage;
  }
  if (IsHelp(args[0])) {
    out << kMainHelp << kExitCodes;
    return exit_code::kOk;
  }
  const std::string command = args[0];
  args.erase(args.begin());
  if (IsReviewCommand(command, args)) return RunReviewCommand(command, args, out, err);
  const std::map<std::string, const char*> helps{{"import", kImportHelp},
                                                 {"export", kExportHelp},
                                                 {"check", kCheckHelp},
                                                 {"rebuild", kRebuildHelp},
                                                 {"say", kSayHelp}};
  const auto help = helps.find(command);
  if (help == helps.end()) {
    err << "veska-data: unknown command '" << command << "'\n" << kMainHelp << kExitCodes;
    return exit_code::kUsage;
  }
  if (std::any_of(args.begin(), args.end(), IsHelp)) {
    out << help->second << kExitCodes;
    return exit_code::kOk;
  }
  bool affects = false;
  std::string file;
  SayRequest say;
  bool usage_ok = true;
  if (command == "import") {
    usage_ok = args.size() == 1;
    if (usage_ok) file = args[0];
  } else if (command == "export") {
    for (const std::string& arg : args) {
      if (arg == "--affects") {
        affects = true;
      } else if ((arg.empty() || arg[0] != '-' || arg == "-") && file.empty()) {
        file = arg;
      } else {
        usage_ok = false;
      }
    }
  } else if (command == "say") {
    usage_ok = ParseSayArgs(args, &say);
  } else {
    usage_ok = args.empty();
  }
  if (!usage_ok) {
    err << help->second << kExitCodes;
    return exit_code::kUsage;
  }

  const settings::EnvLookup env = settings::ProcessEnvironment();
  Options options;
  options.working_directory = settings::WorkingDirectory(env);
  if (options.working_directory.empty() || !PathExists(options.working_directory)) {
    err << "veska-data: no working directory "
        << (options.working_directory.empty() ? "(set VESKA_HOME)" : options.working_directory)
        << "\n";
    return exit_code::kBusy;
  }
  std::string problem;
  const std::optional<std::string> owner =
      settings::ReadOwner(options.working_directory, env, &problem);
  if (!owner) {
    err << "veska-data: no owner string for the data files (" << problem
        << "); set VESKA_OWNER or put owner=... into " << options.working_directory
        << "/veska.conf\n";
    return exit_code::kBusy;
  }
  options.owner = *owner;
  options.progress = StderrIsTerminal();
  try {
    if (command == "import") return Import(options, file, out, err);
    if (command == "export") return Export(options, affects, file, out, err);
    if (command == "check") return Check(options, out, err);
    if (command == "say") return Say(options, say, out, err);
    return Rebuild(options, out, err);
  } catch (const std::exception& error) {
    err << "veska-data: " << error.what() << "\n";
    return exit_code::kBusy;
  }
}

}  // namespace veska::tools
