// Code page 866 <-> Unicode, one table used both ways. The bytes below 0x20 and 0x7F map
// to the glyphs of the PC text font (0x0F is "☼", 0x10 "►", 0x18 "↑"), 0x00 to a space.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veska {

// The Unicode code point of a code page 866 byte as the screen shows it.
char32_t Cp866ToUnicode(std::uint8_t byte);
// The code page 866 byte of a code point, or nullopt when the code page lacks it.
// Code points below 0x80 map to themselves (control characters included).
std::optional<std::uint8_t> UnicodeToCp866(char32_t code_point);

// What stands in code page 866 text for a character that the code page lacks, as the
// trainer takes it when it is typed and veska-data when it is imported: one table for
// both. ‘ ’ ‚ ‛ ′ are the apostrophe; “ ” „ ‟ ″ « » the double quote; the dashes,
// hyphens and the minus sign (‐ ‑ ‒ – — ― −) the hyphen-minus; … is "..."; the
// no-break space (which the code page has, as 0xFF, but which reads as a plain one) and
// the other typographic spaces a space; a Latin letter with an accent, a cedilla, a
// stroke and the like its plain letter (é e, Ç C, ł l, ñ n), and æ œ ß ĳ their two letters
// (ae oe ss ij). Every stand-in is printable ASCII. Empty for any other code point.
std::string_view Cp866StandIn(char32_t code_point);

// The straight quote that stands for a typographic one (the quotes of Cp866StandIn); any
// other code point comes back as it is.
char32_t StraightQuote(char32_t code_point);

// One character decoded from the front of UTF-8 bytes.
struct Utf8Step {
  enum class Status {
    kOk,          // `code_point` in the first `length` bytes
    kIncomplete,  // the bytes end inside a character that is good so far; nothing taken
    kBad,         // not a character: `length` bytes are to be dropped
  };
  Status status = Status::kIncomplete;
  char32_t code_point = 0;
  std::size_t length = 0;
};
// Decodes the first character of `bytes`. Bad are: a byte that starts no character (1 is
// dropped); a lead byte followed by a byte that does not continue it (the bytes before
// that one are dropped, so it starts the next character); and a complete sequence that
// encodes a character in more bytes than it needs ("\xC1\x81" for 'A'), a surrogate or a
// code point above U+10FFFF (the whole sequence is dropped). Bytes that arrive one read at
// a time are decoded by calling again once more have come after kIncomplete.
Utf8Step DecodeUtf8(std::string_view bytes);

// UTF-8 text to code page 866; nullopt when a character is missing or the UTF-8 is bad.
std::optional<std::string> Utf8ToCp866(std::string_view utf8);
// The same for text from outside (a server's message, a name given elsewhere): a character
// the code page lacks, or bad UTF-8, becomes '?'.
std::string Utf8ToCp866Marked(std::string_view utf8);
// Code page 866 text to UTF-8, every byte through Cp866ToUnicode except that bytes below
// 0x20 keep their glyphs too.
std::string Cp866ToUtf8(std::string_view cp866);
// Appends the UTF-8 encoding of a code point.
void AppendUtf8(std::string& out, char32_t code_point);

// Code page 866 text folded for searching: Latin and Cyrillic capitals become small
// letters and ё (Ё) becomes е, so that two texts that differ only so fold alike.
std::string FoldCp866(std::string_view cp866);
// Whether `text` contains `what` (both code page 866) once both are folded; an empty
// `what` is in every text.
bool Cp866Contains(std::string_view text, std::string_view what);

// Shorthand for the program's own fixed texts, written in UTF-8 in the sources: converts
// to code page 866 and aborts on a character the code page lacks (a programming error).
std::string Cp(std::string_view utf8);

}  // namespace veska
