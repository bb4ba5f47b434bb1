/*
 * Builds the rows of a screen table as plain Item values. Each helper starts from a default Item,
 * sets its kind and the members given to it, and leaves the others at the defaults of the struct.
 * Nothing is checked or drawn here: positions stay relative to the window, and field numbers
 * follow from the order of the rows in the table.
 */
#include "screen/screen_desc.h"

#include <utility>

namespace veska {

Item Text(int line, int column, std::string cp866, Colour colour) {
  Item item;
  item.kind = ItemKind::kText;
  item.line = line;
  item.column = column;
  item.text = std::move(cp866);
  item.colour = colour;
  return item;
}

Item Paint(int line, int column, int lines, int columns, Colour colour, bool keep_characters) {
  Item item;
  item.kind = ItemKind::kPaint;
  item.line = line;
  item.column = column;
  item.lines = lines;
  item.columns = columns;
  item.colour = colour;
  item.keep_characters = keep_characters;
  return item;
}

// Applies to the group_size rows right after it, so a row inserted there changes what is repeated.
// With down 3, across 2, line_step 1 and column_step 10, copy k = 4 lands 4 mod 3 = 1 line down
// and 4 div 3 = 1 step, 10 columns, to the right.
Item Repeat(int down, int across, int line_step, int column_step, int group_size) {
  Item item;
  item.kind = ItemKind::kRepeat;
  item.down = down;
  item.across = across;
  item.line_step = line_step;
  item.column_step = column_step;
  item.group_size = group_size;
  return item;
}

Item DisplayText(int line, int column, int width, int name, Colour colour, VarId var) {
  Item item;
  item.kind = ItemKind::kDisplayText;
  item.line = line;
  item.column = column;
  item.width = width;
  item.name = name;
  item.colour = colour;
  item.var = var;
  return item;
}

Item DisplayNumber(int line, int column, int name, Colour colour, VarId var) {
  Item item;
  item.kind = ItemKind::kDisplayNumber;
  item.line = line;
  item.column = column;
  item.picture = NumberPicture();
  // Taken from the picture, so the field is 5 cells wide and follows any change to NumberPicture.
  item.width = item.picture.width;
  item.name = name;
  item.colour = colour;
  item.var = var;
  return item;
}

Item Entry(int line, int column, Picture picture, VarId var, Colour colour, SelectedColour selected,
           unsigned options) {
  Item item;
  item.kind = ItemKind::kEntry;
  item.line = line;
  item.column = column;
  item.picture = picture;
  item.var = var;
  item.colour = colour;
  item.selected = selected;
  item.options = options;
  return item;
}

ScreenDesc WholeScreen(std::uint8_t colour) {
  ScreenDesc desc;
  // With a position set, the window is not placed beside the active position. The size stays at
  // the default 25 x 80, which fills the grid from this corner.
  desc.position = ScreenPosition{1, 1};
  desc.colour = colour;
  return desc;
}

// The kind has to stay kEntry with an empty picture, because FieldState::pass_through() tests
// exactly that pair. The row still takes a field number.
Item PassThrough(int line, int column) { return Entry(line, column, NoPicture(), kNoVar); }

// Leaves menu_items at 0, which means the items are counted, so the MenuItem rows must come
// directly after this one.
Item Menu(Picture picture, VarId var, Colour colour, SelectedColour selected, unsigned options,
          int line, int column) {
  Item item;
  item.kind = ItemKind::kMenu;
  item.line = line;
  item.column = column;
  item.picture = picture;
  item.var = var;
  item.colour = colour;
  item.selected = selected;
  item.options = options;
  return item;
}

Item MenuItem(int line, int column, std::string value_cp866, Colour colour,
              SelectedColour selected) {
  Item item;
  item.kind = ItemKind::kMenuItem;
  item.line = line;
  item.column = column;
  item.text = std::move(value_cp866);
  item.colour = colour;
  item.selected = selected;
  return item;
}

Item Pause(int line, int column, std::string prompt_cp866) {
  Item item;
  item.kind = ItemKind::kPause;
  item.line = line;
  item.column = column;
  item.text = std::move(prompt_cp866);
  return item;
}

Item ListBar(int line, int column, int lines_per_row, int columns) {
  Item item;
  item.kind = ItemKind::kListBar;
  item.line = line;
  item.column = column;
  item.lines = lines_per_row;
  item.columns = columns;
  return item;
}

}  // namespace veska
