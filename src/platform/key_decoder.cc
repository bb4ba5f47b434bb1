#include "platform/key_decoder.h"

#include <array>
#include <cstdlib>

#include "platform/cp866.h"

namespace veska {
namespace {

constexpr std::uint8_t kEscByte = 0x1B;
// A CSI sequence longer than this is garbage; it is dropped instead of waited for.
constexpr std::size_t kMaxSequence = 64;

// Modifier bits as the decoder uses them; anything beyond Shift, Alt and Ctrl (Super,
// Hyper, Meta) makes a combination the code table lacks.
constexpr int kShift = 1;
constexpr int kAlt = 2;
constexpr int kCtrl = 4;
constexpr int kOther = 8;

// The modifier parameter of xterm and kitty: 1 + a bit mask (Shift 1, Alt 2, Ctrl 4,
// then Super/Meta 8, Hyper 16, Meta 32, Caps Lock 64, Num Lock 128). The lock bits say
// nothing about the chord and are ignored.
int ModsFromParam(int param) {
  if (param <= 1) return 0;
  int bits = param - 1;
  int mods = bits & (kShift | kAlt | kCtrl);
  if (bits & ~(kShift | kAlt | kCtrl | 64 | 128)) mods |= kOther;
  return mods;
}

// Keys with a fixed code and Shift / Ctrl / Alt variants (0: no code, dropped).
enum Named {
  kNEsc,
  kNEnter,
  kNBackspace,
  kNTab,
  kNSpace,
  kNUp,
  kNDown,
  kNLeft,
  kNRight,
  kNHome,
  kNEnd,
  kNPgUp,
  kNPgDn,
  kNIns,
  kNDel,
  kNPadPlus,
  kNPadMinus,
  kNPadStar,
  kNamedCount
};

struct Variants {
  key::Code plain, shift, ctrl, alt;
};

// Alt with the six paging keys stands in for Ctrl where the terminal cannot send Ctrl.
constexpr std::array<Variants, kNamedCount> kNamedKeys = {{
    {key::kEsc, key::kShiftEsc, key::kCtrlEsc, 0},
    {key::kEnter, key::kShiftEnter, key::kCtrlEnter, 0},
    {key::kBackspace, key::kShiftBackspace, key::kCtrlBackspace, 0},
    {key::kTab, key::kShiftTab, 0, 0},
    {' ', key::kShiftSpace, key::kCtrlSpace, 0},
    {key::kUp, 0, 0, 0},
    {key::kDown, 0, 0, 0},
    {key::kLeft, 0, key::kCtrlLeft, key::kCtrlLeft},
    {key::kRight, 0, key::kCtrlRight, key::kCtrlRight},
    {key::kHome, 0, key::kCtrlHome, key::kCtrlHome},
    {key::kEnd, 0, key::kCtrlEnd, key::kCtrlEnd},
    {key::kPgUp, 0, key::kCtrlPgUp, key::kCtrlPgUp},
    {key::kPgDn, 0, key::kCtrlPgDn, key::kCtrlPgDn},
    {key::kIns, 0, 0, 0},
    {key::kDel, 0, 0, 0},
    {key::kPadPlus, key::kShiftPadPlus, 0, 0},
    {key::kPadMinus, key::kShiftPadMinus, 0, 0},
    {key::kPadAsterisk, 0, 0, 0},
}};

// The Latin key at the place of each Russian letter а..я on the standard ЙЦУКЕН layout,
// so that Ctrl and Alt chords typed with the Russian layout active find their codes.
constexpr std::string_view kRussianToLatin = "F,DULT;PBQRKVYJGHCNEA[WXIO]SM'.Z";

// The upper-case Latin character of the key that produced `cp`, or 0.
char LatinKey(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return static_cast<char>(cp - 'a' + 'A');
  if (cp >= 0x21 && cp <= 0x7E) return static_cast<char>(cp);
  if (cp >= U'а' && cp <= U'я') return kRussianToLatin[cp - U'а'];
  if (cp >= U'А' && cp <= U'Я') return kRussianToLatin[cp - U'А'];
  if (cp == U'ё' || cp == U'Ё') return '`';
  return 0;
}

bool IsLetter(char c) { return c >= 'A' && c <= 'Z'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

char32_t ShiftedLetter(char32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 0x20;
  if (cp >= U'а' && cp <= U'я') return cp - 0x20;
  if (cp == U'ё') return U'Ё';
  return cp;
}

// Parameters of a CSI sequence: ';' separates parameters, ':' their sub-parameters.
class CsiParams {
 public:
  explicit CsiParams(std::string_view text) {
    int p = 0, s = 0;
    for (char c : text) {
      if (c == ';') {
        if (++p >= kMax) break;
        s = 0;
      } else if (c == ':') {
        if (++s >= kMax) s = kMax - 1;
      } else if (c >= '0' && c <= '9') {
        int& v = values_[p][s];
        if (v < 0) v = 0;
        if (v < 1000000) v = v * 10 + (c - '0');
      }
      if (p + 1 > count_) count_ = p + 1;
    }
  }
  int Get(int p, int s, int fallback) const {
    if (p >= kMax || s >= kMax) return fallback;
    return values_[p][s] < 0 ? fallback : values_[p][s];
  }
  int count() const { return count_; }

 private:
  static constexpr int kMax = 4;
  std::array<std::array<int, kMax>, kMax> values_ = {
      {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}};
  int count_ = 0;
};

// The text field of a kitty key report, its third parameter: the code points the key
// typed, separated by ':' ("97:65;2;65" is Shift-a typing "A"). Empty when absent.
std::u32string KittyText(std::string_view params) {
  std::size_t at = params.find(';');
  if (at != std::string_view::npos) at = params.find(';', at + 1);
  if (at == std::string_view::npos) return {};
  std::string_view field = params.substr(at + 1);
  field = field.substr(0, field.find(';'));
  std::u32string text;
  char32_t value = 0;
  bool digits = false;
  for (char c : field) {
    if (c >= '0' && c <= '9') {
      if (value < 0x110000) value = value * 10 + static_cast<char32_t>(c - '0');
      digits = true;
    } else if (c == ':') {
      if (digits) text.push_back(value);
      value = 0;
      digits = false;
    }
  }
  if (digits) text.push_back(value);
  return text;
}

}  // namespace

void KeyDecoder::Feed(std::string_view bytes) {
  pending_.append(bytes);
  std::size_t offset = 0;
  while (offset < pending_.size()) {
    std::size_t used = 0;
    std::string_view rest = std::string_view(pending_).substr(offset);
    if (ParseOne(rest, &used) == Step::kNeedMore) break;
    offset += used;
  }
  pending_.erase(0, offset);
}

void KeyDecoder::EscTimeout() {
  if (pending_ == "\x1b") {
    Emit(key::kEsc);
  } else if (pending_ == "\x1b\x1b") {
    Emit(key::kEsc);
    Emit(key::kEsc);
  } else if (pending_ == "\x1bO") {
    Emit(key::Alt('O'));
  } else if (!pending_.empty() && static_cast<std::uint8_t>(pending_[0]) != kEscByte) {
    ++beeps_;  // a character cut off in the middle of its UTF-8 bytes
  }
  pending_.clear();
}

key::Code KeyDecoder::TakeKey() {
  if (keys_.empty()) return key::kNone;
  key::Code code = keys_.front();
  keys_.pop_front();
  return code;
}

bool KeyDecoder::TakeBreak() {
  if (breaks_ == 0) return false;
  breaks_ = 0;
  return true;
}

int KeyDecoder::TakeBeeps() {
  int beeps = beeps_;
  beeps_ = 0;
  return beeps;
}

std::optional<int> KeyDecoder::TakeKittyFlags() {
  std::optional<int> flags = kitty_flags_;
  kitty_flags_.reset();
  return flags;
}

bool KeyDecoder::TakeDeviceAttributes() {
  bool seen = device_attributes_;
  device_attributes_ = false;
  return seen;
}

// `in` is not empty. Sets *used to the bytes consumed (at least 1) unless it needs more.
KeyDecoder::Step KeyDecoder::ParseOne(std::string_view in, std::size_t* used) {
  auto byte = static_cast<std::uint8_t>(in[0]);
  if (byte == kEscByte) return ParseEsc(in, used);
  if (byte < 0x20 || byte == 0x7F) {
    ControlByte(byte);
    *used = 1;
    return Step::kDone;
  }
  if (byte < 0x80) {
    Emit(byte);
    *used = 1;
    return Step::kDone;
  }
  return ParseUtf8(in, 0, false, used);
}

void KeyDecoder::ControlByte(std::uint8_t byte) {
  switch (byte) {
    case 0x00:
      Emit(key::kCtrlSpace);
      return;
    case 0x03:
      ++breaks_;
      return;
    case 0x08:
      Emit(key::kCtrlBackspace);
      return;
    case 0x09:
      Emit(key::kTab);
      return;
    case 0x0A:
      Emit(key::kCtrlEnter);
      return;  // fallback: Ctrl-J
    case 0x0D:
      Emit(key::kEnter);
      return;
    case 0x1C:
      Emit(key::kCtrlBackslash);
      return;
    case 0x1D:
      Emit(key::kCtrlEsc);
      return;  // fallback: Ctrl-]
    case 0x7F:
      Emit(key::kBackspace);
      return;
    default:
      if (byte >= 0x01 && byte <= 0x1A) Emit(key::Ctrl(static_cast<char>('A' + byte - 1)));
      return;
  }
}

// `ESC` has just been read (in[0]).
KeyDecoder::Step KeyDecoder::ParseEsc(std::string_view in, std::size_t* used) {
  if (in.size() < 2) return Step::kNeedMore;
  auto next = static_cast<std::uint8_t>(in[1]);
  if (next == '[') return ParseCsi(in, 2, 0, used);
  if (next == 'O') return ParseSs3(in, 2, 0, used);
  if (next == kEscByte) {
    // ESC ESC [ ... is rxvt's and the Linux console's Alt with a function key.
    if (in.size() < 3) return Step::kNeedMore;
    if (in[2] == '[') return ParseCsi(in, 3, kAlt, used);
    if (in[2] == 'O') return ParseSs3(in, 3, kAlt, used);
    Emit(key::kEsc);
    *used = 1;
    return Step::kDone;
  }
  if (next < 0x20 || next == 0x7F) {
    // Esc followed by a control key: two keys, the second decoded on its own.
    Emit(key::kEsc);
    *used = 1;
    return Step::kDone;
  }
  if (next < 0x80) {
    EmitText(next, 0, 0, kAlt);
    *used = 2;
    return Step::kDone;
  }
  return ParseUtf8(in, 1, true, used);
}

// `ESC [` (or `ESC ESC [`) has just been read; in[start] is the first byte after it.
KeyDecoder::Step KeyDecoder::ParseCsi(std::string_view in, std::size_t start, int extra_mods,
                                      std::size_t* used) {
  if (start >= in.size()) return Step::kNeedMore;
  if (in[start] == '[') {
    // Linux console F1-F5: ESC [ [ A .. ESC [ [ E.
    if (start + 1 >= in.size()) return Step::kNeedMore;
    char f = in[start + 1];
    if (f >= 'A' && f <= 'E') EmitFunctionKey(f - 'A' + 1, extra_mods);
    *used = start + 2;
    return Step::kDone;
  }
  const bool is_private =
      in[start] == '?' || in[start] == '>' || in[start] == '<' || in[start] == '=';
  std::size_t i = start;
  while (i < in.size()) {
    auto c = static_cast<std::uint8_t>(in[i]);
    if (i - start > kMaxSequence) {
      *used = i;
      return Step::kDone;
    }
    if (c >= 0x30 && c <= 0x3F) {
      ++i;
      continue;
    }
    // rxvt ends modified keys with $ (Shift), ^ (Ctrl) and @ (Ctrl-Shift); `$` is an
    // intermediate byte only in the terminal's private answers.
    if (c >= 0x20 && c <= 0x2F && !(c == '$' && !is_private)) {
      ++i;
      continue;
    }
    break;
  }
  if (i >= in.size()) return Step::kNeedMore;
  auto final_byte = static_cast<std::uint8_t>(in[i]);
  *used = i + 1;
  if (final_byte < 0x24 || final_byte > 0x7E) {
    *used = i;  // a control byte cut the sequence short: drop it, keep the byte
    return Step::kDone;
  }
  std::string_view text = in.substr(start, i - start);
  if (is_private) {
    if (text[0] == '?' && final_byte == 'u') {
      kitty_flags_ = std::atoi(std::string(text.substr(1)).c_str());
    } else if (text[0] == '?' && final_byte == 'c') {
      device_attributes_ = true;
    }
    return Step::kDone;
  }
  CsiParams params(text);
  if (params.Get(1, 1, 1) == 3) return Step::kDone;  // kitty key release
  int mods = ModsFromParam(params.Get(1, 0, 1)) | extra_mods;
  switch (final_byte) {
    case '~':
    case '$':
    case '^':
    case '@': {
      int number = params.Get(0, 0, 0);
      if (final_byte == '~' && number == 27 && params.count() >= 3) {
        // xterm modifyOtherKeys: CSI 27 ; modifiers ; character ~
        EmitKittyKey(params.Get(2, 0, 0), 0, 0, mods, {});
        return Step::kDone;
      }
      if (final_byte == '$') mods |= kShift;
      if (final_byte == '^') mods |= kCtrl;
      if (final_byte == '@') mods |= kCtrl | kShift;
      EmitTilde(number, mods);
      return Step::kDone;
    }
    case 'u':
      EmitKittyKey(params.Get(0, 0, 0), params.Get(0, 1, 0), params.Get(0, 2, 0), mods,
                   KittyText(text));
      return Step::kDone;
    case 'A':
      EmitNamed(kNUp, mods);
      return Step::kDone;
    case 'B':
      EmitNamed(kNDown, mods);
      return Step::kDone;
    case 'C':
      EmitNamed(kNRight, mods);
      return Step::kDone;
    case 'D':
      EmitNamed(kNLeft, mods);
      return Step::kDone;
    case 'H':
      EmitNamed(kNHome, mods);
      return Step::kDone;
    case 'F':
      EmitNamed(kNEnd, mods);
      return Step::kDone;
    case 'P':
      EmitFunctionKey(1, mods);
      return Step::kDone;
    case 'Q':
      EmitFunctionKey(2, mods);
      return Step::kDone;
    case 'R':
      EmitFunctionKey(3, mods);
      return Step::kDone;
    case 'S':
      EmitFunctionKey(4, mods);
      return Step::kDone;
    case 'Z':
      EmitNamed(kNTab, mods | kShift);
      return Step::kDone;
    default:
      return Step::kDone;  // rxvt Shift-arrows (a-d) and the rest: no code
  }
}

// `ESC O` has just been read; in[start] is the first byte after it.
KeyDecoder::Step KeyDecoder::ParseSs3(std::string_view in, std::size_t start, int extra_mods,
                                      std::size_t* used) {
  std::size_t i = start;
  int modifier = 0;
  while (i < in.size() && in[i] >= '0' && in[i] <= '9' && i - start < 3) {
    modifier = modifier * 10 + (in[i] - '0');
    ++i;
  }
  if (i >= in.size()) return Step::kNeedMore;
  auto f = static_cast<std::uint8_t>(in[i]);
  if (f < 0x20 || f == 0x7F || f >= 0x80) {
    // Alt-O (or Alt-Shift-O) followed by another key.
    Emit(key::Alt('O'));
    *used = start;
    return Step::kDone;
  }
  *used = i + 1;
  int mods = ModsFromParam(modifier) | extra_mods;
  const bool linux_keypad = options_.linux_console;
  switch (f) {
    case 'A':
      EmitNamed(kNUp, mods);
      break;
    case 'B':
      EmitNamed(kNDown, mods);
      break;
    case 'C':
      EmitNamed(kNRight, mods);
      break;
    case 'D':
      EmitNamed(kNLeft, mods);
      break;
    case 'H':
      EmitNamed(kNHome, mods);
      break;
    case 'F':
      EmitNamed(kNEnd, mods);
      break;
    case 'P':
      if (!linux_keypad) EmitFunctionKey(1, mods);
      break;
    case 'Q':
      linux_keypad ? EmitText('/', 0, 0, mods) : EmitFunctionKey(2, mods);
      break;
    case 'R':
      linux_keypad ? EmitNamed(kNPadStar, mods) : EmitFunctionKey(3, mods);
      break;
    case 'S':
      linux_keypad ? EmitNamed(kNPadMinus, mods) : EmitFunctionKey(4, mods);
      break;
    case 'l':
      linux_keypad ? EmitNamed(kNPadPlus, mods) : EmitText(',', 0, 0, mods);
      break;
    // rxvt: Ctrl with the arrows.
    case 'a':
      EmitNamed(kNUp, mods | kCtrl);
      break;
    case 'b':
      EmitNamed(kNDown, mods | kCtrl);
      break;
    case 'c':
      EmitNamed(kNRight, mods | kCtrl);
      break;
    case 'd':
      EmitNamed(kNLeft, mods | kCtrl);
      break;
    // The keypad in application mode.
    case 'j':
      EmitNamed(kNPadStar, mods);
      break;
    case 'k':
      EmitNamed(kNPadPlus, mods);
      break;
    case 'm':
      EmitNamed(kNPadMinus, mods);
      break;
    case 'M':
      EmitNamed(kNEnter, mods);
      break;
    case 'n':
      EmitText('.', 0, 0, mods);
      break;
    case 'o':
      EmitText('/', 0, 0, mods);
      break;
    case 'X':
      EmitText('=', 0, 0, mods);
      break;
    default:
      if (f >= 'p' && f <= 'y') EmitText('0' + (f - 'p'), 0, 0, mods);
      break;
  }
  return Step::kDone;
}

// in[start] is the lead byte of a UTF-8 character; `alt`: an Esc came before it.
KeyDecoder::Step KeyDecoder::ParseUtf8(std::string_view in, std::size_t start, bool alt,
                                       std::size_t* used) {
  auto lead = static_cast<std::uint8_t>(in[start]);
  std::size_t length = lead >= 0xF8   ? 0
                       : lead >= 0xF0 ? 4
                       : lead >= 0xE0 ? 3
                       : lead >= 0xC0 ? 2
                                      : 0;
  if (length == 0) {
    ++beeps_;
    *used = start + 1;
    return Step::kDone;
  }
  char32_t cp = lead & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) {
    if (start + k >= in.size()) return Step::kNeedMore;
    auto c = static_cast<std::uint8_t>(in[start + k]);
    if ((c & 0xC0) != 0x80) {
      ++beeps_;
      *used = start + k;  // the byte that broke the character starts the next key
      return Step::kDone;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  *used = start + length;
  // A character in more bytes than it needs is bad UTF-8, not the character it spells.
  static constexpr char32_t kShortest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kShortest[length]) {
    ++beeps_;
    return Step::kDone;
  }
  EmitText(cp, 0, 0, alt ? kAlt : 0);
  return Step::kDone;
}

void KeyDecoder::Emit(key::Code code) {
  if (code != key::kNone) keys_.push_back(code);
}

void KeyDecoder::EmitNamed(int named, int mods) {
  const Variants& v = kNamedKeys[named];
  switch (mods) {
    case 0:
      Emit(v.plain);
      break;
    case kShift:
      Emit(v.shift);
      break;
    case kCtrl:
      Emit(v.ctrl);
      break;
    case kAlt:
      Emit(v.alt);
      break;
    default:
      break;  // two or more modifiers: no code
  }
}

void KeyDecoder::EmitFunctionKey(int n, int mods) {
  switch (mods) {
    case 0:
      Emit(key::F(n));
      break;
    case kShift:
      Emit(key::ShiftF(n));
      break;
    case kCtrl:
      Emit(key::CtrlF(n));
      break;
    case kAlt:
      Emit(key::AltF(n));
      break;
    default:
      break;
  }
}

// The number of `CSI number ~` (VT220 editing keys and function keys; rxvt and the Linux
// console send Shift-F3..F10 as the VT220's F13..F20).
void KeyDecoder::EmitTilde(int number, int mods) {
  switch (number) {
    case 1:
    case 7:
      EmitNamed(kNHome, mods);
      return;
    case 2:
      EmitNamed(kNIns, mods);
      return;
    case 3:
      EmitNamed(kNDel, mods);
      return;
    case 4:
    case 8:
      EmitNamed(kNEnd, mods);
      return;
    case 5:
      EmitNamed(kNPgUp, mods);
      return;
    case 6:
      EmitNamed(kNPgDn, mods);
      return;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
      EmitFunctionKey(number - 10, mods);
      return;
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
      EmitFunctionKey(number - 11, mods);
      return;
    case 23:
    case 24:
      EmitFunctionKey(number - 12, mods);
      return;
    case 25:
    case 26:
      if (mods == 0) Emit(key::ShiftF(number - 22));
      return;
    case 28:
    case 29:
      if (mods == 0) Emit(key::ShiftF(number - 23));
      return;
    case 31:
    case 32:
    case 33:
    case 34:
      if (mods == 0) Emit(key::ShiftF(number - 24));
      return;
    default:
      return;  // bracketed paste markers (200/201) and the rest
  }
}

// A key of the kitty protocol or of modifyOtherKeys: `code` is a Unicode character or a
// kitty functional key number; `shifted` and `base` are the alternate keys (0: none);
// `text` what the key typed, when the terminal reports it.
void KeyDecoder::EmitKittyKey(int code, int shifted, int base, int mods, std::u32string_view text) {
  switch (code) {
    case 27:
      EmitNamed(kNEsc, mods);
      return;
    case 13:
    case 57414:
      EmitNamed(kNEnter, mods);
      return;
    case 9:
      EmitNamed(kNTab, mods);
      return;
    case 8:
    case 127:
      EmitNamed(kNBackspace, mods);
      return;
    case 32:
      EmitNamed(kNSpace, mods);
      return;
    case 57411:
      EmitNamed(kNPadStar, mods);
      return;
    case 57412:
      EmitNamed(kNPadMinus, mods);
      return;
    case 57413:
      EmitNamed(kNPadPlus, mods);
      return;
    case 57409:
      EmitText('.', 0, 0, mods);
      return;
    case 57410:
      EmitText('/', 0, 0, mods);
      return;
    case 57415:
      EmitText('=', 0, 0, mods);
      return;
    case 57416:
      EmitText(',', 0, 0, mods);
      return;
    case 57417:
      EmitNamed(kNLeft, mods);
      return;
    case 57418:
      EmitNamed(kNRight, mods);
      return;
    case 57419:
      EmitNamed(kNUp, mods);
      return;
    case 57420:
      EmitNamed(kNDown, mods);
      return;
    case 57421:
      EmitNamed(kNPgUp, mods);
      return;
    case 57422:
      EmitNamed(kNPgDn, mods);
      return;
    case 57423:
      EmitNamed(kNHome, mods);
      return;
    case 57424:
      EmitNamed(kNEnd, mods);
      return;
    case 57425:
      EmitNamed(kNIns, mods);
      return;
    case 57426:
      EmitNamed(kNDel, mods);
      return;
    default:
      break;
  }
  if (code >= 57399 && code <= 57408) {
    EmitText(U'0' + (code - 57399), 0, 0, mods);
    return;
  }
  // The reported text already carries Shift, Caps Lock and the layout; a chord with Ctrl
  // or Alt types none and is decoded from its key below.
  if (!text.empty() && (mods & (kCtrl | kAlt | kOther)) == 0) {
    for (char32_t typed : text) EmitText(typed, 0, 0, 0);
    return;
  }
  // Other private-use numbers are kitty's lock, modifier, media and F13-F35 keys.
  if (code < 0x20 || (code >= 0xE000 && code <= 0xF8FF) || code > 0x10FFFF) return;
  EmitText(static_cast<char32_t>(code), static_cast<char32_t>(shifted), static_cast<char32_t>(base),
           mods);
}

// A key that types a character: `code_point` as the current layout gives it, `shifted`
// its Shift form and `base` the key of the base (Latin) layout when known (0: unknown).
void KeyDecoder::EmitText(char32_t code_point, char32_t shifted, char32_t base, int mods) {
  if ((mods & kOther) || ((mods & kCtrl) && (mods & kAlt))) return;
  const char latin = LatinKey(base != 0 ? base : code_point);
  if (mods & kCtrl) {
    if (mods & kShift) return;
    if (IsLetter(latin)) {
      if (latin == 'C') {
        ++breaks_;
      } else {
        Emit(key::Ctrl(latin));
      }
      return;
    }
    switch (latin) {
      case '\\':
        Emit(key::kCtrlBackslash);
        return;
      case ']':
        Emit(key::kCtrlEsc);
        return;  // the Ctrl-Esc fallback, also as a chord
      case '[':
        Emit(key::kEsc);
        return;
      default:
        return;
    }
  }
  if (mods & kAlt) {
    const char32_t typed = (mods & kShift) && shifted != 0 ? shifted : code_point;
    switch (typed) {
      case '+':
      case '=':
        Emit(key::kPadPlus);
        return;
      case '-':
        Emit(key::kPadMinus);
        return;
      case '*':
        Emit(key::kPadAsterisk);
        return;
      default:
        break;
    }
    if (IsLetter(latin) || IsDigit(latin)) Emit(key::Alt(latin));
    return;
  }
  char32_t typed = code_point;
  if (mods & kShift) typed = shifted != 0 ? shifted : ShiftedLetter(code_point);
  if (typed == ' ' && (mods & kShift)) {
    Emit(key::kShiftSpace);
    return;
  }
  if (typed < 0x20 || typed == 0x7F) return;
  if (typed < 0x80) {
    Emit(static_cast<key::Code>(typed));
    return;
  }
  std::optional<std::uint8_t> byte = UnicodeToCp866(typed);
  if (byte && *byte >= 0x80) {
    Emit(*byte);
  } else {
    ++beeps_;
  }
}

}  // namespace veska
