// The form shared by every record form of the system: one record of a file shown in a
// window, edited through field input and written according to ACTION (1 add, 2 change,
// 3 delete). The frame of fields is fixed: field 1 an opening pass-through field, then the
// data fields, then a closing pass-through field (completing it writes the record), then
// a pause field with an empty prompt that confirms a delete. A form procedure describes
// its screen, binds its entry fields to the record buffer and fills in a FormParams:
//
//   FormParams params;                 // (GCC warns on designated initialisers that
//   params.screen = &kProUpdScreen;  // leave members out, so assign them one by one)
//   params.file = ListFile::kPhrase;
//   params.file_label = "PHRASE";
//   params.closing_field = 8;
//   params.confirmation_field = 9;
//   params.check_field = 2;
//   params.check_key = kKeyKL;
//   params.message_display = kMessageName;
//   RunForm(program, params, vars);
//
// On return ACTION is 0 when the file was written (the added or rewritten record is then
// the file's current record), else unchanged. MESSAGE keeps the last message.
#pragma once

#include <functional>
#include <string_view>

#include "patterns/browse.h"
#include "patterns/program.h"
#include "screen/screen.h"

namespace veska {

struct FormParams {
  const ScreenDesc* screen = nullptr;
  ListFile file = ListFile::kPhrase;
  std::string_view file_label;  // "PHRASE" or "AFFEKT", named in the stop messages
  int closing_field = 2;
  int confirmation_field = 3;
  // The field after whose completion DUPLICATE on `check_key` must report the key value
  // free; 0 for none.
  int check_field = 0;
  int check_key = 0;
  // Name of the 30-character display field that shows MESSAGE; 0 for none.
  int message_display = 0;
  // Shown where the message line would be shown (the training windows' two text lines).
  std::function<void(Program&)> show_lines;
  // Runs just before the write (the training windows' four-second wait).
  std::function<void(Program&)> before_write;
  // After the record was added (1), changed (2) or deleted (3) without an error; the
  // record buffer still holds it.
  std::function<void(Program&, std::int16_t action)> after_write;
  // False for a form without fields to edit (the training windows): a duplicate key at
  // the write cannot be put right there, so it stops like any other write error instead
  // of sending the form round to the same write again.
  bool has_data_fields = true;
};

// Runs the form cycle on `params.screen` opened with `vars` until the user leaves or the
// record is written.
void RunForm(Program& program, const FormParams& params, Variables vars);

// The mode message for an ACTION value, and the texts the form puts into MESSAGE.
std::string_view ModeMessage(std::int16_t action);  // empty for other values
std::string CentredMessage(std::string_view text);  // centred within 30 characters

}  // namespace veska
