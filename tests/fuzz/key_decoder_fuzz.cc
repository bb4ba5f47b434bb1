// Feeds the fuzzer's bytes to the key decoder in chosen pieces, with Esc timeouts between
// some of them, and checks what the decoder promises: every byte is resolved once the
// timeout has passed at the end, only codes of the key table arrive, Ctrl-C is never a
// key, a timeout with nothing pending changes nothing, and pieces without a timeout
// between them decode exactly as the same bytes fed at once.
//
// Input: one options byte (bit 0: Linux console), a count n (mod 16) of piece bytes, n
// piece bytes (bits 0-5: the piece length minus one, bit 7: an Esc timeout follows the
// piece), then the terminal's bytes, cut into pieces by the piece bytes in turn.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp866.h"
#include "platform/key_decoder.h"
#include "platform/keycodes.h"

namespace {

using veska::KeyDecoder;
namespace key = veska::key;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "key decoder invariant broken: %s\n", what);
  __builtin_trap();
}

void Require(bool ok, const char* what) {
  if (!ok) Fail(what);
}

bool InRange(key::Code code, key::Code low, key::Code high) { return code >= low && code <= high; }

// The codes keycodes.h defines; Ctrl-C is absent because it arrives as a break.
bool IsKnownCode(key::Code code) {
  if (key::IsCharacter(code)) return code != 0x7F;
  if (InRange(code, key::kEsc, key::kCtrlSpace)) return true;
  if (InRange(code, key::Ctrl('A'), key::Ctrl('Z'))) return code != key::Ctrl('C');
  if (code == key::kCtrlBackslash) return true;
  if (InRange(code, key::Alt('A'), key::Alt('Z')) || InRange(code, key::Alt('0'), key::Alt('9'))) {
    return true;
  }
  return InRange(code, key::F(1), key::F(12)) || InRange(code, key::CtrlF(1), key::CtrlF(12)) ||
         InRange(code, key::AltF(1), key::AltF(12)) ||
         InRange(code, key::ShiftF(1), key::ShiftF(12));
}

// Everything the decoder reported, collected after each call.
struct Outcome {
  std::vector<key::Code> keys;
  bool any_break = false;
  int beeps = 0;
  std::optional<int> kitty_flags;  // the last answer seen
  bool device_attributes = false;

  bool operator==(const Outcome&) const = default;
};

void Collect(KeyDecoder& decoder, Outcome& out) {
  while (decoder.HasKey()) {
    const key::Code peeked = decoder.PeekKey();
    const key::Code code = decoder.TakeKey();
    Require(peeked == code, "PeekKey differs from TakeKey");
    Require(IsKnownCode(code), "a code outside the key table");
    out.keys.push_back(code);
  }
  Require(decoder.TakeKey() == key::kNone, "TakeKey without a key");
  if (decoder.TakeBreak()) out.any_break = true;
  Require(!decoder.TakeBreak(), "a break reported twice");
  const int beeps = decoder.TakeBeeps();
  Require(beeps >= 0, "negative beeps");
  out.beeps += beeps;
  Require(decoder.TakeBeeps() == 0, "beeps reported twice");
  if (std::optional<int> flags = decoder.TakeKittyFlags()) out.kitty_flags = flags;
  if (decoder.TakeDeviceAttributes()) out.device_attributes = true;
}

// A timeout resolves whatever waits; with nothing waiting it must do nothing.
void Timeout(KeyDecoder& decoder, Outcome& out) {
  const bool had_pending = decoder.HasPending();
  const std::size_t keys_before = out.keys.size();
  const int beeps_before = out.beeps;
  decoder.EscTimeout();
  Require(!decoder.HasPending(), "bytes still pending after the timeout");
  Collect(decoder, out);
  if (!had_pending) {
    Require(out.keys.size() == keys_before && out.beeps == beeps_before,
            "a timeout with nothing pending produced something");
  }
}

struct Piece {
  std::string_view bytes;
  bool timeout_after = false;
};

