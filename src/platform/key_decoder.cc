#include "platform/key_decoder.h"

#include <array>
#include <cstdlib>

#include "platform/cp866.h"

namespace veska {

// What an entry of the decoder's key tables stands for: a named key (with the modifiers
// that the sequence itself implies), a function key, a typed character, or Shift with a
// function key, which arrives only without further modifiers (rxvt's F13-F20).
struct KeyAction {
  enum Kind : std::uint8_t { kNothing, kNamedKey, kFunction, kCharacter, kShiftFunction };
  Kind kind = kNothing;
  int value = 0;  // the Named key, function key number or character
  int implied_mods = 0;
};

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

constexpr KeyAction NamedKey(Named key, int implied_mods = 0) {
  return {KeyAction::kNamedKey, key, implied_mods};
}
constexpr KeyAction Function(int n) { return {KeyAction::kFunction, n, 0}; }
constexpr KeyAction Character(char32_t c) {
  return {KeyAction::kCharacter, static_cast<int>(c), 0};
}
constexpr KeyAction ShiftFunction(int n) { return {KeyAction::kShiftFunction, n, 0}; }
constexpr KeyAction kNoKey{};

struct KeyEntry {
  int code;  // final byte, parameter or key number, as each table says
  KeyAction action;
};

// The entry of `code` in `table`, or nullptr.
template <std::size_t N>
constexpr const KeyEntry* Find(const std::array<KeyEntry, N>& table, int code) {
  for (const KeyEntry& entry : table) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

// The action of `code` in the first of the tables that has it; kNoKey when none has.
template <std::size_t N, class... More>
constexpr KeyAction Lookup(int code, const std::array<KeyEntry, N>& table, const More&... more) {
  if (const KeyEntry* entry = Find(table, code)) return entry->action;
  if constexpr (sizeof...(more) > 0) {
    return Lookup(code, more...);
  } else {
    return kNoKey;
  }
}

// Final bytes that mean the same key after CSI and after SS3: xterm's cursor keys and
// F1-F4, sent one way or the other as its cursor-key mode stands.
constexpr auto kCursorFinalKeys = std::to_array<KeyEntry>({
    {'A', NamedKey(kNUp)},
    {'B', NamedKey(kNDown)},
    {'C', NamedKey(kNRight)},
    {'D', NamedKey(kNLeft)},
    {'H', NamedKey(kNHome)},
    {'F', NamedKey(kNEnd)},
    {'P', Function(1)},
    {'Q', Function(2)},
    {'R', Function(3)},
    {'S', Function(4)},
});

// Final bytes of CSI sequences without a key number of their own, besides
// kCursorFinalKeys: back-tab.
constexpr auto kCsiFinalKeys = std::to_array<KeyEntry>({
    {'Z', NamedKey(kNTab, kShift)},
});

// Final bytes of SS3 sequences besides kCursorFinalKeys: rxvt's Ctrl with the arrows, and
// the keypad in application mode.
constexpr auto kSs3Keys = std::to_array<KeyEntry>({
    {'a', NamedKey(kNUp, kCtrl)},   {'b', NamedKey(kNDown, kCtrl)}, {'c', NamedKey(kNRight, kCtrl)},
    {'d', NamedKey(kNLeft, kCtrl)}, {'j', NamedKey(kNPadStar)},     {'k', NamedKey(kNPadPlus)},
    {'l', Character(',')},          {'m', NamedKey(kNPadMinus)},    {'M', NamedKey(kNEnter)},
    {'n', Character('.')},          {'o', Character('/')},          {'X', Character('=')},
    {'p', Character('0')},          {'q', Character('1')},          {'r', Character('2')},
    {'s', Character('3')},          {'t', Character('4')},          {'u', Character('5')},
    {'v', Character('6')},          {'w', Character('7')},          {'x', Character('8')},
    {'y', Character('9')},
});

// The Linux console's keypad in application mode sends / * - + as SS3 Q R S l, and its
// SS3 P is no key; there these entries come before kSs3Keys.
constexpr auto kLinuxSs3Keys = std::to_array<KeyEntry>({
    {'P', kNoKey},
    {'Q', Character('/')},
    {'R', NamedKey(kNPadStar)},
    {'S', NamedKey(kNPadMinus)},
    {'l', NamedKey(kNPadPlus)},
});

// The number of `CSI number ~`: the VT220 editing keys and function keys; rxvt and the
// Linux console send Shift-F3..F10 as the VT220's F13..F20.
constexpr auto kTildeKeys = std::to_array<KeyEntry>({
    {1, NamedKey(kNHome)},  {7, NamedKey(kNHome)},  {2, NamedKey(kNIns)},   {3, NamedKey(kNDel)},
    {4, NamedKey(kNEnd)},   {8, NamedKey(kNEnd)},   {5, NamedKey(kNPgUp)},  {6, NamedKey(kNPgDn)},
    {11, Function(1)},      {12, Function(2)},      {13, Function(3)},      {14, Function(4)},
    {15, Function(5)},      {17, Function(6)},      {18, Function(7)},      {19, Function(8)},
    {20, Function(9)},      {21, Function(10)},     {23, Function(11)},     {24, Function(12)},
    {25, ShiftFunction(3)}, {26, ShiftFunction(4)}, {28, ShiftFunction(5)}, {29, ShiftFunction(6)},
    {31, ShiftFunction(7)}, {32, ShiftFunction(8)}, {33, ShiftFunction(9)}, {34, ShiftFunction(10)},
});

// Key numbers of the kitty protocol (and characters of modifyOtherKeys) that stand for a
// key rather than for the character they type: the control keys, Space, and kitty's
// keypad, 57399-57426: 0-9 . / * - + Enter = , and the cursor block with Num Lock off.
constexpr auto kKittyKeys = std::to_array<KeyEntry>({
    {27, NamedKey(kNEsc)},        {13, NamedKey(kNEnter)},       {9, NamedKey(kNTab)},
    {8, NamedKey(kNBackspace)},   {127, NamedKey(kNBackspace)},  {32, NamedKey(kNSpace)},
    {57399, Character('0')},      {57400, Character('1')},       {57401, Character('2')},
    {57402, Character('3')},      {57403, Character('4')},       {57404, Character('5')},
    {57405, Character('6')},      {57406, Character('7')},       {57407, Character('8')},
    {57408, Character('9')},      {57409, Character('.')},       {57410, Character('/')},
    {57411, NamedKey(kNPadStar)}, {57412, NamedKey(kNPadMinus)}, {57413, NamedKey(kNPadPlus)},
    {57414, NamedKey(kNEnter)},   {57415, Character('=')},       {57416, Character(',')},
    {57417, NamedKey(kNLeft)},    {57418, NamedKey(kNRight)},    {57419, NamedKey(kNUp)},
    {57420, NamedKey(kNDown)},    {57421, NamedKey(kNPgUp)},     {57422, NamedKey(kNPgDn)},
    {57423, NamedKey(kNHome)},    {57424, NamedKey(kNEnd)},      {57425, NamedKey(kNIns)},
    {57426, NamedKey(kNDel)},
});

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

// in[0] is ESC; `in` may end right after it. Like every step below: sets *used to the
// bytes of `in` consumed (at least 1) when it returns kDone, and consumes nothing when it
// needs more.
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

// in[0, start) is `ESC [` (or `ESC ESC [`, with Alt in `extra_mods`); in[start], the
// first byte after it, may not have arrived yet.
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
    default:
      // rxvt's Shift with the arrows (a-d) and the rest have no code.
      Perform(Lookup(final_byte, kCsiFinalKeys, kCursorFinalKeys), mods);
      return Step::kDone;
  }
}

