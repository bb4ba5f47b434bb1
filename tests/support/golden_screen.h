// Golden-screen comparisons for tests: a region of a CellGrid against expected text lines
// (UTF-8, converted through code page 866) and, optionally, an attribute map beside them
// with one letter per cell, mapped to attribute bytes through a legend.
//
//   EXPECT_TRUE(GoldenScreen(terminal.grid(), 6, 27)
//                   .Text({"┌─◄ АФФЕКТИВННЫЙ VESKA ►─┐",
//                          "│                        │"})
//                   .Attrs({"cccccccccccccccccccccccccc",
//                           "cccccccccccccccccccccccccc"})
//                   .Legend({{'c', 0x30}, {'y', 0x0e}})
//                   .Check());
//
// In the attribute map a space or '.' leaves a cell's colour unchecked. Text lines
// shorter than the longest are padded with spaces, so trailing blanks are checked. On a
// mismatch the result prints the expected and actual screens, text and colours, and
// lists each differing cell with its screen line and column.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/cell.h"
#include "platform/cp866.h"

namespace veska::testing {

// The cells of one screen line from `column`, `width` wide, as UTF-8.
inline std::string ScreenText(const CellGrid& grid, int line, int column, int width) {
  std::string bytes;
  for (int c = column; c < column + width && c <= kScreenColumns; ++c) {
    bytes.push_back(static_cast<char>(grid.at(line, c).ch));
  }
  return Cp866ToUtf8(bytes);
}

class GoldenScreen {
 public:
  GoldenScreen(const CellGrid& grid, int line, int column)
      : grid_(grid), line_(line), column_(column) {}

  GoldenScreen& Text(std::vector<std::string> utf8_lines) {
    text_ = std::move(utf8_lines);
    return *this;
  }
  GoldenScreen& Attrs(std::vector<std::string> letter_lines) {
    attrs_ = std::move(letter_lines);
    return *this;
  }
  GoldenScreen& Legend(std::map<char, std::uint8_t> legend) {
    legend_ = std::move(legend);
    return *this;
  }

  ::testing::AssertionResult Check() const {
    std::string problems;
    std::vector<std::string> expected;
    std::size_t width = 0;
    for (const std::string& line : text_) {
      std::optional<std::string> cp = Utf8ToCp866(line);
      if (!cp) return ::testing::AssertionFailure() << "expected text not in cp866: " << line;
      expected.push_back(*cp);
      width = std::max(width, cp->size());
    }
    for (const std::string& line : attrs_) width = std::max(width, line.size());
    std::size_t lines = std::max(expected.size(), attrs_.size());
    for (std::string& line : expected) line.resize(width, ' ');

    std::vector<std::string> diffs;
    for (std::size_t l = 0; l < lines; ++l) {
      for (std::size_t c = 0; c < width; ++c) {
        int sl = line_ + static_cast<int>(l), sc = column_ + static_cast<int>(c);
        if (sl > kScreenLines || sc > kScreenColumns) {
          diffs.push_back(Where(sl, sc) + ": outside the screen");
          continue;
        }
        const Cell& cell = grid_.at(sl, sc);
        if (l < expected.size() && static_cast<std::uint8_t>(expected[l][c]) != cell.ch) {
          diffs.push_back(Where(sl, sc) + ": character '" + Glyph(expected[l][c]) + "' wanted, '" +
                          Glyph(static_cast<char>(cell.ch)) + "' found");
        }
        if (l < attrs_.size() && c < attrs_[l].size()) {
          char letter = attrs_[l][c];
          if (letter == ' ' || letter == '.') continue;
          auto it = legend_.find(letter);
          if (it == legend_.end()) {
            diffs.push_back(Where(sl, sc) + ": letter '" + letter + "' missing from the legend");
          } else if (it->second != cell.attr) {
            diffs.push_back(Where(sl, sc) + ": colour " + Hex(it->second) + " ('" + letter +
                            "') wanted, " + Hex(cell.attr) + " ('" + LetterOf(cell.attr) +
                            "') found");
          }
        }
      }
    }
    if (diffs.empty()) return ::testing::AssertionSuccess();

    std::string out = "screen region at line " + std::to_string(line_) + ", column " +
                      std::to_string(column_) + " differs in " + std::to_string(diffs.size()) +
                      " cell(s)\n";
    out += "expected:\n";
    for (std::size_t l = 0; l < lines; ++l) {
      out += "  |" + (l < expected.size() ? Cp866ToUtf8(expected[l]) : std::string()) + "|";
      if (l < attrs_.size()) out += "   " + attrs_[l];
      out += "\n";
    }
    out += "actual:\n";
    for (std::size_t l = 0; l < lines; ++l) {
      int sl = line_ + static_cast<int>(l);
      if (sl > kScreenLines) break;
      out += "  |" + ScreenText(grid_, sl, column_, static_cast<int>(width)) + "|   ";
      for (std::size_t c = 0; c < width && column_ + static_cast<int>(c) <= kScreenColumns; ++c) {
        out += LetterOf(grid_.at(sl, column_ + static_cast<int>(c)).attr);
      }
      out += "\n";
    }
    out += "differences:\n";
    const std::size_t kShown = 40;
    for (std::size_t k = 0; k < diffs.size() && k < kShown; ++k) out += "  " + diffs[k] + "\n";
    if (diffs.size() > kShown)
      out += "  ... and " + std::to_string(diffs.size() - kShown) + " more\n";
    return ::testing::AssertionFailure() << out;
  }

 private:
  static std::string Where(int line, int column) {
    return "line " + std::to_string(line) + " col " + std::to_string(column);
  }
  static std::string Hex(std::uint8_t attr) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "0x%02x", attr);
    return buffer;
  }
  static std::string Glyph(char ch) { return Cp866ToUtf8(std::string(1, ch)); }
  char LetterOf(std::uint8_t attr) const {
    for (const auto& [letter, value] : legend_) {
      if (value == attr) return letter;
    }
    return '?';
  }

  const CellGrid& grid_;
  int line_, column_;
  std::vector<std::string> text_;
  std::vector<std::string> attrs_;
  std::map<char, std::uint8_t> legend_;
};

}  // namespace veska::testing
