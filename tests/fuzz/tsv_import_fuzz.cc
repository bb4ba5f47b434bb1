// Feeds the fuzzer's bytes to veska-data's import as the text of an import file: the table
// reader and the validation of every line, which decide what an import would add, without
// touching any file. Checks that every accepted row fits its record (numbers -9999 to
// 99999 in five places, wording halves of 35 code page 866 characters, wordings of 70,
// affect codes of 2, names of 20), that each line is accepted or refused exactly once,
// that any halves join into a wording that splits into halves joining into it again, that
// a wording that splits joins back letter for letter, and that the text of every accepted
// field survives the way back to UTF-8 that export takes.

// Input: one byte choosing the table format, which numbers and codes the files already
// hold and how the rest is read, then the file's text. With runs expanded, byte 0x01
// followed by a count n repeats the byte before it n % 72 times. Built as a table, the
// rest gives rows: a column count (2, 4 or 6 by the byte mod 3), then per column a length
// and that many bytes (tabs and line ends become spaces), the first column a number from
// two bytes. Both put fields of 35 and 70 characters and just beyond near at hand. Bit 6
// of the first byte reads the text as a deck of another trainer (header lines, HTML).

// The tool's sources are not part of the program's libraries; they are compiled into this
// fuzzer here, which also reaches the field limits that the validation keeps to itself.
#include "tools/deck.cc"
#include "tools/import_lines.cc"
#include "tools/tsv.cc"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace veska::tools {
namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "import invariant broken: %s\n", what);
  __builtin_trap();
}

void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool HasTrailingSpace(std::string_view text) { return !text.empty() && text.back() == ' '; }

// A stored text goes out through Cp866ToUtf8 and must come back unchanged.
void RequireRoundTrip(const std::string& cp866) {
  std::string back, reason;
  Require(ToCp866(Cp866ToUtf8(cp866), &back, &reason), "exported text is refused on import");
  Require(back == cp866, "exported text imports as other characters");
}

void RequireText(const std::string& cp866, std::size_t max_length, const char* what) {
  Require(cp866.size() <= max_length, what);
  Require(!HasTrailingSpace(cp866), "a stored text keeps trailing spaces");
  RequireRoundTrip(cp866);
}

// Halves as the record stores them: each within 35; their joined line within 70
// characters, and an import of that line stores halves that export the same line.
void RequireHalves(const std::string& first, const std::string& second) {
  RequireText(first, kHalfLength, "a wording half longer than 35 characters");
  RequireText(second, kHalfLength, "a wording half longer than 35 characters");
  const std::string joined = JoinWording(first, second);
  Require(joined.size() <= kWordingLength, "a joined wording longer than 70 characters");
  Require(!HasTrailingSpace(joined), "a joined wording ends in a space");
  const auto split = SplitWording(joined);
  Require(split.has_value(), "a joined wording cannot be split");
  Require(JoinWording(split->first, split->second) == joined,
          "a joined wording, split again, joins into another one");
}

// A wording of up to 70 characters that splits joins back into exactly itself.
void CheckSplit(const std::string& wording) {
  const auto split = SplitWording(wording);
  if (!split) return;
  RequireHalves(split->first, split->second);
  Require(JoinWording(split->first, split->second) == wording,
          "a split wording joins into another one");
}

// A 4-column wording field: its halves are its split.
void RequireSplitOf(const std::string& utf8, const std::string& first, const std::string& second) {
  std::string wording, reason;
  Require(ToCp866(utf8, &wording, &reason), "an accepted wording does not convert");
  wording = std::string(storage::TrimRight(wording));
  Require(wording.size() <= kWordingLength, "an accepted wording longer than 70 characters");
  Require(SplitWording(wording) == std::make_pair(first, second),
          "the stored halves are not the split of the wording");
  Require(JoinWording(first, second) == wording, "an accepted wording exports as another one");
}

// Every field that converts is tried as a wording, and each two neighbours as halves, so
// that the split and the join see more texts than the rows that pass all checks.
void CheckFieldsAsWordings(const std::vector<std::string>& fields) {
  std::vector<std::string> texts;
  for (const std::string& field : fields) {
    std::string text, reason;
    if (!ToCp866(field, &text, &reason)) continue;
    text = std::string(storage::TrimRight(text));
    if (text.size() <= kWordingLength) CheckSplit(text);
    if (text.size() <= kHalfLength) texts.push_back(std::move(text));
  }
  for (std::size_t i = 1; i < texts.size(); ++i) RequireHalves(texts[i - 1], texts[i]);
}

