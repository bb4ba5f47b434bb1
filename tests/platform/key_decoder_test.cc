#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace veska {
namespace {

using namespace std::string_view_literals;
using Codes = std::vector<key::Code>;

struct Row {
  const char* terminal;
  std::string_view bytes;
  Codes expected;
  bool linux_console = false;
};

// Feeds all bytes, then lets the Esc timeout pass, and collects the keys.
Codes Decode(KeyDecoder& decoder, std::string_view bytes, bool byte_by_byte) {
  if (byte_by_byte) {
    for (char c : bytes) decoder.Feed(std::string_view(&c, 1));
  } else {
    decoder.Feed(bytes);
  }
  decoder.EscTimeout();
  Codes out;
  while (decoder.HasKey()) out.push_back(decoder.TakeKey());
  return out;
}

std::string Printable(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    if (c == 0x1b) {
      out += "ESC";
    } else if (c < 0x20 || c >= 0x7f) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

const Row kRows[] = {
    // Plain bytes and the control characters.
    {"ascii", "a", {'a'}},
    {"ascii", "ab\x1b[1;5Hcd", {'a', 'b', key::kCtrlHome, 'c', 'd'}},
    {"ascii", "\r", {key::kEnter}},
    {"ascii", "\t", {key::kTab}},
    {"ascii", "\x7f", {key::kBackspace}},
    {"ascii", "\x08", {key::kCtrlBackspace}},
    {"ascii", "\x01\x11\x1a", {key::Ctrl('A'), key::kCtrlQ, key::Ctrl('Z')}},
    {"ascii", "\x1c", {key::kCtrlBackslash}},
    {"ascii", "\0"sv, {key::kCtrlSpace}},
    {"ascii", "\x1e\x1f", {}},
    // The Esc key alone, Alt with a character, Esc before a control key.
    {"esc", "\x1b", {key::kEsc}},
    {"esc", "\x1b\x1b", {key::kEsc, key::kEsc}},
    {"esc", "\x1b\r", {key::kEsc, key::kEnter}},
    {"esc", "\x1bO", {key::Alt('O')}},
    {"esc",
     "\x1bx\x1bX\x1b"
     "7",
     {key::Alt('X'), key::Alt('X'), key::Alt('7')}},
    {"esc", "\x1b\xd1\x84", {key::Alt('A')}},  // Alt-ф
    {"esc", "\x1b!", {}},
    // Fallback chords.
    {"fallback", "\n", {key::kCtrlEnter}},
    {"fallback", "\x1d", {key::kCtrlEsc}},
    {"fallback",
     "\x1b+\x1b=\x1b-\x1b*",
     {key::kPadPlus, key::kPadPlus, key::kPadMinus, key::kPadAsterisk}},
    {"fallback", "\x1b[5;3~\x1b[6;3~", {key::kCtrlPgUp, key::kCtrlPgDn}},
    {"fallback",
     "\x1b[1;3H\x1b[1;3F\x1b[1;3D\x1b[1;3C",
     {key::kCtrlHome, key::kCtrlEnd, key::kCtrlLeft, key::kCtrlRight}},
    // xterm.
    {"xterm", "\x1b[A\x1b[B\x1b[C\x1b[D", {key::kUp, key::kDown, key::kRight, key::kLeft}},
    {"xterm", "\x1bOA\x1bOD", {key::kUp, key::kLeft}},
    {"xterm", "\x1b[H\x1b[F\x1bOH\x1bOF", {key::kHome, key::kEnd, key::kHome, key::kEnd}},
    {"xterm", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", {key::kIns, key::kDel, key::kPgUp, key::kPgDn}},
    {"xterm", "\x1b[1;5H\x1b[1;5F", {key::kCtrlHome, key::kCtrlEnd}},
    {"xterm", "\x1b[5;5~\x1b[6;5~", {key::kCtrlPgUp, key::kCtrlPgDn}},
    {"xterm", "\x1b[1;5D\x1b[1;5C", {key::kCtrlLeft, key::kCtrlRight}},
    {"xterm", "\x1bOP\x1bOQ\x1bOR\x1bOS", {key::F(1), key::F(2), key::F(3), key::kF4}},
    {"xterm",
     "\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~",
     {key::kF5, key::F(6), key::F(10), key::F(11), key::F(12)}},
    {"xterm", "\x1b[1;2P\x1b[1;5Q\x1b[1;3S", {key::kShiftF1, key::CtrlF(2), key::AltF(4)}},
    {"xterm", "\x1b[15;5~\x1b[24;2~\x1b[19;3~", {key::CtrlF(5), key::ShiftF(12), key::AltF(8)}},
    {"xterm", "\x1b[Z", {key::kShiftTab}},
    {"xterm", "\x1bOZ", {}},                                 // back-tab only after CSI
    {"xterm", "\x1b[1;2A\x1b[1;6C\x1b[15;7~\x1b[2;5~", {}},  // no codes for these
    {"xterm", "\x1b[200~", {}},
    // The keypad in application mode.
    {"keypad",
     "\x1bOk\x1bOm\x1bOj\x1bOM",
     {key::kPadPlus, key::kPadMinus, key::kPadAsterisk, key::kEnter}},
    {"keypad",
     "\x1bO2k\x1bO2m\x1bO2M",
     {key::kShiftPadPlus, key::kShiftPadMinus, key::kShiftEnter}},
    {"keypad", "\x1bOp\x1bOy\x1bOn\x1bOo", {'0', '9', '.', '/'}},
    // VT220 and rxvt.
    {"vt220", "\x1b[11~\x1b[14~\x1b[1~\x1b[4~", {key::F(1), key::kF4, key::kHome, key::kEnd}},
    {"rxvt",
     "\x1b[7~\x1b[8~\x1b[7^\x1b[8^",
     {key::kHome, key::kEnd, key::kCtrlHome, key::kCtrlEnd}},
    {"rxvt",
     "\x1b[5^\x1b[6^\x1bOd\x1bOc",
     {key::kCtrlPgUp, key::kCtrlPgDn, key::kCtrlLeft, key::kCtrlRight}},
    {"rxvt",
     "\x1b[11^\x1b[23$\x1b[25~\x1b[34~",
     {key::CtrlF(1), key::ShiftF(11), key::ShiftF(3), key::ShiftF(10)}},
    {"rxvt", "\x1b\x1b[5~\x1b\x1b[D", {key::kCtrlPgUp, key::kCtrlLeft}},  // Alt fallback
    {"rxvt", "\x1b[a\x1b\x1b[A\x1b[2@", {}},
    // The Linux console.
    {"linux", "\x1b[[A\x1b[[D\x1b[[E\x1b[17~", {key::F(1), key::kF4, key::kF5, key::F(6)}},
    {"linux",
     "\x1bOl\x1bOS\x1bOR\x1bOM",
     {key::kPadPlus, key::kPadMinus, key::kPadAsterisk, key::kEnter},
     true},
    // The kitty keyboard protocol.
    {"kitty", "\x1b[27u\x1b[27;2u\x1b[27;5u", {key::kEsc, key::kShiftEsc, key::kCtrlEsc}},
    {"kitty", "\x1b[13;2u\x1b[13;5u", {key::kShiftEnter, key::kCtrlEnter}},
    {"kitty",
     "\x1b[127;2u\x1b[127;5u\x1b[9;2u",
     {key::kShiftBackspace, key::kCtrlBackspace, key::kShiftTab}},
    {"kitty", "\x1b[32;2u\x1b[32;5u", {key::kShiftSpace, key::kCtrlSpace}},
    {"kitty", "\x1b[97;5u\x1b[106;5u\x1b[104;5u", {key::Ctrl('A'), key::Ctrl('J'), key::Ctrl('H')}},
    {"kitty", "\x1b[97;3u\x1b[97:65;4u\x1b[49;3u", {key::Alt('A'), key::Alt('A'), key::Alt('1')}},
    {"kitty", "\x1b[1092::97;5u\x1b[1092::97;3u", {key::Ctrl('A'), key::Alt('A')}},  // ф
    {"kitty", "\x1b[61:43;4u\x1b[45;3u", {key::kPadPlus, key::kPadMinus}},
    {"kitty", "\x1b[93;5u", {key::kCtrlEsc}},
    {"kitty",
     "\x1b[57413u\x1b[57412u\x1b[57411u\x1b[57414u",
     {key::kPadPlus, key::kPadMinus, key::kPadAsterisk, key::kEnter}},
    {"kitty",
     "\x1b[57413;2u\x1b[57412;2u\x1b[57414;2u",
     {key::kShiftPadPlus, key::kShiftPadMinus, key::kShiftEnter}},
    {"kitty", "\x1b[57399;129u\x1b[57417u\x1b[57421;5u", {'0', key::kLeft, key::kCtrlPgUp}},
    {"kitty", "\x1b[1;5P\x1b[13~\x1b[13;2~", {key::CtrlF(1), key::F(3), key::ShiftF(3)}},
    {"kitty", "\x1b[97;9u\x1b[97;5:3u\x1b[57441;2u\x1b[97;7u", {}},
    {"kitty", "\x1b[97;65u", {'a'}},  // Caps Lock alone is no modifier
    // kitty 0.26 asked to report every key as an escape code with its text (flags 29),
    // as captured: a, b, Shift alone, Shift-a, Left, keypad * + - Enter, Enter, Tab,
    // Backspace, Esc, Ctrl-a, Alt-x, Shift-Tab, Ctrl-Enter, F4, Space, Shift-Space.
    {"kitty all keys",
     "\x1b[97;;97u\x1b[98;;98u\x1b[57441u\x1b[97:65;2;65u\x1b[D"
     "\x1b[57411;;42u\x1b[57413;;43u\x1b[57412;;45u\x1b[57414u",
     {'a', 'b', 'A', key::kLeft, key::kPadAsterisk, key::kPadPlus, key::kPadMinus, key::kEnter}},
    {"kitty all keys",
     "\x1b[13u\x1b[9u\x1b[127u\x1b[27u\x1b[97;5u\x1b[120;3u\x1b[9;2u\x1b[13;5u\x1b[S",
     {key::kEnter, key::kTab, key::kBackspace, key::kEsc, key::Ctrl('A'), key::Alt('X'),
      key::kShiftTab, key::kCtrlEnter, key::kF4}},
    {"kitty all keys", "\x1b[32;;32u\x1b[32;2;32u", {' ', key::kShiftSpace}},
    // Num Lock pressed, then keypad 1, Home and Ctrl-PgDn with Num Lock on.
    {"kitty all keys",
     "\x1b[57360u\x1b[57400;129;49u\x1b[1;129H\x1b[6;133~",
     {'1', key::kHome, key::kCtrlPgDn}},
    // ф and Ж typed, Shift-1, Ctrl-ф, Alt (pressed alone, then with ф), Shift-keypad +.
    {"kitty all keys",
     "\x1b[1092;u\x1b[1046;u\x1b[49:33;2;33u\x1b[1092;5u\x1b[57443;3u\x1b[1092;3u"
     "\x1b[57413;2;43u",
     {0xE4, 0x86, '!', key::Ctrl('A'), key::Alt('A'), key::kShiftPadPlus}},
    // The text decides where the key alone would not: Caps Lock, the Russian layout
    // (ф on the A key), a key that types two characters.
    {"kitty all keys",
     "\x1b[97;65;65u\x1b[1092::97;;1092u\x1b[1092:1060:97;2;1060u\x1b[97;;97:98u",
     {'A', 0xE4, 0x94, 'a', 'b'}},
    // xterm modifyOtherKeys (and tmux extended keys in that format).
    {"modifyOtherKeys", "\x1b[27;5;13~\x1b[27;2;13~", {key::kCtrlEnter, key::kShiftEnter}},
    {"modifyOtherKeys", "\x1b[27;5;27~\x1b[27;2;27~", {key::kCtrlEsc, key::kShiftEsc}},
    {"modifyOtherKeys",
     "\x1b[27;5;8~\x1b[27;5;127~\x1b[27;2;9~",
     {key::kCtrlBackspace, key::kCtrlBackspace, key::kShiftTab}},
    {"modifyOtherKeys",
     "\x1b[27;5;97~\x1b[27;3;97~\x1b[27;5;105~",
     {key::Ctrl('A'), key::Alt('A'), key::Ctrl('I')}},
    {"modifyOtherKeys", "\x1b[27;5;1092~\x1b[27;2;65~", {key::Ctrl('A'), 'A'}},
    // tmux with extended-keys: csi-u or xterm format, keys as xterm sends them.
    {"tmux", "\x1b[13;5u\x1b[27;5;13~", {key::kCtrlEnter, key::kCtrlEnter}},
    {"tmux", "\x1b[1;5C\x1b[6;5~\x1bOk", {key::kCtrlRight, key::kCtrlPgDn, key::kPadPlus}},
    // Typed UTF-8 becomes code page 866.
    {"utf8", "\xd0\x9f\xd1\x80", {0x8F, 0xE0}},                    // Пр
    {"utf8", "\xd1\x91\xd0\x81\xe2\x84\x96", {0xF1, 0xF0, 0xFC}},  // ёЁ№
};

TEST(KeyDecoder, SequencesOfEveryTerminalWholeAndSplit) {
  for (const Row& row : kRows) {
    for (bool split : {false, true}) {
      KeyDecoder decoder(KeyDecoder::Options{row.linux_console});
      EXPECT_EQ(Decode(decoder, row.bytes, split), row.expected)
          << row.terminal << ": " << Printable(row.bytes) << (split ? " (byte by byte)" : "");
      EXPECT_FALSE(decoder.TakeBreak()) << Printable(row.bytes);
      EXPECT_EQ(decoder.TakeBeeps(), 0) << Printable(row.bytes);
    }
  }
}

TEST(KeyDecoder, EscWaitsForTheTimeoutOnlyWhenAlone) {
  KeyDecoder decoder;
  decoder.Feed("\x1b");
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_TRUE(decoder.HasPending());
  decoder.Feed("[");
  EXPECT_TRUE(decoder.HasPending());
  decoder.Feed("A");
  EXPECT_EQ(decoder.TakeKey(), key::kUp);
  EXPECT_FALSE(decoder.HasPending());

  decoder.Feed("\x1b");
  decoder.EscTimeout();
  decoder.Feed("[");  // after the timeout a '[' is just a character
  EXPECT_EQ(decoder.TakeKey(), key::kEsc);
  EXPECT_EQ(decoder.TakeKey(), '[');

  decoder.Feed("\x1b[1;5");  // truncated sequence: dropped by the timeout
  decoder.EscTimeout();
  EXPECT_FALSE(decoder.HasKey());
  EXPECT_FALSE(decoder.HasPending());
}

TEST(KeyDecoder, CtrlCIsABreakInEveryEncoding) {
  for (std::string_view bytes :
       {"\x03"sv, "\x1b[99;5u"sv, "\x1b[1089::99;5u"sv, "\x1b[27;5;99~"sv, "\x1b[27;5;1089~"sv}) {
    KeyDecoder decoder;
    decoder.Feed(bytes);
    EXPECT_FALSE(decoder.HasKey()) << Printable(bytes);
    EXPECT_TRUE(decoder.TakeBreak()) << Printable(bytes);
    EXPECT_FALSE(decoder.TakeBreak()) << Printable(bytes);
  }
}

TEST(KeyDecoder, CharactersOutsideTheCodePageBeepInsteadOfArriving) {
  struct Case {
    std::string_view bytes;
    Codes keys;
    int beeps;
  } cases[] = {
      {"\xe2\x82\xac", {}, 1},  // €
      {"\xe2\x96\xba", {}, 1},  // ► is a glyph of 0x10, not a typed character
      {"\xff"
       "a",
       {'a'},
       1},  // not UTF-8
      {"\xd0"
       "a",
       {'a'},
       1},                          // a lead byte without its continuation
      {"\xd0", {}, 1},              // cut off, resolved by the timeout
      {"\xf0\x9f\x98\x80", {}, 1},  // an emoji
      // Characters in more bytes than they need are bad UTF-8, also after an Esc.
      {"\xc1\x81"
       "b",
       {'b'},
       1},                          // 'A' in two bytes
      {"\xe0\x90\x90", {}, 1},      // 'А' (U+0410) in three
      {"\xf0\x80\x81\x81", {}, 1},  // 'A' in four
      {"\x1b\xc1\x81", {}, 1},      // Alt with 'A' in two bytes
      {"\x1b[8364;;8364u", {}, 1},  // € reported by kitty with its text
  };
  for (const Case& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes, false), c.keys) << Printable(c.bytes);
    EXPECT_EQ(decoder.TakeBeeps(), c.beeps) << Printable(c.bytes);
  }
}

// Code page 866 has only the straight quotes, no dashes, no ellipsis and no accented
// Latin letters; what a keyboard layout or pasted text gives of those is typed as what
// stands for it (the table import uses too), so "don’t" reaches a field as "don't". A
// no-break space is a space. Other characters the code page lacks beep.
TEST(KeyDecoder, TypographicCharactersArriveAsTheirStandIns) {
  const struct {
    std::string_view bytes;
    Codes keys;
    int beeps;
  } cases[] = {
      {"don\u2019t", {'d', 'o', 'n', '\'', 't'}, 0},
      {"\u2018\u201a\u201b\u2032", {'\'', '\'', '\'', '\''}, 0},
      {"\u201c\u201d\u201e\u201f\u2033\u00ab\u00bb", Codes(7, '"'), 0},
      {"\x1b[8217;;8217u", {'\''}, 0},  // ’ reported by kitty with its text
      {"a\u2014b\u2013c\u2212", {'a', '-', 'b', '-', 'c', '-'}, 0},
      {"\u2026!", {'.', '.', '.', '!'}, 0},
      {"\x1b[8230;;8230u", {'.', '.', '.'}, 0},
      {"a\u00a0b", {'a', ' ', 'b'}, 0},
      {"caf\u00e9 \u00c7a \u0142\u00f3d\u017a \u00e6",
       Codes{'c', 'a', 'f', 'e', ' ', 'C', 'a', ' ', 'l', 'o', 'd', 'z', ' ', 'a', 'e'}, 0},
      {"\u20ac\u00d7", {}, 2},  // the euro and the multiplication sign have none
  };
  for (const auto& c : cases) {
    KeyDecoder decoder;
    EXPECT_EQ(Decode(decoder, c.bytes, false), c.keys) << Printable(c.bytes);
    EXPECT_EQ(decoder.TakeBeeps(), c.beeps) << Printable(c.bytes);
  }
}

TEST(KeyDecoder, TerminalAnswersAreReportedNotTyped) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[?62;22c");
  EXPECT_FALSE(decoder.TakeKittyFlags().has_value());
  EXPECT_TRUE(decoder.TakeDeviceAttributes());
  decoder.Feed("x\x1b[?15u\x1b[?1;2c");
  EXPECT_EQ(decoder.TakeKittyFlags(), 15);
  EXPECT_TRUE(decoder.TakeDeviceAttributes());
  EXPECT_EQ(decoder.TakeKey(), 'x');
  EXPECT_FALSE(decoder.HasKey());
}

TEST(KeyDecoder, PeekDoesNotTake) {
  KeyDecoder decoder;
  decoder.Feed("\x1b[A");
  EXPECT_EQ(decoder.PeekKey(), key::kUp);
  EXPECT_EQ(decoder.TakeKey(), key::kUp);
  EXPECT_EQ(decoder.PeekKey(), key::kNone);
  EXPECT_EQ(decoder.TakeKey(), key::kNone);
}

// However the bytes are split into reads, the keys are the same: random input drawn from
// the bytes that make up sequences, fed whole and in random pieces.
TEST(KeyDecoder, SplittingNeverChangesTheKeys) {
  const std::string alphabet =
      "\x1b\x1b\x1b[[O;;:~u123456789$^@ABCDHPZakmjq\r\x7f\xd0\xd1\x84\x9f\xe2";
  std::mt19937 random(12345);
  for (int round = 0; round < 2000; ++round) {
    std::string input;
    int length = 1 + static_cast<int>(random() % 40);
    for (int i = 0; i < length; ++i) input += alphabet[random() % alphabet.size()];
    if (round % 7 == 0) input += std::string(80, '1');  // a runaway parameter list

    KeyDecoder whole;
    whole.Feed(input);
    KeyDecoder pieces;
    for (std::size_t at = 0; at < input.size();) {
      std::size_t n = 1 + random() % 5;
      pieces.Feed(std::string_view(input).substr(at, n));
      at += n;
    }
    Codes a, b;
    while (whole.HasKey()) a.push_back(whole.TakeKey());
    while (pieces.HasKey()) b.push_back(pieces.TakeKey());
    ASSERT_EQ(a, b) << Printable(input);
    ASSERT_EQ(whole.TakeBeeps(), pieces.TakeBeeps()) << Printable(input);
    ASSERT_EQ(whole.TakeBreak(), pieces.TakeBreak()) << Printable(input);
  }
}

}  // namespace
}  // namespace veska
