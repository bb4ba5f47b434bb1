/*
 * Turns the text of a table into numbered rows of fields, and fields back into a TSV line.
 * ParseTable drops the byte order mark and makes all line ends LF first, so the helpers below it
 * need to look for one kind of line break. It then cuts off one row at a time with LineEnd and
 * hands it to SplitQuoted or SplitPlain. LineEnd and SplitQuoted must agree on where a quoted
 * field opens and closes, or rows would be cut inside a field. A malformed row is reported in its
 * own `problem`, and parsing goes on.
 */
#include "tsv.h"

#include <algorithm>
#include <cctype>

namespace veska::tools {
namespace {

bool EndsWithNoCase(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  return std::equal(suffix.begin(), suffix.end(), text.end() - suffix.size(), [](char a, char b) {
    // tolower is undefined for negative values, which bytes of non-ASCII names can be where char
    // is signed.
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
}

std::string_view StripBom(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// Each pass reads one field and stops on its separator or at the end. A separator at the end
// leaves one more pass, so "a," gives "a" and an empty field.
void SplitQuoted(std::string_view line, char separator, TableLine* out) {
  std::size_t i = 0;
  while (true) {
    std::string field;
    if (i < line.size() && line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        if (line[i] == '"') {
          // A doubled quote stands for one and keeps the field open: "a ""b""" in outer quotes
          // gives a "b".
          if (i + 1 < line.size() && line[i + 1] == '"') {
            field += '"';
            i += 2;
            continue;
          }
          ++i;
          closed = true;
          break;
        }
        // A line break inside the quotes (LF or CR LF) is read as a space.
        if (line[i] == '\r' && i + 1 < line.size() && line[i + 1] == '\n') ++i;
        field += line[i] == '\n' ? ' ' : line[i];
        ++i;
      }
      // LineEnd finds no line break while a quote is open, so this row has taken the rest of the
      // text. Fields before the bad one stay in `out`.
      if (!closed) {
        out->problem = "a quoted field is not closed by the end of the file";
        return;
      }
      if (i < line.size() && line[i] != separator) {
        out->problem =
            "text after the closing quote of field " + std::to_string(out->fields.size() + 1);
        return;
      }
    } else {
      const std::size_t end = std::min(line.find(separator, i), line.size());
      // A quote after the field's start is a character of it (He said "hi"; the HTML
      // attributes of a deck's fields), as lenient CSV readers take it.
      field.assign(line.substr(i, end - i));
      i = end;
    }
    out->fields.push_back(std::move(field));
    if (i >= line.size()) return;
    ++i;  // the separator
  }
}

// Where the line that starts `text` ends: at its first line break, or with quoted fields at
// the first one outside double quotes (a quoted field may hold line breaks); npos at the end.
std::size_t LineEnd(std::string_view text, char separator, bool quoted) {
  if (!quoted) return text.find('\n');
  bool in_quotes = false, field_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_quotes) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        ++i;
      } else if (c == '"') {
        in_quotes = false;
      }
      continue;
    }
    if (c == '\n') return i;
    if (c == '"' && field_start) in_quotes = true;
    // Only a quote right after a separator, or first in the row, opens a field; this matches
    // SplitQuoted.
    field_start = c == separator;
  }
  return std::string_view::npos;
}

void SplitPlain(std::string_view line, char separator, TableLine* out) {
  std::size_t start = 0;
  while (true) {
    const std::size_t at = line.find(separator, start);
    // Adjacent separators give empty fields: "a\t\tb" splits into three.
    out->fields.emplace_back(line.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return;
    start = at + 1;
  }
}

}  // namespace

TableFormat DetectFormat(std::string_view file_name, std::string_view text) {
  if (EndsWithNoCase(file_name, ".csv")) return TableFormat::kCsv;
  if (EndsWithNoCase(file_name, ".tsv") || EndsWithNoCase(file_name, ".tab")) {
    return TableFormat::kTsv;
  }
  text = StripBom(text);
  const std::string_view first_line = text.substr(0, text.find('\n'));
  return first_line.find('\t') != std::string_view::npos ? TableFormat::kTsv : TableFormat::kCsv;
}

std::vector<TableLine> ParseTable(std::string_view text, TableFormat format) {
  return format == TableFormat::kCsv ? ParseTable(text, ',', true) : ParseTable(text, '\t', false);
}

std::string UnifyLineEnds(std::string_view text) {
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      unified.push_back(text[i]);
      continue;
    }
    // CR LF becomes one LF, while CR CR LF becomes two, since only the LF directly after a CR is
    // swallowed.
    unified.push_back('\n');
    if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
  }
  return unified;
}

std::vector<TableLine> ParseTable(std::string_view raw_text, char separator, bool quoted) {
  const std::string unified = UnifyLineEnds(StripBom(raw_text));
  // The views below point into `unified`, which must outlive the loop; the fields are copied into
  // strings.
  std::string_view text = unified;
  std::vector<TableLine> lines;
  int line_number = 0;
  while (!text.empty()) {
    const std::size_t newline = LineEnd(text, separator, quoted);
    std::string_view line = text.substr(0, newline);
    text.remove_prefix(newline == std::string_view::npos ? text.size() : newline + 1);
    const int first_line = ++line_number;
    line_number += static_cast<int>(std::count(line.begin(), line.end(), '\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Skipped lines have already been counted. A line of tabs alone is not skipped.
    if (line.find_first_not_of(' ') == std::string_view::npos) continue;
    TableLine parsed;
    parsed.line_number = first_line;
    if (quoted) {
      SplitQuoted(line, separator, &parsed);
    } else {
      SplitPlain(line, separator, &parsed);
    }
    lines.push_back(std::move(parsed));
  }
  return lines;
}

std::string TsvLine(const std::vector<std::string>& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) line += '\t';
    line += fields[i];
  }
  line += '\n';
  return line;
}

}  // namespace veska::tools
