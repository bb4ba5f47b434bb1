#include "platform/cp866.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

namespace veska {
namespace {

constexpr std::array<char16_t, 256> kUnicodeOf = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642,
    0x2640, 0x266A, 0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023,
    0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B,
    0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047,
    0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B,
    0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077,
    0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302, 0x0410, 0x0411, 0x0412, 0x0413,
    0x0414, 0x0415, 0x0416, 0x0417, 0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B,
    0x042C, 0x042D, 0x042E, 0x042F, 0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566,
    0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x0440, 0x0441, 0x0442, 0x0443,
    0x0444, 0x0445, 0x0446, 0x0447, 0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
    0x0401, 0x0451, 0x0404, 0x0454, 0x0407, 0x0457, 0x040E, 0x045E, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x2116, 0x00A4, 0x25A0, 0x00A0,
};

const std::unordered_map<char32_t, std::uint8_t>& ReverseTable() {
  static const auto* table = [] {
    auto* t = new std::unordered_map<char32_t, std::uint8_t>();
    for (int b = 255; b >= 0; --b)
      (*t)[kUnicodeOf[static_cast<std::size_t>(b)]] = static_cast<std::uint8_t>(b);
    return t;
  }();
  return *table;
}

}  // namespace

Utf8Step DecodeUtf8(std::string_view bytes) {
  using Status = Utf8Step::Status;
  if (bytes.empty()) return {};
  const auto lead = static_cast<unsigned char>(bytes[0]);
  const std::size_t length = lead < 0x80   ? 1
                             : lead < 0xC0 ? 0
                             : lead < 0xE0 ? 2
                             : lead < 0xF0 ? 3
                             : lead < 0xF8 ? 4
                                           : 0;
  if (length == 0) return {Status::kBad, 0, 1};
  char32_t cp = length == 1 ? lead : static_cast<char32_t>(lead & (0x7F >> length));
  for (std::size_t k = 1; k < length; ++k) {
    if (k >= bytes.size()) return {};
    const auto next = static_cast<unsigned char>(bytes[k]);
    if ((next & 0xC0) != 0x80) return {Status::kBad, 0, k};
    cp = (cp << 6) | (next & 0x3F);
  }
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return {Status::kBad, 0, length};
  }
  return {Status::kOk, cp, length};
}

char32_t Cp866ToUnicode(std::uint8_t byte) { return kUnicodeOf[byte]; }

std::optional<std::uint8_t> UnicodeToCp866(char32_t code_point) {
  if (code_point < 0x80) return static_cast<std::uint8_t>(code_point);
  const auto& table = ReverseTable();
  auto it = table.find(code_point);
  if (it == table.end()) return std::nullopt;
  return it->second;
}

namespace {

struct StandIn {
  char32_t code_point;
  std::string_view text;
};

// Punctuation, spaces and the letters that are written with two.
constexpr StandIn kStandIns[] = {
    {U'\u2018', "'"},  {U'\u2019', "'"},  {U'\u201A', "'"},  {U'\u201B', "'"},  {U'\u2032', "'"},
    {U'\u201C', "\""}, {U'\u201D', "\""}, {U'\u201E', "\""}, {U'\u201F', "\""}, {U'\u2033', "\""},
    {U'\u00AB', "\""}, {U'\u00BB', "\""}, {U'\u2010', "-"},  {U'\u2011', "-"},  {U'\u2012', "-"},
    {U'\u2013', "-"},  {U'\u2014', "-"},  {U'\u2015', "-"},  {U'\u2212', "-"},  {U'\u2026', "..."},
    {U'\u00A0', " "},  {U'\u2002', " "},  {U'\u2003', " "},  {U'\u2004', " "},  {U'\u2005', " "},
    {U'\u2006', " "},  {U'\u2007', " "},  {U'\u2008', " "},  {U'\u2009', " "},  {U'\u200A', " "},
    {U'\u202F', " "},  {U'\u00C6', "AE"}, {U'\u00E6', "ae"}, {U'\u00DF', "ss"}, {U'\u0152', "OE"},
    {U'\u0153', "oe"}, {U'\u0132', "IJ"}, {U'\u0133', "ij"},
};

// The plain letter of each code point from U+00C0 to U+017F, '.' where there is none
// (× ÷ Þ þ, and the letters of kStandIns written with two).
constexpr std::string_view kPlainLatin =
    "AAAAAA.CEEEEIIII"   // U+00C0 À Á Â Ã Ä Å Æ Ç È É Ê Ë Ì Í Î Ï
    "DNOOOOO.OUUUUY.."   // U+00D0 Ð Ñ Ò Ó Ô Õ Ö × Ø Ù Ú Û Ü Ý Þ ß
    "aaaaaa.ceeeeiiii"   // U+00E0
    "dnooooo.ouuuuy.y"   // U+00F0 ð ñ ò ó ô õ ö ÷ ø ù ú û ü ý þ ÿ
    "AaAaAaCcCcCcCcDd"   // U+0100 Ā ā Ă ă Ą ą Ć ć Ĉ ĉ Ċ ċ Č č Ď ď
    "DdEeEeEeEeEeGgGg"   // U+0110 Đ đ Ē ē Ĕ ĕ Ė ė Ę ę Ě ě Ĝ ĝ Ğ ğ
    "GgGgHhHhIiIiIiIi"   // U+0120 Ġ ġ Ģ ģ Ĥ ĥ Ħ ħ Ĩ ĩ Ī ī Ĭ ĭ Į į
    "Ii..JjKkkLlLlLlL"   // U+0130 İ ı Ĳ ĳ Ĵ ĵ Ķ ķ ĸ Ĺ ĺ Ļ ļ Ľ ľ Ŀ
    "lLlNnNnNnnNnOoOo"   // U+0140 ŀ Ł ł Ń ń Ņ ņ Ň ň ŉ Ŋ ŋ Ō ō Ŏ ŏ
    "Oo..RrRrRrSsSsSs"   // U+0150 Ő ő Œ œ Ŕ ŕ Ŗ ŗ Ř ř Ś ś Ŝ ŝ Ş ş
    "SsTtTtTtUuUuUuUu"   // U+0160 Š š Ţ ţ Ť ť Ŧ ŧ Ũ ũ Ū ū Ŭ ŭ Ů ů
    "UuUuWwYyYZzZzZzs";  // U+0170 Ű ű Ų ų Ŵ ŵ Ŷ ŷ Ÿ Ź ź Ż ż Ž ž ſ
static_assert(kPlainLatin.size() == 0x180 - 0xC0);

}  // namespace

