// The field editors that Screen::FieldInput gives each field to: entry (text pictures),
// number (N05), menu and pause. Each works on the top window's field `field` (1-based),
// reads its keys through Screen::ReadFieldKey and tells how it ended. Alerted keys end an
// editor at once with EditEnd::kAlerted, without storing and with choice 0; in
// complete-all mode an editor ends forward at once as if Enter had been pressed. Each
// editor has its own file (entry_editor.cc, number_editor.cc, menu_editor.cc), a key
// table of small handlers over the editor's state.
//
// Two entry fields side by side on one line, the first moving on past its end, read as
// one line: a character typed with the cursor after the first one's last position ends
// it forward and is held (Screen::HoldKey) to be typed as the first character of the
// second, ahead of any keys typed after it. Anywhere else typing past the end beeps.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "screen/screen.h"

namespace veska {

EditEnd RunEntryEditor(Screen& screen, int field);
EditEnd RunNumberEditor(Screen& screen, int field);
EditEnd RunMenuEditor(Screen& screen, int field);
EditEnd RunPauseEditor(Screen& screen, int field);

// The keys the menu editor acts on; every other key is a hot key.
std::vector<key::Code> MenuEditorKeys();

// Shows a field from its variable in its normal colour (entry, number and menu fields).
void DrawFieldFromVariable(Screen& screen, int field);

// Number text helpers for N05 fields and their variables.
long ParseNumber(std::span<const std::uint8_t> text);
std::string FormatNumber(long value, int width);

}  // namespace veska
