// The training lists, the dialog list and the affect list over the fake terminal and
// clock, on real data files in a scratch working directory, with a recording random
// source, a terminal that keeps every presented frame with its time, and the standard
// printer captured to a file.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "patterns/program.h"
#include "patterns/storage_record_file.h"
#include "platform/cp866.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "screen/screen.h"
#include "tests/procedures/list_files.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/directory_file_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/golden_screen.h"

namespace veska::testing {

// Seeded draws, or the queued values while there are any; every requested range is kept.
class RecordingRandom : public RandomSource {
 public:
  std::deque<std::uint32_t> queued;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;

  std::uint32_t Uniform(std::uint32_t low, std::uint32_t high) override {
    ranges.emplace_back(low, high);
    if (queued.empty()) return seeded_.Uniform(low, high);
    const std::uint32_t v = queued.front();
    queued.pop_front();
    return v;
  }

 private:
  Mt19937Random seeded_{11};
};

struct Frame {
  std::int64_t at;
  CellGrid grid;
};

class FrameTerminal : public FakeTerminal {
 public:
  explicit FrameTerminal(FakeClock& clock) : FakeTerminal(clock), clock_(clock) {}
  void Present(const CellGrid& grid, const CursorState& cursor) override {
    FakeTerminal::Present(grid, cursor);
    frames.push_back({clock_.NowHundredths(), grid});
  }
  // The script ends where the program next waits for a key: the screen and the clock
  // stay as they were then, without the idle blanking that a long wait would bring.
  key::Code ReadKey(std::int64_t timeout_hundredths) override {
    if (pending() == 0) throw OutOfKeys();
    return FakeTerminal::ReadKey(timeout_hundredths);
  }
  std::vector<Frame> frames;

 private:
  FakeClock& clock_;
};

class ListTest : public ::testing::Test {
 protected:
  ListTest() { OpenOrCreate(files); }

  // Adds a phrase (texts in UTF-8); returns its record number.
  std::uint32_t AddPhrase(int number, const std::string& english1, const std::string& russian1,
                          const std::string& affect = "01", const std::string& english2 = "",
                          const std::string& russian2 = "") {
    RecordFile& f = files.PHRASE;
    f.ClearBuffer();
    storage::AssignText(program.PHR.NUMBER(), Num(number));
    storage::AssignText(program.PHR.PHR_RUSS1(), Cp(english1));
    storage::AssignText(program.PHR.PHR_RUSS2(), Cp(english2));
    storage::AssignText(program.PHR.PHR_ENGL1(), Cp(russian1));
    storage::AssignText(program.PHR.PHR_ENGL2(), Cp(russian2));
    storage::AssignText(program.PHR.R_PROKL(), affect);
    EXPECT_EQ(f.ADD(), 0);
    return f.POINTER();
  }
  void AddNumbers(int first, int last) {
    for (int n = first; n <= last; ++n) {
      AddPhrase(n, "english " + std::to_string(n), "русский " + std::to_string(n));
    }
  }
  void AddAffect(const std::string& code, const std::string& name_utf8) {
    files.AFFEKT.ClearBuffer();
    storage::AssignText(program.AFF.NUMB_AFF(), code);
    storage::AssignText(program.AFF.NAME_AFF(), Cp(name_utf8));
    ASSERT_EQ(files.AFFEKT.ADD(), 0);
  }
  bool HasPhrase(int number) {
    files.PHRASE.ClearBuffer();
    storage::AssignText(program.PHR.NUMBER(), Num(number));
    return files.PHRASE.GET_BY_KEY(1) == 0;
  }
  void DeleteRecord(RecordFile& f, std::uint32_t record) {
    ASSERT_EQ(f.GET(record), 0);
    ASSERT_EQ(f.DELETE(), 0);
  }

  // Keys a second apart, so that each is handled on its own (past the typing pause).
  void Keys(std::initializer_list<key::Code> keys) {
    for (key::Code k : keys) terminal.Type(k, 100);
  }
  // Runs a procedure until it returns (true) or waits for a key past the script (false).
  template <typename Procedure>
  bool Run(Procedure procedure) {
    try {
      procedure(program);
      return true;
    } catch (const OutOfKeys&) {
      return false;
    }
  }

  std::string At(int line, int column, int width) {
    return ScreenText(terminal.grid(), line, column, width);
  }
  std::uint8_t AttrAt(int line, int column) { return terminal.grid().at(line, column).attr; }
  std::string Trimmed(std::span<std::uint8_t> field) {
    return Cp866ToUtf8(std::string(storage::TrimRight(storage::TextOf(field))));
  }
  std::string PrinterOutput() {
    std::ifstream in(dir.At("prn.out"), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static PrinterSettings CapturedPrinter(const ScratchDir& d) {
    PrinterSettings s;
    s.standard = "/bin/sh -c 'cat >> " + d.At("prn.out") + "'";
    return s;
  }

  ScratchDir dir;
  FakeClock clock;
  FrameTerminal terminal{clock};
  Screen screen{terminal, clock};
  RecordingRandom random;
  AbortingCriticalErrorHandler prompt;
  ProgramFiles files{HostFileSystem(), clock, &prompt, "TestOwner123", dir.path()};
  Printer printer{CapturedPrinter(dir), prompt};
  DirectoryFileSystem working_directory{HostFileSystem(), dir.path()};
  Program program{screen, clock, random, working_directory, files.PHRASE, files.AFFEKT, &printer};
};

}  // namespace veska::testing