// The import's conversion is the program's own strict one with every character that has a
// stand-in written as it (Cp866StandIn), on text without control bytes: the same
// characters, the same verdict on bad UTF-8, and each stand-in counted.
void CheckConversions(std::string_view utf8) {
  if (utf8.find_first_of(std::string_view("\x00\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b"
                                          "\x0c\r\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17"
                                          "\x18\x19\x1a\x1b\x1c\x1d\x1e\x1f\x7f",
                                          33)) != std::string_view::npos) {
    return;
  }
  std::string spelled;
  int stand_in_count = 0;
  for (std::string_view rest = utf8; !rest.empty();) {
    const Utf8Step step = DecodeUtf8(rest);
    const std::size_t length = std::max<std::size_t>(step.length, 1);
    const std::string_view stand_in =
        step.status == Utf8Step::Status::kOk ? Cp866StandIn(step.code_point) : std::string_view();
    spelled += stand_in.empty() ? rest.substr(0, length) : stand_in;
    stand_in_count += !stand_in.empty();
    rest.remove_prefix(std::min(length, rest.size()));
  }
  std::string imported, reason;
  StandInCounts counts;
  const bool accepted = ToCp866(utf8, &imported, &reason, &counts);
  const std::optional<std::string> converted = Utf8ToCp866(spelled);
  Require(accepted == converted.has_value(), "the two UTF-8 conversions disagree on a text");
  if (!accepted) return;
  Require(*converted == imported, "the two UTF-8 conversions give other bytes");
  int counted = 0;
  for (const auto& [code_point, count] : counts) counted += count;
  Require(counted == stand_in_count, "stand-ins miscounted");
}

// Fields of an HTML deck: runs of spaces made one, none at either end.
void CheckPlainText(const std::vector<TableLine>& lines) {
  for (const TableLine& line : lines) {
    for (const std::string& field : line.fields) {
      Require(field.find("  ") == std::string::npos, "HTML text keeps a run of spaces");
      Require(field.empty() || (field.front() != ' ' && field.back() != ' '),
              "HTML text keeps a space at an end");
    }
  }
}

// Five places: five digits, or "-" and four digits other than 0000.
bool IsFivePlaceNumber(const std::string& number) {
  if (number.size() != 5) return false;
  const bool negative = number[0] == '-';
  for (std::size_t i = negative ? 1 : 0; i < number.size(); ++i) {
    if (number[i] < '0' || number[i] > '9') return false;
  }
  return number != "-0000";
}

// The reader: line numbers rise, and a TSV line's fields give the line back.
void CheckTable(std::string_view text, TableFormat format, const std::vector<TableLine>& lines) {
  int previous = 0;
  for (const TableLine& line : lines) {
    Require(line.line_number > previous, "line numbers do not rise");
    previous = line.line_number;
    if (!line.problem.empty()) continue;
    Require(!line.fields.empty(), "a line without fields");
    for (const std::string& field : line.fields) CheckConversions(field);
    CheckFieldsAsWordings(line.fields);
    if (format != TableFormat::kTsv) continue;
    bool plain = true;
    for (const std::string& field : line.fields) {
      plain = plain && field.find_first_of("\t\r\n") == std::string::npos;
    }
    // A byte order mark starts only the file; anywhere else it is a field's text.
    if (!plain || line.fields[0].starts_with("\xEF\xBB\xBF")) continue;
    const std::vector<TableLine> again = ParseTable(TsvLine(line.fields), TableFormat::kTsv);
    Require(again.size() == 1 && again[0].fields == line.fields,
            "a TSV line written from its fields reads back differently");
  }
  Require(static_cast<std::size_t>(previous) <= text.size(), "more lines than bytes");
}

