// Key codes as the screens see them: one 16-bit code per key press.
// Characters 32-255 arrive as their code page 866 byte; the named keys and the
// Ctrl/Alt/Shift families below are fixed numbers that every layer agrees on.
#pragma once

#include <cstdint>

namespace veska::key {

using Code = std::uint16_t;

inline constexpr Code kNone = 0;
inline constexpr Code kEsc = 256;
inline constexpr Code kEnter = 257;
inline constexpr Code kBackspace = 258;
inline constexpr Code kTab = 259;
inline constexpr Code kPadAsterisk = 260;
inline constexpr Code kHome = 261;
inline constexpr Code kUp = 262;
inline constexpr Code kPgUp = 263;
inline constexpr Code kPadMinus = 264;
inline constexpr Code kLeft = 265;
inline constexpr Code kRight = 266;
inline constexpr Code kPadPlus = 267;
inline constexpr Code kEnd = 268;
inline constexpr Code kDown = 269;
inline constexpr Code kPgDn = 270;
inline constexpr Code kIns = 271;
inline constexpr Code kDel = 272;
inline constexpr Code kShiftEsc = 273;
inline constexpr Code kShiftEnter = 274;
inline constexpr Code kShiftBackspace = 275;
inline constexpr Code kShiftTab = 276;
inline constexpr Code kShiftPadMinus = 277;
inline constexpr Code kShiftPadPlus = 278;
inline constexpr Code kCtrlEsc = 279;
inline constexpr Code kCtrlEnter = 280;
inline constexpr Code kCtrlBackspace = 281;
inline constexpr Code kCtrlPrtSc = 282;
inline constexpr Code kCtrlHome = 283;
inline constexpr Code kCtrlPgUp = 284;
inline constexpr Code kCtrlLeft = 285;
inline constexpr Code kCtrlRight = 286;
inline constexpr Code kCtrlEnd = 287;
inline constexpr Code kCtrlPgDn = 288;
inline constexpr Code kShiftSpace = 289;
inline constexpr Code kCtrlSpace = 290;

// Ctrl with a letter: 512 + upper-case letter (Ctrl-A 577 .. Ctrl-Z 602).
constexpr Code Ctrl(char upper_letter) { return static_cast<Code>(512 + upper_letter); }
inline constexpr Code kCtrlQ = 512 + 'Q';
inline constexpr Code kCtrlBackslash = 604;
// Alt with a letter or digit: 1024 + its upper-case character code.
constexpr Code Alt(char upper_char) { return static_cast<Code>(1024 + upper_char); }

// F1-F12 and their Ctrl, Alt and Shift variants (n = 1..12).
constexpr Code F(int n) { return static_cast<Code>(2048 + n); }
constexpr Code CtrlF(int n) { return static_cast<Code>(2560 + n); }
constexpr Code AltF(int n) { return static_cast<Code>(3072 + n); }
constexpr Code ShiftF(int n) { return static_cast<Code>(3584 + n); }
inline constexpr Code kF1 = 2049;
inline constexpr Code kF4 = 2052;
inline constexpr Code kF5 = 2053;
inline constexpr Code kShiftF1 = 3585;

constexpr bool IsCharacter(Code code) { return code >= 32 && code <= 255; }

}  // namespace veska::key
