// Reading and writing the plain-text tables that veska-data imports and exports: TSV
// (fields separated by tabs, no quoting) or CSV (commas, fields optionally in double
// quotes with "" for a quote inside and line breaks read as spaces; a quote inside an unquoted
// field is a character of it),
// or another separator with or without the quotes. Lines end
// with LF, CR LF or CR alone (old Mac files); a UTF-8 byte order mark at the start is dropped;
// lines holding nothing but spaces are skipped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veska::tools {

enum class TableFormat { kTsv, kCsv };

struct TableLine {
  int line_number = 0;  // 1-based, in the file as read
  std::vector<std::string> fields;
  std::string problem;  // non-empty when the line cannot be split into fields
};

// ".csv" names are CSV and ".tsv"/".tab" names TSV; any other name is TSV when its first
// line holds a tab, else CSV.
TableFormat DetectFormat(std::string_view file_name, std::string_view text);

std::vector<TableLine> ParseTable(std::string_view text, TableFormat format);
// The same with any one-byte separator; `quoted`: fields may be in double quotes as in
// CSV (TSV is `'\t'` unquoted, CSV `','` quoted).
std::vector<TableLine> ParseTable(std::string_view text, char separator, bool quoted);

// `text` with every CR LF and every lone CR made LF.
std::string UnifyLineEnds(std::string_view text);

// One TSV line: the fields joined by tabs, ended by LF. Fields must hold no tab or
// line break (text converted from code page 866 never does: those bytes become glyphs).
std::string TsvLine(const std::vector<std::string>& fields);

}  // namespace veska::tools