// in[0, start) is `ESC O` (or `ESC ESC O`, with Alt in `extra_mods`); in[start], the
// first byte after it, may not have arrived yet. Only the final byte decides the key,
// after up to three digits of a modifier parameter.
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
  Perform(options_.linux_console ? Lookup(f, kLinuxSs3Keys, kSs3Keys, kCursorFinalKeys)
                                 : Lookup(f, kSs3Keys, kCursorFinalKeys),
          mods);
  return Step::kDone;
}

// in[start] is a byte of 0x80 or more, the lead byte of a UTF-8 character if it is valid;
// `alt`: an Esc came before it (start is 1).
KeyDecoder::Step KeyDecoder::ParseUtf8(std::string_view in, std::size_t start, bool alt,
                                       std::size_t* used) {
  const Utf8Step step = DecodeUtf8(in.substr(start));
  if (step.status == Utf8Step::Status::kIncomplete) return Step::kNeedMore;
  // A byte that broke the character starts the next key.
  *used = start + step.length;
  if (step.status == Utf8Step::Status::kBad) {
    ++beeps_;
    return Step::kDone;
  }
  EmitText(step.code_point, 0, 0, alt ? kAlt : 0);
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

// `number` is the first parameter of `CSI number ~` (or of rxvt's $ ^ @ endings), `mods`
// all modifiers, the ending's included.
void KeyDecoder::EmitTilde(int number, int mods) { Perform(Lookup(number, kTildeKeys), mods); }

// Does what a table entry stands for, with the modifiers of the sequence.
void KeyDecoder::Perform(const KeyAction& action, int mods) {
  switch (action.kind) {
    case KeyAction::kNothing:
      return;
    case KeyAction::kNamedKey:
      EmitNamed(action.value, mods | action.implied_mods);
      return;
    case KeyAction::kFunction:
      EmitFunctionKey(action.value, mods);
      return;
    case KeyAction::kCharacter:
      EmitText(static_cast<char32_t>(action.value), 0, 0, mods);
      return;
    case KeyAction::kShiftFunction:
      if (mods == 0) Emit(key::ShiftF(action.value));
      return;
  }
}

// A key press of the kitty protocol (releases are dropped before) or of modifyOtherKeys:
// `code` is a Unicode character or a kitty functional key number; `shifted` and `base`
// are the alternate keys (0: none); `text` what the key typed, when the terminal reports
// it. Keys of kKittyKeys win over their text: the keypad * types "*" but is the keypad *.
void KeyDecoder::EmitKittyKey(int code, int shifted, int base, int mods, std::u32string_view text) {
  if (const KeyAction action = Lookup(code, kKittyKeys); action.kind != KeyAction::kNothing) {
    Perform(action, mods);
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
  // A character the code page lacks is typed as what stands for it there (’ as ', … as
  // three dots).
  if (const std::string_view stand_in = Cp866StandIn(typed); stand_in.size() > 1) {
    for (char c : stand_in) Emit(static_cast<key::Code>(c));
    return;
  } else if (!stand_in.empty()) {
    typed = static_cast<char32_t>(stand_in[0]);
  }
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
