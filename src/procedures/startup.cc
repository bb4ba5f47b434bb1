// TALMO (module TALMO): the program from start to end. It clears the screen, has both data files
// opened (G_OPENFILES), runs the main menu and leaves a blank light-grey screen behind.
// G_OPENFILES2 makes one file usable: it creates a missing data file, rebuilds missing
// key files, and keeps the user on the stop screen for anything it cannot repair.
#include "procedures/startup.h"

#include <string>
#include <string_view>

#include "platform/cp866.h"
#include "procedures/main_menu.h"
#include "storage/records.h"

namespace veska {

namespace {

constexpr int kKeyFileMissing = 46;
constexpr int kDataFileMissing = 2;
constexpr int kMemoFile = 73;

// The text centred in the 80 columns of the bottom line, in the current colours.
void ShowOnBottomLine(Screen& screen, std::string_view text) {
  std::string line(80, ' ');
  const std::size_t shown = std::min<std::size_t>(text.size(), 80);
  line.replace((80 - shown) / 2, shown, text.substr(0, shown));
  screen.ShowText(25, 1, line);
}

// The file cannot be used: the stop screen again and again, until the user ends the
// program there with Esc.
[[noreturn]] void StopForever(Screen& screen, const std::string& text) {
  for (;;) screen.Stop(text);
}

}  // namespace

void G_OPENFILES2(Program& program, RecordFile& file) {
  Screen& screen = program.screen;
  TextVar<64> name;
  name.Assign(file.Name());
  const std::string padded(name.view());
  const std::string trimmed(storage::TrimRight(name.view()));

  ShowOnBottomLine(screen, Cp("ОТКРЫТИЕ ФАЙЛА: ") + trimmed);
  file.OPEN();
  if (file.ERROR().empty()) return;

  switch (file.ERRORCODE()) {
    case kKeyFileMissing:
      screen.SetColour(0, 7);
      ShowOnBottomLine(screen, Cp("ПЕРЕСТРОЕНИЕ КЛЮЧЕЙ ДЛЯ ФАЙЛА: ") + trimmed);
      file.BUILD();
      if (!file.ERROR().empty()) {
        StopForever(screen,
                    Cp("Невозможно построить ") + padded + Cp(" - Ошибка: ") + file.ERROR());
      }
      screen.SetColour(7, 0);
      screen.ClearArea(25, 1, 1, 80);
      return;
    case kDataFileMissing:
      file.CREATE();
      if (!file.ERROR().empty()) {
        StopForever(screen, Cp("Невозможно создать ") + padded + Cp(" - Ошибка: ") + file.ERROR());
      }
      return;
    case kMemoFile:
      StopForever(screen, Cp("Невозможно открыть Memo-файл для ") + padded);
    default:
      // Includes a file opened read-only (67): it is open, but the program cannot work
      // with it.
      StopForever(screen, Cp("Невозможно открыть ") + padded + Cp(" - Ошибка: ") + file.ERROR());
  }
}

void G_OPENFILES(Program& program) {
  G_OPENFILES2(program, program.PHRASE);
  G_OPENFILES2(program, program.AFFEKT);
  program.screen.ClearArea();
}

void TALMO(Program& program) {
  Screen& screen = program.screen;
  screen.SetColour(7, 0);
  screen.ClearArea();
  // The help file would be TALMO.HLP, but no screen sets a help topic, so it is never
  // named to the screen model.
  G_OPENFILES(program);
  screen.ClearColour();
  TALMO_(program);
  // The main menu's window is closed: the cleared screen from start-up shows again.
  screen.SetCursor(25, 1);
  screen.Present();
}

}  // namespace veska
