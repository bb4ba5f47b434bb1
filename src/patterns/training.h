// What the two translation lists and their answer windows share: the list over the
// phrases in number order with one phrase per page, the check and random jump that
// replaces the list's Change, and the answer window, a form without data fields that
// shows two lines of the phrase for four seconds and then writes it back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "patterns/browse.h"
#include "patterns/form.h"

namespace veska {

// Display-field names of the answer windows' two lines.
inline constexpr int kAnswerLine1 = 1;
inline constexpr int kAnswerLine2 = 2;

// Change hook of the training lists. When the row's phrase was read, the form runs in
// change mode; then a record number is drawn evenly from 1 to the phrase count and read.
// The page is shown at the current record, or, when the drawn slot holds no live phrase
// (no current record, buffer unchanged), at the phrase number still in the buffer, so
// the same phrase comes back.
void CheckAndRandomJump(Browse& list, bool read_ok);

// Runs a translation list on `screen` (whose list bar covers the row of three lines):
// the phrase number on the first line, `wording1` and `wording2` on the other two, and
// `answer` as its form.
void RunTrainingList(Program& program, const ScreenDesc& screen, FieldRef wording1,
                     FieldRef wording2, std::function<void(Program&)> answer);

// The window of an answer form: `columns` wide and three lines high at `position`, the
// two display lines in `text_colour` on lines 2 and 3, then the three fields below.
ScreenDesc AnswerWindowScreen(int columns, ScreenPosition position, std::uint8_t colour,
                              std::uint8_t text_colour);

// The English wording of the phrase in `phr` in UTF-8: its two halves without their
// trailing spaces, read as one line by the wording join rule; empty when both are blank.
std::string EnglishWording(PhraseFields phr);

// Runs an answer window: `screen` has the fields opening pass-through, closing
// pass-through and confirmation, and the display fields kAnswerLine1 and kAnswerLine2,
// which show `line1` and `line2` of the phrase buffer. Before the write it waits four
// seconds in silence without reading keys. While the window is open, the program's
// speech (if any) speaks the phrase's English wording as it was when the window opened.
void RunAnswerWindow(Program& program, const ScreenDesc& screen, FieldRef line1, FieldRef line2);

}  // namespace veska
