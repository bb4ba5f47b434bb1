// The phrase lists and the phrase form over the fake terminal and clock, on real data
// files in a scratch working directory. The PHRASE file is seen through a counting
// pass-through, so that tests can tell how many searches a key caused.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "patterns/program.h"
#include "patterns/storage_record_file.h"
#include "platform/cp866.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "screen/screen.h"
#include "tests/procedures/list_files.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/directory_file_system.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"
#include "tests/support/golden_screen.h"

namespace veska::testing {

// Forwards every operation to the real file and counts the positioning at a key value.
class CountingRecordFile : public RecordFile {
 public:
  explicit CountingRecordFile(RecordFile& file) : f_(file) {}
  int searches = 0;

  std::span<std::uint8_t> buffer() override { return f_.buffer(); }
  void ClearBuffer() override { f_.ClearBuffer(); }
  void ClearBufferHigh() override { f_.ClearBufferHigh(); }
  void ClearBufferLow() override { f_.ClearBufferLow(); }
  std::string Name() override { return f_.Name(); }
  int OPEN() override { return f_.OPEN(); }
  int CREATE() override { return f_.CREATE(); }
  int BUILD() override { return f_.BUILD(); }
  void SET(int key) override { f_.SET(key); }
  void SET_AT(int key) override {
    ++searches;
    f_.SET_AT(key);
  }
  void SET_AT(int key, std::uint32_t ptr) override { f_.SET_AT(key, ptr); }
  int NEXT() override { return f_.NEXT(); }
  int PREVIOUS() override { return f_.PREVIOUS(); }
  void SKIP(std::int32_t count) override { f_.SKIP(count); }
  int GET(std::uint32_t ptr) override { return f_.GET(ptr); }
  int GET_BY_KEY(int key) override { return f_.GET_BY_KEY(key); }
  int ADD() override { return f_.ADD(); }
  int PUT() override { return f_.PUT(); }
  int DELETE() override { return f_.DELETE(); }
  bool DUPLICATE(int key) override { return f_.DUPLICATE(key); }
  std::uint32_t POINTER() override { return f_.POINTER(); }
  std::uint32_t RECORDS() override { return f_.RECORDS(); }
  bool EOF_() override { return f_.EOF_(); }
  bool BOF_() override { return f_.BOF_(); }
  void CACHE(int key, double share) override { f_.CACHE(key, share); }
  void FREE(int key) override { f_.FREE(key); }
  int ERRORCODE() override { return f_.ERRORCODE(); }
  std::string ERROR() override { return f_.ERROR(); }

 private:
  RecordFile& f_;
};

// Stops the program under test at the first key wait past the script, before the idle
// blanker would replace the last frame, so that the frame stays for the checks.
class StoppingTerminal : public FakeTerminal {
 public:
  using FakeTerminal::FakeTerminal;
  key::Code ReadKey(std::int64_t timeout_hundredths) override {
    if (pending() == 0) throw OutOfKeys();
    return FakeTerminal::ReadKey(timeout_hundredths);
  }
};

class PhraseListTest : public ::testing::Test {
 protected:
  PhraseListTest() { OpenOrCreate(files); }

  // Adds a phrase; English and Russian are UTF-8 (the first halves).
  void AddPhrase(int number, const std::string& english, const std::string& russian = "ру",
                 const std::string& affect = "01") {
    RecordFile& f = files.PHRASE;
    f.ClearBuffer();
    storage::AssignText(program.PHR.NUMBER(), Num(number));
    storage::AssignText(program.PHR.PHR_RUSS1(), Cp(english));
    storage::AssignText(program.PHR.PHR_ENGL1(), Cp(russian));
    storage::AssignText(program.PHR.R_PROKL(), affect);
    ASSERT_EQ(f.ADD(), 0);
  }
  void AddNumbers(int first, int last) {
    for (int n = first; n <= last; ++n) AddPhrase(n, "phrase " + std::to_string(n));
  }

  // Keys far enough apart that each is handled on its own (past the typing pause).
  void Keys(std::initializer_list<key::Code> keys) {
    for (key::Code k : keys) terminal.Type(k, 100);
  }
  void Text(const std::string& cp866) {
    for (unsigned char c : cp866) terminal.Type(c, 100);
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

  // The phrase numbers of the records in number order, read from the file.
  std::vector<std::string> FileNumbers() {
    std::vector<std::string> out;
    RecordFile& f = files.PHRASE;
    f.SET(1);
    while (f.NEXT() == 0) out.emplace_back(storage::TextOf(program.PHR.NUMBER()));
    return out;
  }
  // The phrase with a number, read from the file (its whole record buffer).
  bool ReadPhrase(int number) {
    files.PHRASE.ClearBuffer();
    storage::AssignText(program.PHR.NUMBER(), Num(number));
    return files.PHRASE.GET_BY_KEY(1) == 0;
  }
  std::string Field(std::span<std::uint8_t> f) {
    return Cp866ToUtf8(std::string(storage::TrimRight(storage::TextOf(f))));
  }

  std::string At(int line, int column, int width) {
    return ScreenText(terminal.grid(), line, column, width);
  }
  std::uint8_t AttrAt(int line, int column) { return terminal.grid().at(line, column).attr; }

  ScratchDir dir;
  FakeClock clock;
  StoppingTerminal terminal{clock};
  Screen screen{terminal, clock};
  Mt19937Random random{7};
  ProgramFiles files{HostFileSystem(), clock, nullptr, "TestOwner123", dir.path()};
  CountingRecordFile phrase{files.PHRASE};
  DirectoryFileSystem working_directory{HostFileSystem(), dir.path()};
  Program program{screen, clock, random, working_directory, phrase, files.AFFEKT};
};

}  // namespace veska::testing
