/*
 * Runs one record form as a loop: each pass refreshes the message line, lets the user edit fields,
 * and acts on the field and key that ended the input. The field number decides what happens:
 * leaving, checking for a duplicate key, confirming a delete or writing the record. Messages
 * travel through the program's MESSAGE, set in one pass and shown at the start of the next. The
 * loop ends on Ctrl-Esc, on Esc in field 1, or once the write step reports that it is done.
 */
#include "patterns/form.h"

#include <string>

#include "platform/cp866.h"

namespace veska {

namespace {

constexpr int kFirstDataField = 2;

// The string is static because ModeMessage hands out a view of it, which must stay valid after the
// call.
const std::string& AddText() {
  static const std::string text = Cp("ДОБАВЛЕНИЕ ЗАПИСИ");
  return text;
}
const std::string& ChangeText() {
  static const std::string text = Cp("ИЗМЕНЕНИЕ ЗАПИСИ");
  return text;
}
const std::string& DeleteText() {
  static const std::string text = Cp("Подтвердите УДАЛЕНИЕ этой записи нажав клавишу \"Enter\"");
  return text;
}
const std::string& TakenText() {
  static const std::string text = Cp("ЗАПИСЬ С ТАКИМ КЛЮЧЕМ УЖЕ СУЩЕСТВУЕТ");
  return text;
}

std::string OperationText(std::int16_t action, std::string_view label) {
  switch (action) {
    case 1:
      return Cp("Добавление в файл ") + std::string(label);
    case 2:
      return Cp("Изменение файла ") + std::string(label);
    case 3:
      return Cp("Удаление из файла ") + std::string(label);
    default:
      return {};
  }
}

// The form's state while it runs.
class Form {
 public:
  Form(Program& program, const FormParams& params)
      : program_(program), params_(params), file_(FileOf(program, params.file)) {}

  void Run(Variables vars) {
    Screen& s = program_.screen;
    Window window = s.Open(*params_.screen, std::move(vars));
    s.HideCursor();
    s.DisplayVariables();
    for (;;) {
      ShowMessage();
      s.Alert();
      s.Alert(key::kCtrlEnter);
      s.Alert(key::kCtrlEsc);
      s.FieldInput();
      const key::Code key = s.LastKey();
      if (key == key::kCtrlEsc) return;
      // The mode text goes in before Act runs, so a duplicate or error message set there replaces
      // it and is what the next pass shows.
      std::string_view mode = ModeMessage(program_.ACTION);
      if (!mode.empty()) program_.MESSAGE.Assign(mode);
      const int field = s.CurrentField();
      if (key == key::kCtrlEnter) {
        // Accept every field from here on as it stands on the screen.
        s.CopyToVariables();
        s.Select(field);
        s.SelectCompleteAll();
        continue;
      }
      if (Act(field, key)) return;
    }
  }

 private:
  // Step 3 of the cycle: while complete-all runs forward over the fields the line is left
  // alone, so that a message set on the way stays visible.
  void ShowMessage() {
    Screen& s = program_.screen;
    // Centring trims first, so text that an earlier pass already centred comes out unchanged.
    program_.MESSAGE.Assign(CentredMessage(program_.MESSAGE.view()));
    WindowState& w = s.top();
    // For example, with field 3 completed, field 4 current and no key read, the line is skipped.
    // Completing field 1 does not count, so the mode message still appears on entering the data
    // fields.
    const bool running_on =
        w.last_completed > 1 && s.LastKey() == 0 && w.current_field > w.last_completed;
    if (running_on) return;
    if (params_.show_lines) {
      params_.show_lines(program_);
    } else if (params_.message_display != 0) {
      s.WriteDisplay(params_.message_display, program_.MESSAGE.view());
    }
  }

  // Returns true when the form is done.
  bool Act(int field, key::Code key) {
    Screen& s = program_.screen;
    if (field == 1) {
      if (key == key::kEsc) return true;
      // A delete jumps from the opening field straight to the confirmation, past the data fields.
      if (program_.ACTION == 3) s.Select(params_.confirmation_field);
      return false;
    }
    if (field == params_.check_field && params_.check_field != 0) {
      if (file_.DUPLICATE(params_.check_key)) {
        program_.MESSAGE.Assign(TakenText());
        s.Select(field);
        s.Beep();
      }
      return false;
    }
    if (field == params_.closing_field) return Write();
    if (field == params_.confirmation_field) {
      if (key == key::kEnter || key == key::kNone) {
        // Confirming only moves to the closing field; the delete itself happens when that field
        // completes and Write is called.
        s.Select(params_.closing_field);
      } else {
        s.Beep();
        s.Select(params_.confirmation_field);
      }
    }
    return false;
  }

  // Returns false only for error 40 in a form with data fields, which keeps ACTION and the form
  // open for another try. Every other outcome ends the form with ACTION 0, including an ACTION
  // outside 1 to 3, which touches no file.
  bool Write() {
    Screen& s = program_.screen;
    if (params_.before_write) params_.before_write(program_);
    // Read after before_write, so a change made by that hook counts; the copy then keeps the
    // operation, the error text and after_write in agreement.
    const std::int16_t action = program_.ACTION;
    if (action >= 1 && action <= 3) {
      if (action == 1) {
        file_.ADD();
      } else if (action == 2) {
        file_.PUT();
      } else {
        file_.DELETE();
      }
      const int code = file_.ERRORCODE();
      if (code == 40 && params_.has_data_fields) {
        program_.MESSAGE.Assign(file_.ERROR());
        // Leave complete-all mode too, so that the user gets the field to correct.
        s.Select(s.CurrentField());
        s.Select(kFirstDataField);
        return false;
      }
      if (code != 0) {
        TextVar<80> message;
        message.Assign(Cp("Ошибка: ") + file_.ERROR() + " " +
                       OperationText(action, params_.file_label));
        s.Stop(message.view());
      } else if (params_.after_write) {
        params_.after_write(program_, action);
      }
    }
    program_.ACTION = 0;
    return true;
  }

  Program& program_;
  // Held by reference, so the caller's FormParams must outlive the run.
  const FormParams& params_;
  RecordFile& file_;
};

}  // namespace

std::string_view ModeMessage(std::int16_t action) {
  switch (action) {
    case 1:
      return AddText();
    case 2:
      return ChangeText();
    case 3:
      return DeleteText();
    default:
      return {};
  }
}

// The result is 30 bytes long, whatever the input. A 17-character text gets (30 - 17) / 2 = 6
// spaces before it and 7 after; an odd space goes to the right, and text over 30 is cut at the
// end.
std::string CentredMessage(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::string(30, ' ');
  const std::size_t last = text.find_last_not_of(' ');
  std::string core(text.substr(first, last - first + 1));
  if (core.size() > 30) core.resize(30);
  std::string out((30 - core.size()) / 2, ' ');
  out += core;
  out.resize(30, ' ');
  return out;
}

void RunForm(Program& program, const FormParams& params, Variables vars) {
  Form form(program, params);
  form.Run(std::move(vars));
}

}  // namespace veska
