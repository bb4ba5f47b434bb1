/*
 * Adds a text search to a phrase list. AddPhraseSearch puts the key and FindPhrase into the list's
 * parameters; when the search is called, FindPhrase has AskText read a text in a small window and
 * passes a matching test to the list's FindNext. The last text is kept in the Browse object, which
 * is what lets an empty entry repeat the search.
 */
#include "procedures/phrase_search.h"

#include <optional>
#include <string>

#include "platform/cp866.h"
#include "procedures/text_runs.h"
#include "storage/records.h"
#include "storage/wording.h"

namespace veska {

namespace {

constexpr VarId kTextVar = 0;
// The pass-through is field 1 and the entry field 2.
constexpr int kTextField = 2;
constexpr int kTextLength = 35;

// The window that asks for the text, in the middle of the list.
const ScreenDesc& PhraseSearchScreen() {
  static const ScreenDesc desc = [] {
    constexpr std::uint8_t kWindow = 0x70, kFrame = 0x79, kKey = 0x74, kEntry = 0x0f;
    ScreenDesc d;
    d.lines = 4;
    d.columns = 48;
    // Centred across 80 columns: 16 are left free on each side of the 48.
    d.position = ScreenPosition{11, 17};
    d.colour = kWindow;
    d.items = {
        Text(1, 1, Cp("┌" + Rep("─", 16) + " Поиск фразы " + Rep("─", 17) + "┐"), Attr(kFrame)),
        Repeat(2, 1, 1, 0, 2),
        Text(2, 1, Cp("│"), Attr(kFrame)),
        Text(2, 48, Cp("│"), Attr(kFrame)),
        Text(4, 1, Cp("└" + Rep("─", 46) + "┘"), Attr(kFrame)),
        Text(2, 3, Cp("Найти:"), Attr(kWindow)),
    };
    AppendRuns(d.items, 3, 3,
               {{"Enter", kKey},
                {" - искать (пусто: снова)  ", kWindow},
                {"Esc", kKey},
                {" - отмена", kWindow}});
    d.items.push_back(PassThrough(2, 10));
    d.items.push_back(
        Entry(2, 10, TextPicture(kTextLength), kTextVar, Attr(kEntry), Selected(kEntry)));
    return d;
  }();
  return desc;
}

// The text typed into the window, without its padding; nullopt when it was left with
// Esc or Ctrl-Esc.
std::optional<std::string> AskText(Screen& s) {
  // vars refers to the storage of text, and the window is opened on vars, so both are declared
  // before it and outlive it.
  TextVar<kTextLength> text;
  Variables vars = {text.span()};
  Window window = s.Open(PhraseSearchScreen(), vars);
  for (;;) {
    s.Alert();
    s.Alert(key::kCtrlEsc);
    s.Alert(key::kCtrlEnter);
    s.FieldInput();
    const key::Code last = s.LastKey();
    const int field = s.CurrentField();
    if (last == key::kCtrlEsc) return std::nullopt;
    if (last == key::kCtrlEnter) {
      // Ctrl-Enter is taken as a finish from wherever the input stands, so the entry's content is
      // copied into text explicitly before the loop ends.
      s.CopyToVariables(kTextField, kTextField);
      break;
    }
    if (field == kTextField) break;
    // Reached only from the pass-through field: Esc there cancels, while another key sends the
    // loop round for more input.
    if (last == key::kEsc) return std::nullopt;
  }
  return std::string(storage::TrimRight(text.view()));
}

void FindPhrase(Browse& browse) {
  Screen& s = browse.program().screen;
  const std::optional<std::string> typed = AskText(s);
  if (!typed) return;
  // A reference into the list's state: after a search for "abc", an empty entry leaves "abc" in
  // place and looks for it again. A cancelled window returns before this, so it keeps the old text
  // too.
  std::string& text = browse.search_text();
  if (!typed->empty()) text = *typed;
  if (text.empty()) return;  // nothing typed and nothing to search again for
  const auto matches = [&text](std::span<const std::uint8_t> record) {
    return storage::PhraseContains(record, text);
  };
  if (!browse.FindNext(matches)) {
    s.Beep();
    browse.ShowMessage(Cp("Не найдено: \"") + text + "\"");
  }
}

}  // namespace

// Call it before the list runs; it replaces whatever message_display was set earlier.
void AddPhraseSearch(BrowseParams& params, int message_display) {
  params.search_key = kPhraseSearchKey;
  params.search = FindPhrase;
  params.message_display = message_display;
}

}  // namespace veska
