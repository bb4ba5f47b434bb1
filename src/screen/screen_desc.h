// Static screen descriptions: what a procedure's window looks like and which fields it
// has, written as one constant table per screen. Items are drawn in table order; the
// fields among them (entry, menu, pause, list bar) are numbered 1, 2, 3 ... in that order.
// Texts are code page 866 bytes (write them in UTF-8 and convert with Cp()).
//
//   const ScreenDesc kEmot = {
//       .lines = 7, .columns = 26, .colour = 0x70,
//       .items = {Text(2, 3, Cp("напечатайте"), Attr(0xf0)),
//                 Entry(3, 23, TextPicture(2), kEmotCode, Attr(0x70), Attr(0x0f),
//                       kLeftJustified),
//                 Menu(NoPicture(), kMenuChoice, ScreenColour(), Reverse(), kWrapping),
//                 MenuItem(5, 3, Cp("Запуск на печать"), Attr(0x74), Attr(0x8e))}};
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace veska {

// Index into the variables a procedure binds when it opens the screen (see Screen::Open).
using VarId = int;
inline constexpr VarId kNoVar = -1;

// The colour of an item: its own attribute or "screen colour" (the colour found at the
// item's first cell after the window was cleared and painted), then optionally made
// bright (| 0x08), blinking (| 0x80) and reversed, in that order.
struct Colour {
  bool screen = false;
  std::uint8_t attr = 0x07;
  bool bright = false;
  bool blink = false;
  bool reverse = false;

  constexpr Colour Bright() const {
    Colour c = *this;
    c.bright = true;
    return c;
  }
  constexpr Colour Blink() const {
    Colour c = *this;
    c.blink = true;
    return c;
  }
  constexpr Colour Reversed() const {
    Colour c = *this;
    c.reverse = true;
    return c;
  }
};
constexpr Colour Attr(std::uint8_t attr) { return Colour{false, attr}; }
constexpr Colour ScreenColour() { return Colour{true, 0}; }

// reverse(a): swap foreground bits 0-2 with background bits 4-6, keep bits 3 and 7.
constexpr std::uint8_t ReverseAttr(std::uint8_t a) {
  return static_cast<std::uint8_t>(((a >> 4) & 7) | (a & 0x88) | ((a & 7) << 4));
}

// The selected colour of a field or menu item: an own colour, or the reverse of the
// item's resolved normal colour.
struct SelectedColour {
  bool reverse_of_normal = true;
  Colour own{};
};
constexpr SelectedColour Selected(Colour own) { return SelectedColour{false, own}; }
constexpr SelectedColour Selected(std::uint8_t attr) { return SelectedColour{false, Attr(attr)}; }
constexpr SelectedColour Reverse() { return SelectedColour{true, {}}; }

// How a value is shown and edited: text of width N, the number picture N05 (five digits
// with leading zeros), or none (an entry field without a picture is a pass-through field).
struct Picture {
  enum class Kind : std::uint8_t { kNone, kText, kNumber } kind = Kind::kNone;
  int width = 0;
};
constexpr Picture NoPicture() { return {}; }
constexpr Picture TextPicture(int width) { return {Picture::Kind::kText, width}; }
constexpr Picture NumberPicture() { return {Picture::Kind::kNumber, 5}; }  // N05

// Field options (bit set).
enum FieldOption : unsigned {
  kRequired = 1u << 0,        // entry: blank text / zero number not accepted
  kLeftJustified = 1u << 1,   // entry: leading spaces removed when stored
  kMovesOnPastEnd = 1u << 2,  // entry: Right / Tab at the end ends the field forward
  kWrapping = 1u << 3,        // menu: Up/Down/Tab wrap around
  // entry continuing the line of the field before: Left / Backspace at the first
  // character go on at the end of that field, keeping the text
  kMovesBackPastStart = 1u << 4,
};

enum class ItemKind : std::uint8_t {
  kText,           // text; byte 0x00 is transparent
  kPaint,          // painted area of lines x columns (keep_characters: recolour only)
  kRepeat,         // the next `group_size` items are drawn down x across times
  kDisplayText,    // display text field of `width` characters, named by `name`
  kDisplayNumber,  // display number field through `picture` (N05), named by `name`
  kEntry,          // entry field (field)
  kMenu,           // menu field (field); its `menu_items` menu items follow it
  kMenuItem,       // one item of the menu field before it
  kPause,          // pause field (field) with prompt `text`
  kListBar,        // list bar (field): first row at line, column; lines = lines of one
                   // row, columns = width of the list area; driven by a ListBarEditor
};

struct Item {
  ItemKind kind = ItemKind::kText;
  int line = 1;      // inside the window, 1-based
  int column = 1;    // inside the window, 1-based
  std::string text;  // kText text, kMenuItem value, kPause prompt (code page 866)
  Colour colour = ScreenColour();
  SelectedColour selected = Reverse();
  int lines = 0;                 // kPaint, kListBar
  int columns = 0;               // kPaint, kListBar
  bool keep_characters = false;  // kPaint
  // kRepeat: item k of the group is drawn at line + (k mod down) x line_step,
  // column + (k div down) x column_step for k = 0 .. down x across - 1.
  int down = 1, across = 1, line_step = 0, column_step = 0, group_size = 0;
  Picture picture{};     // kEntry, kMenu, kDisplayNumber; kDisplayText uses width
  int width = 0;         // kDisplayText
  VarId var = kNoVar;    // kEntry, kMenu (and display fields, optionally)
  int name = 0;          // display fields: the name a procedure writes them by
  unsigned options = 0;  // FieldOption bits
  int menu_items = 0;    // kMenu: number of kMenuItem entries that follow (0: count them)
};

// A whole screen. `position` is the window's top-left corner on the screen, or none to
// place the window beside the active position.
struct ScreenPosition {
  int line = 1;
  int column = 1;
};
struct ScreenDesc {
  int lines = 25;
  int columns = 80;
  std::optional<ScreenPosition> position;
  std::uint8_t colour = 0x07;
  std::vector<Item> items;
};

// A screen over the whole 25 x 80 grid, opened at line 1, column 1, in `colour`.
ScreenDesc WholeScreen(std::uint8_t colour);

// Table helpers: one call per row of a screen's table.
Item Text(int line, int column, std::string cp866, Colour colour = ScreenColour());
Item Paint(int line, int column, int lines, int columns, Colour colour,
           bool keep_characters = false);
Item Repeat(int down, int across, int line_step, int column_step, int group_size);
Item DisplayText(int line, int column, int width, int name, Colour colour = ScreenColour(),
                 VarId var = kNoVar);
Item DisplayNumber(int line, int column, int name, Colour colour = ScreenColour(),
                   VarId var = kNoVar);
Item Entry(int line, int column, Picture picture, VarId var, Colour colour = ScreenColour(),
           SelectedColour selected = Reverse(), unsigned options = 0);
// A pass-through field: an entry field without a picture.
Item PassThrough(int line, int column);
// A menu field; `line`/`column` place its picture area (unused without a picture).
Item Menu(Picture picture, VarId var, Colour colour = ScreenColour(),
          SelectedColour selected = Reverse(), unsigned options = 0, int line = 1, int column = 1);
Item MenuItem(int line, int column, std::string value_cp866, Colour colour = ScreenColour(),
              SelectedColour selected = Reverse());
Item Pause(int line, int column, std::string prompt_cp866 = {});
Item ListBar(int line, int column, int lines_per_row, int columns);

}  // namespace veska