void CheckParsed(const std::vector<TableLine>& lines, const Parsed& parsed,
                 const Refusals& refusals, bool kind_known,
                 const std::set<std::string>& existing_numbers,
                 const std::set<std::string>& existing_codes) {
  if (!kind_known) {
    Require(parsed.phrases.empty() && parsed.affects.empty(), "rows of an unknown kind");
    Require(lines.empty() || !refusals.empty(), "a file of unknown kind without a refusal");
    return;
  }
  // The file's shape is that of its first line with 2, 4 or 6 fields.
  const auto shaped = std::find_if(lines.begin(), lines.end(), [](const TableLine& line) {
    const std::size_t n = line.fields.size();
    return line.problem.empty() && (n == 2 || n == 4 || n == 6);
  });
  Require(shaped != lines.end(), "a kind without a line of its shape");
  const std::size_t columns = shaped->fields.size();
  const std::size_t header = shaped == lines.begin() && LooksLikeHeader(lines.front()) ? 1 : 0;
  const std::size_t accepted = parsed.phrases.size() + parsed.affects.size();
  Require(accepted + refusals.lines_refused() + header == lines.size(),
          "a line neither accepted nor refused, or both");
  std::set<std::string> seen;
  for (const PhraseRow& row : parsed.phrases) {
    Require(parsed.kind == Kind::kPhrases, "a phrase in a file of affects");
    Require(IsFivePlaceNumber(row.number), "a number outside -9999 to 99999");
    Require(!existing_numbers.count(row.number), "a number the files hold was accepted");
    Require(seen.insert(row.number).second, "a number accepted twice");
    Require(row.affect.empty() || row.affect.size() == 2, "an affect code not of 2 characters");
    if (!row.affect.empty()) RequireRoundTrip(row.affect);
    RequireHalves(row.english1, row.english2);
    RequireHalves(row.russian1, row.russian2);
    const TableLine* line = nullptr;
    for (const TableLine& candidate : lines) {
      if (candidate.line_number == row.line) line = &candidate;
    }
    Require(line != nullptr && line->problem.empty() && line->fields.size() == columns,
            "an accepted row without its line");
    if (columns == 4) {
      RequireSplitOf(line->fields[1], row.english1, row.english2);
      RequireSplitOf(line->fields[2], row.russian1, row.russian2);
    }
  }
  for (const AffectRow& row : parsed.affects) {
    Require(parsed.kind == Kind::kAffects, "an affect in a file of phrases");
    Require(row.code.size() == 2 && !storage::IsBlankValue(row.code),
            "an affect code not of 2 characters");
    RequireRoundTrip(row.code);
    Require(!existing_codes.count(UpperLatin(row.code)), "a code the files hold was accepted");
    Require(seen.insert(UpperLatin(row.code)).second, "an affect code accepted twice");
    RequireText(row.name, kAffectNameLength, "an affect name longer than 20 characters");
  }
}

std::string ExpandRuns(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x01' && i + 1 < text.size() && !out.empty()) {
      out.append(static_cast<unsigned char>(text[++i]) % 72, out.back());
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string BuildTable(std::string_view bytes) {
  std::string text;
  std::size_t i = 0;
  const auto next = [&]() -> unsigned { return i < bytes.size() ? std::uint8_t(bytes[i++]) : 0; };
  while (i < bytes.size()) {
    const unsigned columns = 2 + 2 * (next() % 3);
    for (unsigned column = 0; column < columns; ++column) {
      if (column) text += '\t';
      if (column == 0 && columns > 2) {
        const unsigned high = next();
        text += std::to_string(high * 400 + next());
        continue;
      }
      for (unsigned length = next() % 80; length > 0 && i < bytes.size(); --length) {
        const char c = bytes[i++];
        text += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace
}  // namespace veska::tools

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace veska::tools;
  if (size < 1 || size > 64 * 1024) return 0;
  std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string expanded;
  if (data[0] & 32) {
    text = expanded = BuildTable(text);
  } else if (data[0] & 16) {
    text = expanded = ExpandRuns(text);
  }
  static const char* const kNames[] = {"in.tsv", "in.csv", "in.txt", "in.TAB"};
  const TableFormat format = DetectFormat(kNames[data[0] & 3], text);
  std::set<std::string> existing_numbers, existing_codes;
  if (data[0] & 4) existing_numbers = {"00001", "00012", "99999"};
  if (data[0] & 8) existing_codes = {"01", "AB"};

  // Bit 6: read as a deck of another trainer, with header lines and HTML; the lines then
  // need not give the text back. Bit 7 with it: as its cards, without their media.
  DeckHeaders headers;
  RemovedMediaByLine removed;
  const bool deck = (data[0] & 64) != 0;
  const std::vector<TableLine> lines =
      deck ? ReadTable(kNames[data[0] & 3], text, &headers, (data[0] & 128) ? &removed : nullptr)
           : ParseTable(text, format);
  for (const auto& entry : removed) {
    const int line = entry.first;
    Require(entry.second.sounds + entry.second.images > 0 && entry.second.sounds >= 0 &&
                entry.second.images >= 0,
            "a line noted for no media taken out");
    Require(std::any_of(lines.begin(), lines.end(),
                        [line](const TableLine& l) { return l.line_number == line; }),
            "media noted for a line that is not there");
  }
  CheckTable(text, deck ? TableFormat::kCsv : format, lines);
  if (headers.html) CheckPlainText(lines);
  Refusals refusals("in");
  bool kind_known = false;
  const Parsed parsed = ParseInput(lines, existing_numbers, existing_codes, &refusals, &kind_known);
  CheckParsed(lines, parsed, refusals, kind_known, existing_numbers, existing_codes);
  return 0;
}