std::string_view Cp866StandIn(char32_t code_point) {
  if (code_point >= 0xC0 && code_point < 0x180) {
    const std::string_view letter = kPlainLatin.substr(code_point - 0xC0, 1);
    if (letter != ".") return letter;
  }
  for (const StandIn& row : kStandIns) {
    if (row.code_point == code_point) return row.text;
  }
  return {};
}

char32_t StraightQuote(char32_t code_point) {
  const std::string_view stand_in = Cp866StandIn(code_point);
  return stand_in == "'" || stand_in == "\"" ? static_cast<char32_t>(stand_in[0]) : code_point;
}

std::optional<std::string> Utf8ToCp866(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = DecodeUtf8(utf8.substr(i));
    if (step.status != Utf8Step::Status::kOk) return std::nullopt;
    auto b = UnicodeToCp866(step.code_point);
    if (!b) return std::nullopt;
    out.push_back(static_cast<char>(*b));
    i += step.length;
  }
  return out;
}

std::string Utf8ToCp866Marked(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const Utf8Step step = DecodeUtf8(utf8.substr(i));
    const auto b =
        step.status == Utf8Step::Status::kOk ? UnicodeToCp866(step.code_point) : std::nullopt;
    out.push_back(b ? static_cast<char>(*b) : '?');
    i += step.status == Utf8Step::Status::kIncomplete ? utf8.size() - i
                                                      : std::max<std::size_t>(step.length, 1);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string Cp866ToUtf8(std::string_view cp866) {
  std::string out;
  out.reserve(cp866.size() * 2);
  for (unsigned char b : cp866) AppendUtf8(out, Cp866ToUnicode(b));
  return out;
}

std::string FoldCp866(std::string_view cp866) {
  std::string folded(cp866);
  for (char& ch : folded) {
    const auto b = static_cast<std::uint8_t>(ch);
    std::uint8_t f = b;
    if (b >= 'A' && b <= 'Z') {
      f = static_cast<std::uint8_t>(b + 0x20);
    } else if (b >= 0x80 && b <= 0x8F) {  // А-П
      f = static_cast<std::uint8_t>(b + 0x20);
    } else if (b >= 0x90 && b <= 0x9F) {  // Р-Я
      f = static_cast<std::uint8_t>(b + 0x50);
    } else if (b == 0xF0 || b == 0xF1) {               // Ё ё
      f = 0xA5;                                        // е
    } else if (b == 0xF2 || b == 0xF4 || b == 0xF6) {  // Є Ї Ў
      f = static_cast<std::uint8_t>(b + 1);
    }
    ch = static_cast<char>(f);
  }
  return folded;
}

bool Cp866Contains(std::string_view text, std::string_view what) {
  return FoldCp866(text).find(FoldCp866(what)) != std::string::npos;
}

std::string Cp(std::string_view utf8) {
  auto converted = Utf8ToCp866(utf8);
  if (!converted) {
    std::fprintf(stderr, "text outside code page 866: %.*s\n", static_cast<int>(utf8.size()),
                 utf8.data());
    std::abort();
  }
  return *converted;
}

}  // namespace veska
