// Turns the bytes a terminal sends for key presses into the program's key codes
// (keycodes.h). Pure: the caller feeds bytes and tells it when the Esc timeout passed;
// nothing here reads or waits. Understands the xterm, VT220, rxvt, Linux console and tmux
// encodings, the kitty keyboard protocol (CSI ... u, with alternate keys and the typed
// text, also with every key reported as an escape code) and xterm's
// modifyOtherKeys (CSI 27;mod;code ~). Combinations the code table lacks are dropped.
//
// Keys that a plain terminal cannot send are reachable through these fallback chords
// (each one is a combination that has no code of its own, so nothing clashes):
//
//   key wanted                  fallback chord              bytes
//   Ctrl-Enter (280)            Ctrl-J                      0x0A (LF)
//   Ctrl-Esc (279)              Ctrl-]                      0x1D
//   Ctrl-Backspace (281)        Ctrl-H                      0x08
//   keypad + (267)              Alt-+ or Alt-=              ESC +, ESC =
//   keypad - (264)              Alt--                       ESC -
//   keypad * (260)              Alt-*                       ESC *
//   Ctrl-Home/End/PgUp/PgDn/    Alt- with the same key      CSI 5;3~, ESC CSI 5~, ...
//     Left/Right (283-288)
//   Ctrl-Break                  Ctrl-C                      0x03 (reported by TakeBreak)
//
// Consequences: Ctrl-J and Ctrl-H never arrive as 586 / 584 from a legacy terminal (they
// do through kitty or modifyOtherKeys), Ctrl-C never arrives as a key. Alt with a
// Cyrillic letter, and Ctrl/Alt chords sent with a Russian layout active, use the Latin
// key at the same place of the standard layout (Ctrl-Ф arrives as Ctrl-A).
//
// Ambiguities, resolved for the more common terminal: CSI 23~ / 24~ are F11 / F12 (rxvt
// and the Linux console also send them for Shift-F1 / Shift-F2); SS3 Q R S are F2-F4
// except in the Linux console (Options::linux_console), where SS3 Q R S l are the
// keypad's / * - + in application mode.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/keycodes.h"

namespace veska {

struct KeyAction;  // an entry of the decoder's key tables (key_decoder.cc)

class KeyDecoder {
 public:
  // How long an incomplete sequence (a lone Esc above all) may wait for its next byte
  // before the caller should call EscTimeout(). Long enough for a sequence split over a
  // remote link, short enough that the Esc key feels immediate.
  static constexpr std::int64_t kEscTimeoutHundredths = 8;

  struct Options {
    bool linux_console = false;  // TERM=linux: SS3 Q/R/S/l are keypad keys
  };

  KeyDecoder() = default;
  explicit KeyDecoder(Options options) : options_(options) {}

  // Feeds bytes as read from the terminal; complete keys become available at once.
  void Feed(std::string_view bytes);
  // True while bytes of an incomplete sequence wait for more.
  bool HasPending() const { return !pending_.empty(); }
  // No byte came for kEscTimeoutHundredths: resolves what waits (a lone Esc becomes Esc,
  // Esc O becomes Alt-O; a truncated sequence is dropped).
  void EscTimeout();

  bool HasKey() const { return !keys_.empty(); }
  key::Code PeekKey() const { return keys_.empty() ? key::kNone : keys_.front(); }
  key::Code TakeKey();

  // True once per Ctrl-C (Ctrl-Break) since the last call.
  bool TakeBreak();
  // The number of typed characters that could not be delivered (missing in code page
  // 866, bad UTF-8) since the last call; the caller beeps for them.
  int TakeBeeps();
  // Answers of the terminal to the start-up queries: the kitty keyboard flags (CSI ? n u)
  // and the primary device attributes (CSI ? ... c).
  std::optional<int> TakeKittyFlags();
  bool TakeDeviceAttributes();

 private:
  enum class Step { kDone, kNeedMore };
  Step ParseOne(std::string_view in, std::size_t* used);
  Step ParseEsc(std::string_view in, std::size_t* used);
  Step ParseCsi(std::string_view in, std::size_t start, int extra_mods, std::size_t* used);
  Step ParseSs3(std::string_view in, std::size_t start, int extra_mods, std::size_t* used);
  Step ParseUtf8(std::string_view in, std::size_t start, bool alt, std::size_t* used);
  void ControlByte(std::uint8_t byte);
  void Emit(key::Code code);
  void EmitNamed(int named, int mods);
  void EmitFunctionKey(int n, int mods);
  void EmitText(char32_t code_point, char32_t shifted, char32_t base, int mods);
  void EmitKittyKey(int code, int shifted, int base, int mods, std::u32string_view text);
  void EmitTilde(int number, int mods);
  void Perform(const KeyAction& action, int mods);

  Options options_;
  std::string pending_;
  std::deque<key::Code> keys_;
  int breaks_ = 0;
  int beeps_ = 0;
  std::optional<int> kitty_flags_;
  bool device_attributes_ = false;
};

}  // namespace veska
