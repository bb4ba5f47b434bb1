#include "platform/cp866.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace veska {
namespace {

TEST(Cp866, EveryByteRoundTripsThroughUnicode) {
  for (int b = 1; b < 256; ++b) {
    char32_t cp = Cp866ToUnicode(static_cast<std::uint8_t>(b));
    if (b < 0x20 || b == 0x7F) continue;  // control bytes map back to themselves
    auto back = UnicodeToCp866(cp);
    ASSERT_TRUE(back.has_value()) << b;
    EXPECT_EQ(*back, b);
  }
}

TEST(Cp866, GlyphsOfTheScreens) {
  struct Case {
    std::uint8_t byte;
    char32_t glyph;
  } cases[] = {{0x00, U' '}, {0x0F, U'☼'}, {0x10, U'►'}, {0x11, U'◄'}, {0x18, U'↑'}, {0x19, U'↓'},
               {0x7F, U'⌂'}, {0x80, U'А'}, {0xAF, U'п'}, {0xB0, U'░'}, {0xC4, U'─'}, {0xCD, U'═'},
               {0xDB, U'█'}, {0xE0, U'р'}, {0xF0, U'Ё'}, {0xF1, U'ё'}};
  for (const Case& c : cases) EXPECT_EQ(Cp866ToUnicode(c.byte), c.glyph) << int(c.byte);
}

TEST(Cp866, Utf8Conversions) {
  EXPECT_EQ(Utf8ToCp866("Привет, world"), std::string("\x8f\xe0\xa8\xa2\xa5\xe2, world"));
  EXPECT_EQ(Cp866ToUtf8("\x8f\xe0\xa8\xa2\xa5\xe2"), "Привет");
  EXPECT_FALSE(Utf8ToCp866("caf\xc3\xa9").has_value());  // é is not in code page 866
  EXPECT_FALSE(Utf8ToCp866("\xd0").has_value());         // truncated sequence
  // Malformed UTF-8 is refused even where its bits spell a character of the code page.
  for (std::string_view bad : {"\xc1\x81",          // 'A' in two bytes
                               "\xe0\x90\x90",      // 'А' (U+0410) in three
                               "\xf0\x80\x81\x81",  // 'A' in four
                               "\xc0\x80",          // U+0000 in two
                               "\xed\xa0\x80",      // a surrogate
                               "\xf4\x90\x80\x80",  // above U+10FFFF
                               "\x80", "\xff", "\xd0\x41"}) {
    EXPECT_FALSE(Utf8ToCp866(bad).has_value()) << testing::PrintToString(std::string(bad));
  }
  EXPECT_EQ(Utf8ToCp866("\xd0\x90\xe2\x95\x90"), std::string("\x80\xcd"));  // shortest forms
  EXPECT_EQ(Cp("◄ VESKA ►"), std::string("\x11 VESKA \x10"));
}

// The stand-ins that typing and import share: printable ASCII, and only for characters
// the code page lacks, except the no-break space, which it has but which reads as a
// space. A few rows of each kind.
TEST(Cp866, StandInsForWhatTheCodePageLacks) {
  for (char32_t cp = 0x80; cp < 0x3000; ++cp) {
    const std::string_view stand_in = Cp866StandIn(cp);
    if (stand_in.empty()) continue;
    EXPECT_TRUE(cp == 0xA0 || !UnicodeToCp866(cp).has_value())
        << std::hex << static_cast<unsigned>(cp);
    for (char c : stand_in)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << std::hex << static_cast<unsigned>(cp);
  }
  const std::pair<char32_t, std::string_view> rows[] = {
      {U'’', "'"},   {U'«', "\""}, {U'—', "-"}, {U'−', "-"}, {U'…', "..."}, {0xA0, " "},
      {0x202F, " "}, {U'é', "e"},  {U'Å', "A"}, {U'ÿ', "y"}, {U'Ł', "L"},   {U'ž', "z"},
      {U'ß', "ss"},  {U'Œ', "OE"}, {U'×', ""},  {U'€', ""},  {U'Ж', ""},    {U'a', ""},
  };
  for (const auto& [cp, stand_in] : rows)
    EXPECT_EQ(Cp866StandIn(cp), stand_in) << std::hex << static_cast<unsigned>(cp);
  EXPECT_EQ(StraightQuote(U'“'), U'"');
  EXPECT_EQ(StraightQuote(U'—'), U'—');  // only the quotes
}

// The step that both the text conversions and the key decoder use: how many bytes a bad
// start costs decides where the next character is looked for, and an incomplete one must
// take nothing, since its bytes may still be arriving.
TEST(Cp866, Utf8StepTellsIncompleteFromBadAndHowMuchToDrop) {
  using Status = Utf8Step::Status;
  struct Case {
    std::string_view bytes;
    Status status;
    char32_t code_point;
    std::size_t length;
  } cases[] = {
      {"A\xd0", Status::kOk, U'A', 1},
      {"\xd0\x90"
       "x",
       Status::kOk, U'А', 2},
      {"\xf0\x9f\x98\x80", Status::kOk, U'\U0001F600', 4},
      {"", Status::kIncomplete, 0, 0},
      {"\xe2\x95", Status::kIncomplete, 0, 0},
      {"\xe0\x80", Status::kIncomplete, 0, 0},  // overlong is told only when complete
      {"\x80"
       "A",
       Status::kBad, 0, 1},
      {"\xf8\x80", Status::kBad, 0, 1},
      {"\xe2\x95"
       "A",
       Status::kBad, 0, 2},  // 'A' starts the next character
      {"\xc1\x81", Status::kBad, 0, 2},
      {"\xed\xa0\x80", Status::kBad, 0, 3},
      {"\xf4\x90\x80\x80", Status::kBad, 0, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    const Utf8Step step = DecodeUtf8(c.bytes);
    EXPECT_EQ(step.status, c.status);
    EXPECT_EQ(step.length, c.length);
    if (c.status == Status::kOk) {
      EXPECT_EQ(step.code_point, c.code_point);
    }
  }
}

}  // namespace
}  // namespace veska
