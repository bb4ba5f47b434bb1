/*
 * Works out, for each item of a menu, which item an arrow key leads to. ComputeNeighbours takes
 * the items in turn and tries rules from strict to loose: the same line for Left and Right,
 * overlapping columns for Up and Down, then plain distance. The helpers scan the whole list and
 * return -1 when nothing fits, which lets the next rule run.
 */
#include "screen/menu_neighbours.h"

#include <algorithm>
#include <cstdlib>

namespace veska {
namespace {

// Both ends are inclusive and a width below 1 counts as 1. Column 5 with width 3 covers 5 to 7, so
// it overlaps an item at column 7 but not one at 8.
bool SpansOverlap(const MenuItemPlace& a, const MenuItemPlace& b) {
  int a_end = a.column + std::max(a.width, 1) - 1;
  int b_end = b.column + std::max(b.width, 1) - 1;
  return a.column <= b_end && b.column <= a_end;
}

// ((line_X - line_Y) x 80 div 25)^2 + (column_X - column_Y)^2; the line difference is
// scaled to the cell aspect so a line counts about as much as three columns.
long Distance(const MenuItemPlace& x, const MenuItemPlace& y) {
  // The division drops the fraction: 1 line counts as 3, 3 lines as 240 / 25 = 9.
  long dl = static_cast<long>(x.line - y.line) * 80 / 25;
  long dc = x.column - y.column;
  return dl * dl + dc * dc;
}

// An exclusive limit on the squared distance. Items 24 lines and 60 columns apart give 76^2 + 60^2
// = 9376 and can be linked; 24 lines and 79 columns give 12017 and cannot.
constexpr long kFarthest = 9999;

// Picks among the items accepted by `want` the one nearest to X by Distance; the earlier
// item wins a tie.
template <typename Want>
int NearestByDistance(std::span<const MenuItemPlace> items, int x, Want want) {
  int best = -1;
  long best_distance = kFarthest;
  for (int y = 0; y < static_cast<int>(items.size()); ++y) {
    if (y == x || !want(items[y])) continue;
    long d = Distance(items[x], items[y]);
    if (d < best_distance) {
      best = y;
      best_distance = d;
    }
  }
  return best;
}

// Nearest overlapping item on the lines selected by `line_ok`, ordered by line distance,
// then column distance, then by `prefer_left`.
template <typename LineOk>
int NearestOverlapping(std::span<const MenuItemPlace> items, int x, LineOk line_ok,
                       bool prefer_left) {
  const MenuItemPlace& px = items[x];
  int best = -1;
  for (int y = 0; y < static_cast<int>(items.size()); ++y) {
    const MenuItemPlace& py = items[y];
    if (y == x || !line_ok(py.line) || !SpansOverlap(px, py)) continue;
    if (best < 0) {
      best = y;
      continue;
    }
    const MenuItemPlace& pb = items[best];
    int dl_y = std::abs(py.line - px.line), dl_b = std::abs(pb.line - px.line);
    int dc_y = std::abs(py.column - px.column), dc_b = std::abs(pb.column - px.column);
    // With X at column 10 and candidates at 8 and 12 on one line, both are 2 away: prefer_left
    // takes 8, otherwise 12 wins. A full tie keeps the earlier item.
    bool better = dl_y != dl_b   ? dl_y < dl_b
                  : dc_y != dc_b ? dc_y < dc_b
                  : prefer_left  ? py.column < pb.column
                                 : py.column > pb.column;
    if (better) best = y;
  }
  return best;
}

// The item of X's line farthest to one side (leftmost or rightmost), X excluded.
int ExtremeOnLine(std::span<const MenuItemPlace> items, int x, bool leftmost) {
  int best = -1;
  for (int y = 0; y < static_cast<int>(items.size()); ++y) {
    if (y == x || items[y].line != items[x].line) continue;
    if (best < 0 ||
        (leftmost ? items[y].column < items[best].column : items[y].column > items[best].column)) {
      best = y;
    }
  }
  return best;
}

int NearestOnLine(std::span<const MenuItemPlace> items, int x, bool to_right) {
  int best = -1;
  const MenuItemPlace& px = items[x];
  for (int y = 0; y < static_cast<int>(items.size()); ++y) {
    const MenuItemPlace& py = items[y];
    if (y == x || py.line != px.line) continue;
    // An item in X's own column counts as neither left nor right of it.
    if (to_right ? py.column <= px.column : py.column >= px.column) continue;
    if (best < 0 || std::abs(py.column - px.column) < std::abs(items[best].column - px.column)) {
      best = y;
    }
  }
  return best;
}

}  // namespace

std::vector<Neighbours> ComputeNeighbours(std::span<const MenuItemPlace> items, bool wrapping) {
  std::vector<Neighbours> result(items.size());
  for (int x = 0; x < static_cast<int>(items.size()); ++x) {
    const MenuItemPlace& px = items[x];
    Neighbours& n = result[x];

    n.right = NearestOnLine(items, x, true);
    // Left and Right go round the line whatever `wrapping` says: with items at columns 5, 20 and
    // 35, Right from 35 takes 5.
    if (n.right < 0) n.right = ExtremeOnLine(items, x, true);
    n.left = NearestOnLine(items, x, false);
    if (n.left < 0) n.left = ExtremeOnLine(items, x, false);

    n.up = NearestOverlapping(
        items, x, [&](int line) { return line < px.line; }, true);
    n.down = NearestOverlapping(
        items, x, [&](int line) { return line > px.line; }, false);
    if (wrapping) {
      // Wrap to the far end of the column: the bottom-most (top-most) overlapping item.
      if (n.up < 0) {
        int bottom = -1;
        for (int y = 0; y < static_cast<int>(items.size()); ++y) {
          if (y != x && SpansOverlap(px, items[y]) &&
              (bottom < 0 || items[y].line > items[bottom].line)) {
            bottom = y;
          }
        }
        n.up = bottom;
      }
      if (n.down < 0) {
        int top = -1;
        for (int y = 0; y < static_cast<int>(items.size()); ++y) {
          if (y != x && SpansOverlap(px, items[y]) &&
              (top < 0 || items[y].line < items[top].line)) {
            top = y;
          }
        }
        n.down = top;
      }
    }

    // No overlapping item was found, so overlap is dropped as a condition while the direction
    // still holds.
    if (n.up < 0) {
      n.up = NearestByDistance(items, x, [&](const MenuItemPlace& y) { return y.line < px.line; });
    }
    if (n.down < 0) {
      n.down =
          NearestByDistance(items, x, [&](const MenuItemPlace& y) { return y.line > px.line; });
    }
    // Still -1 here means that X is alone on its line, as ExtremeOnLine accepts any other item
    // there.
    if (n.left < 0) {
      n.left =
          NearestByDistance(items, x, [&](const MenuItemPlace& y) { return y.column < px.column; });
    }
    if (n.right < 0) {
      n.right =
          NearestByDistance(items, x, [&](const MenuItemPlace& y) { return y.column > px.column; });
    }
    auto any = [](const MenuItemPlace&) { return true; };
    if (n.left < 0) n.left = NearestByDistance(items, x, any);
    if (n.right < 0) n.right = NearestByDistance(items, x, any);
  }
  return result;
}

}  // namespace veska
