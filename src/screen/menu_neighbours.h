// Neighbours of menu items: for each item, which item Up, Down, Left and Right go to,
// computed once from the items' lines, columns and widths when the screen opens.
#pragma once

#include <span>
#include <vector>

namespace veska {

struct MenuItemPlace {
  int line = 0;
  int column = 0;
  int width = 0;
};

// Indices into the item list; -1 when there is no item in that direction.
struct Neighbours {
  int up = -1;
  int down = -1;
  int left = -1;
  int right = -1;
};

std::vector<Neighbours> ComputeNeighbours(std::span<const MenuItemPlace> items, bool wrapping);

}  // namespace veska
