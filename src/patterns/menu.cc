#include "patterns/menu.h"

#include <cstddef>

#include "platform/cp866.h"

namespace veska {

namespace {

// Returns true when the chosen item leaves the menu.
bool RunChosenItem(Program& program, int choice, const std::vector<MenuItemCall>& items) {
  if (choice < 1 || static_cast<std::size_t>(choice) > items.size()) return false;
  const MenuItemCall& item = items[static_cast<std::size_t>(choice - 1)];
  if (!item.call) return true;
  item.call(program);
  return false;
}

// Copies into their variables the entry fields that the user has been in. A field not
// yet entered shows nothing on the screen (its value appears only when it is entered),
// so copying it would overwrite the value it holds with blanks.
void CopyShownFields(Screen& s) {
  for (int field = 1; field <= s.FieldCount(); ++field) {
    if (s.field(field).visited) s.CopyToVariables(field, field);
  }
}

}  // namespace

// The procedure of an extra key, or nullptr.
static const MenuKeyCall* KeyCallOf(key::Code last, const std::vector<MenuKeyCall>& key_calls) {
  for (const MenuKeyCall& k : key_calls) {
    if (k.key == last) return &k;
  }
  return nullptr;
}

KeyTable MenuKeys(const std::vector<MenuKeyCall>& key_calls) {
  KeyTable keys = {
      {{key::kUp, key::kDown}, Cp("↓↑"), Cp("пункт ниже, выше")},
      {{key::kLeft, key::kRight}, Cp("←→"), Cp("соседний пункт в сторону")},
      {{key::kHome, key::kEnd}, "Home End", Cp("первый, последний пункт")},
      {{key::kTab, key::kShiftTab}, "Tab Shift-Tab", Cp("следующий, предыдущий пункт")},
      {{}, Cp("символ"), Cp("пункт, который с него начинается"), true},
      {{key::kEnter}, "Enter", Cp("выбрать пункт")},
      {{key::kEsc}, "Esc", Cp("назад; из первого поля - выход")},
      {{key::kCtrlEnter}, "Ctrl-Enter", Cp("принять всё и войти в первый пункт")},
      {{key::kCtrlEsc}, "Ctrl-Esc", Cp("выход")},
  };
  for (const MenuKeyCall& k : key_calls) keys.push_back({{k.key}, k.label, k.action});
  keys.push_back(HelpKey());
  return keys;
}

void RunMenu(Program& program, const ScreenDesc& screen, Variables vars, const MenuFields& fields,
             const std::vector<MenuItemCall>& items, const std::vector<MenuKeyCall>& key_calls,
             const std::string& help_title) {
  Screen& s = program.screen;
  TextVar<32> choice;
  if (fields.choice != kNoVar) {
    const auto slot = static_cast<std::size_t>(fields.choice);
    if (vars.size() <= slot) vars.resize(slot + 1);
    vars[slot] = choice.span();
  }
  Window window = s.Open(screen, vars);
  s.HideCursor();
  if (!help_title.empty()) SetKeyHelp(s, help_title, MenuKeys(key_calls));
  for (;;) {
    s.Alert();
    s.Alert(key::kCtrlEsc);
    s.Alert(key::kCtrlEnter);
    for (const MenuKeyCall& k : key_calls) s.Alert(k.key);
    s.FieldInput();
    const key::Code last = s.LastKey();
    if (last == key::kCtrlEsc) return;
    if (const MenuKeyCall* key_call = KeyCallOf(last, key_calls)) {
      const int field = s.CurrentField();
      key_call->call(program, field);
      s.Select(field);
      continue;
    }
    if (last == key::kCtrlEnter) {
      // Accept the fields as they stand: the one that was interrupted and every field
      // after it complete with their values, down to the final menu's first item.
      CopyShownFields(s);
      s.Select(s.CurrentField());
      s.SelectCompleteAll();
      continue;
    }
    const int field = s.CurrentField();
    if (field == 1) {
      if (last == key::kEsc) return;
    } else if (field == fields.pre_menu) {
      // Esc goes back to the field before it; anything else on into the final menu.
      s.Select(last == key::kEsc ? fields.pre_menu - 1 : fields.pre_menu + 1);
    } else if (field == fields.final_menu) {
      if (RunChosenItem(program, s.Choice(), items)) return;
    }
    // A value field: field input goes on with the next field.
  }
}

}  // namespace veska
