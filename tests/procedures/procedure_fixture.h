// A program over the fake terminal and clock, with two scripted record files: enough to
// run the menus and the opening of the files without a storage engine.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "patterns/program.h"
#include "patterns/record_file.h"
#include "platform/random.h"
#include "screen/screen.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"

namespace veska::testing {

// Answers OPEN, CREATE and BUILD with the codes queued for them (0 when none is left),
// records the calls, and reports a text for each code. Everything else is inert.
class ScriptedRecordFile : public RecordFile {
 public:
  explicit ScriptedRecordFile(std::string name, std::size_t record_size = 147)
      : name_(std::move(name)), buffer_(record_size, ' ') {}

  std::deque<int> open_codes, create_codes, build_codes;
  std::vector<std::string> calls;
  // Runs inside each OPEN, CREATE or BUILD, to look at the screen while it works.
  std::function<void(const std::string&)> during_call;

  std::span<std::uint8_t> buffer() override { return buffer_; }
  void ClearBuffer() override { std::fill(buffer_.begin(), buffer_.end(), ' '); }
  void ClearBufferHigh() override { std::fill(buffer_.begin(), buffer_.end(), 0xFF); }
  void ClearBufferLow() override { std::fill(buffer_.begin(), buffer_.end(), 0x00); }
  std::string Name() override { return name_; }
  int OPEN() override { return Answer("OPEN", open_codes); }
  int CREATE() override { return Answer("CREATE", create_codes); }
  int BUILD() override { return Answer("BUILD", build_codes); }
  void SET(int) override {}
  void SET_AT(int) override {}
  void SET_AT(int, std::uint32_t) override {}
  int NEXT() override { return 0; }
  int PREVIOUS() override { return 0; }
  void SKIP(std::int32_t) override {}
  int GET(std::uint32_t) override { return 0; }
  int GET_BY_KEY(int) override { return 0; }
  int ADD() override { return 0; }
  int PUT() override { return 0; }
  int DELETE() override { return 0; }
  bool DUPLICATE(int) override { return false; }
  std::uint32_t POINTER() override { return 0; }
  std::uint32_t RECORDS() override { return 0; }
  bool EOF_() override { return true; }
  bool BOF_() override { return true; }
  void CACHE(int, double) override {}
  void FREE(int) override {}
  int ERRORCODE() override { return code_; }
  std::string ERROR() override { return code_ == 0 ? "" : "ERROR " + std::to_string(code_); }

 private:
  int Answer(const char* what, std::deque<int>& codes) {
    calls.push_back(what);
    if (during_call) during_call(what);
    code_ = 0;
    if (!codes.empty()) {
      code_ = codes.front();
      codes.pop_front();
    }
    return code_;
  }
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  int code_ = 0;
};

struct ProcedureTest : ::testing::Test {
  FakeClock clock;
  FakeTerminal terminal{clock};
  Screen screen{terminal, clock};
  Mt19937Random random{1};
  ScriptedRecordFile phrase{"DAT\\PHRASE.DAT"};
  ScriptedRecordFile affekt{"DAT\\AFFEKT.DAT", 22};
  Program program{screen, clock, random, HostFileSystem(), phrase, affekt};

  void Type(std::initializer_list<key::Code> keys) {
    for (key::Code k : keys) terminal.Type(k);
  }
};

}  // namespace veska::testing
