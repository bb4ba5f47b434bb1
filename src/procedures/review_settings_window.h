// REVIEW_SETTINGS: "Настройки", F9 in the review: the learner's own settings of the review
// and its speech in a window over the review, one row each: the day's goal, new cards a
// day (a number or auto), a failed card again in the sitting, speech on, off or auto, the
// voice and the rate. Enter on a row asks for its value (on/off rows toggle), Del gives
// it back to veska.conf or the default, F10 keeps the changes in the review database for
// the learner and closes, Esc closes without them. A value out of its range is refused
// with the range and asked again; a setting an environment variable gives is shown with
// the variable's name and is not changed here. With a class link (Program::class_sender)
// a last row links the learner seat to a pupil of the class by the pupil's name (empty,
// or Del, unlinks): kept, it writes class_pupil and a device id of the seat, class_device,
// as veska-data class link does.
#pragma once

#include <string>
#include <vector>

#include "learning/review_history.h"
#include "patterns/key_help.h"
#include "patterns/program.h"

namespace veska {

// True when changes were kept for `learner` (its settings are then the start settings of
// `program` with the learner's values of `history` laid over them, as before).
bool REVIEW_SETTINGS(Program& program, learning::ReviewHistory& history, int learner);

// The first of the values refused (platform/settings.h) and its range, with how many more,
// in a line of code page 866: "Не принято VESKA_SPEECH_RATE=1000: от 80 до 450"; empty
// when none was.
std::string RefusalNote(const std::vector<settings::RefusedSetting>& refused);

// The keys of the window: its first row edits, then give back, keep, close.
const KeyTable& ReviewSettingsKeys();

}  // namespace veska