// Feeds the pieces one by one; `with_timeouts` false ignores their timeouts.
Outcome RunPieces(KeyDecoder::Options options, const std::vector<Piece>& pieces,
                  bool with_timeouts) {
  KeyDecoder decoder(options);
  Outcome out;
  for (const Piece& piece : pieces) {
    decoder.Feed(piece.bytes);
    Collect(decoder, out);
    if (with_timeouts && piece.timeout_after) Timeout(decoder, out);
  }
  Timeout(decoder, out);
  return out;
}

// Joins the pieces between two timeouts into one, as if each run had come in one read.
std::vector<Piece> MergeBetweenTimeouts(const std::vector<Piece>& pieces, bool keep_timeouts) {
  std::vector<Piece> merged;
  const char* start = nullptr;
  std::size_t length = 0;
  for (const Piece& piece : pieces) {
    if (start == nullptr) start = piece.bytes.data();
    length += piece.bytes.size();
    if (keep_timeouts && piece.timeout_after) {
      merged.push_back({std::string_view(start, length), true});
      start = nullptr;
      length = 0;
    }
  }
  if (start != nullptr) merged.push_back({std::string_view(start, length), false});
  return merged;
}

// What typing `bytes` should give: the code page 866 byte of each character, or what
// stands for it there (curly quotes typed as the straight ones, … as three dots); nothing
// when a character is outside the code page without a stand-in or the bytes are not UTF-8.
std::optional<std::string> TypedBytes(std::string_view bytes) {
  std::string typed;
  while (!bytes.empty()) {
    const veska::Utf8Step step = veska::DecodeUtf8(bytes);
    if (step.status != veska::Utf8Step::Status::kOk) return std::nullopt;
    bytes.remove_prefix(step.length);
    if (const std::string_view stand_in = veska::Cp866StandIn(step.code_point); !stand_in.empty()) {
      typed += stand_in;
      continue;
    }
    const std::optional<std::uint8_t> byte = veska::UnicodeToCp866(step.code_point);
    if (!byte) return std::nullopt;
    typed.push_back(static_cast<char>(*byte));
  }
  return typed;
}

// Text without Esc and control bytes is plain typing: each character arrives as its code
// page 866 byte, or is beeped for when the code page lacks it as a typed character.
void CheckPlainTyping(std::string_view bytes, const Outcome& decoded) {
  for (unsigned char c : bytes) {
    if (c < 0x20 || c == 0x7F) return;
  }
  const std::optional<std::string> cp866 = TypedBytes(bytes);
  if (!cp866) {
    Require(decoded.beeps > 0, "text outside the code page decoded without a beep");
    return;
  }
  bool typeable = true;
  for (unsigned char c : *cp866) typeable = typeable && c >= 0x20 && c != 0x7F;
  if (!typeable) return;  // glyphs of the control bytes are not typed characters
  Require(decoded.beeps == 0, "a beep for text in the code page");
  Require(std::equal(decoded.keys.begin(), decoded.keys.end(), cp866->begin(), cp866->end(),
                     [](key::Code k, char c) { return k == static_cast<unsigned char>(c); }),
          "typed text decoded to other codes than its code page 866 bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const KeyDecoder::Options options{.linux_console = (data[0] & 1) != 0};
  const std::size_t piece_bytes = std::min<std::size_t>(data[1] % 16, size - 2);
  const std::uint8_t* plan = data + 2;
  const std::string_view input(reinterpret_cast<const char*>(plan + piece_bytes),
                               size - 2 - piece_bytes);

  std::vector<Piece> pieces;
  for (std::size_t at = 0, n = 0; at < input.size(); ++n) {
    const std::uint8_t step = piece_bytes == 0 ? 0x3F : plan[n % piece_bytes];
    const std::size_t length = std::min<std::size_t>((step & 0x3F) + 1, input.size() - at);
    pieces.push_back({input.substr(at, length), (step & 0x80) != 0});
    at += length;
  }

  const Outcome whole = RunPieces(options, {{input, false}}, false);
  const Outcome split = RunPieces(options, pieces, false);
  Require(split == whole, "splitting the bytes changed what was decoded");

  const Outcome timed = RunPieces(options, pieces, true);
  const Outcome timed_merged = RunPieces(options, MergeBetweenTimeouts(pieces, true), true);
  Require(timed == timed_merged, "splitting between two timeouts changed what was decoded");

  CheckPlainTyping(input, whole);
  return 0;
}
