// An engine over a scratch working directory, with helpers to put phrases in and read
// them back, shared by the file operation tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "storage/check.h"
#include "storage/fileops.h"
#include "tests/storage/storage_fixture.h"
#include "tests/support/fake_clock.h"

namespace veska::testing {

inline constexpr std::string_view kTestOwner = "TestOwner123";

struct Phrase {
  std::string number;   // as stored, e.g. "00042"; "" for a blank number
  std::string english;  // PHR:PHR_RUSS1
  std::string affect;   // PHR:R_PROKL
  std::string russian;  // PHR:PHR_ENGL1
};

inline std::string Number(int n) {
  char text[12];  // room for any int, so the compiler sees no truncation
  std::snprintf(text, sizeof text, "%05d", n);
  return text;
}

// Opens a file as start-up does: create when missing, rebuild when the keys must be.
inline int StartFile(storage::DataFileOps& file) {
  int code = file.OPEN();
  if (code == storage::err::kFileNotFound) code = file.CREATE();
  if (code == storage::err::kKeyFileMustBeRebuilt) code = file.BUILD();
  return code;
}

class EngineTest : public ::testing::Test {
 protected:
  explicit EngineTest(FileSystem& fs = HostFileSystem()) : fs_(fs) { Restart(); }

  void Restart() {
    engine_.reset();
    engine_ = std::make_unique<storage::Engine>(fs_, clock_, prompt_, std::string(kTestOwner),
                                                dir_.path());
  }
  storage::Engine& E() { return *engine_; }
  storage::DataFileOps& PHRASE() { return engine_->PHRASE; }

  void Fill(const Phrase& p) {
    E().PHR.Clear();
    storage::AssignText(E().PHR.NUMBER(), p.number);
    storage::AssignText(E().PHR.PHR_RUSS1(), p.english);
    storage::AssignText(E().PHR.R_PROKL(), p.affect);
    storage::AssignText(E().PHR.PHR_ENGL1(), p.russian);
  }
  int Add(const Phrase& p) {
    Fill(p);
    return PHRASE().ADD();
  }
  int AddNumbers(std::initializer_list<int> numbers) {
    for (int n : numbers) {
      if (int code = Add({Number(n), "phrase " + std::to_string(n), "01", "ru"}); code != 0) {
        return code;
      }
    }
    return 0;
  }
  std::string BufferNumber() { return std::string(storage::TextOf(E().PHR.NUMBER())); }
  // NEXT (or PREVIOUS) and the number read, or "33" when nothing was read.
  std::string Step(bool forward) {
    int code = forward ? PHRASE().NEXT() : PHRASE().PREVIOUS();
    return code == 0 ? BufferNumber() : std::to_string(code);
  }
  std::vector<std::string> Problems(const storage::FileDecl& decl) {
    return storage::CheckFile(HostFileSystem(), decl, dir_.At(storage::HostPath(decl.dos_name)),
                              kTestOwner);
  }

  FileSystem& fs_;
  ScratchDir dir_;
  FakeClock clock_;
  CriticalErrorHandler* prompt_ = nullptr;
  std::unique_ptr<storage::Engine> engine_;
};

}  // namespace veska::testing
