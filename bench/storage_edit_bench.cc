// Cost of the writing operations of the storage engine over a file of 99 999 phrases:
// ADD (appending), PUT that changes no key, PUT that changes the alphabetical key, and
// DELETE followed by an ADD that reuses the slot. Each writes its slot, its checksum, the
// marker and the keys it touches; an edit in a form costs one of these, so a few tens of
// microseconds are far below what a user notices (goal: under 1 ms an operation).
#include <cstdio>
#include <string>

#include "bench/bench_util.h"
#include "platform/file_system.h"
#include "storage/fileops.h"
#include "tests/support/fake_clock.h"

namespace veska {
namespace {

constexpr int kPhrases = 99'999;
constexpr int kEdits = 5'000;

void Fill(storage::Engine& engine, int number, const std::string& english) {
  engine.PHR.Clear();
  char text[16];
  std::snprintf(text, sizeof text, "%05d", number);
  storage::AssignText(engine.PHR.NUMBER(), text);
  storage::AssignText(engine.PHR.PHR_RUSS1(), english);
  storage::AssignText(engine.PHR.PHR_ENGL1(), "ru " + std::to_string(number));
  storage::AssignText(engine.PHR.R_PROKL(), "01");
}

// The record of phrase k of the edits, scattered over the file.
std::uint32_t RecordOf(int k) { return static_cast<std::uint32_t>(1 + (k * 7919L) % kPhrases); }

int Run() {
  bench::TempDir dir("veska-edit-bench-");
  std::filesystem::create_directories(dir.path() + "/DAT");
  testing::FakeClock clock;
  storage::Engine engine(HostFileSystem(), clock, nullptr, "BenchOwner12", dir.path());
  storage::DataFileOps& file = engine.PHRASE;
  if (file.OPEN() != 0 && file.CREATE() != 0) return 1;

  const double add = bench::SecondsOf([&] {
    for (int n = 1; n <= kPhrases; ++n) {
      Fill(engine, n, "phrase " + std::to_string((n * 7919L) % 100003));
      if (file.ADD() != 0) std::fprintf(stderr, "ADD %d failed\n", n);
    }
  });
  const double put_same_keys = bench::SecondsOf([&] {
    for (int k = 0; k < kEdits; ++k) {
      file.GET(RecordOf(k));
      storage::AssignText(engine.PHR.PHR_ENGL1(), "edited " + std::to_string(k));
      file.PUT();
    }
  });
  const double put_new_key = bench::SecondsOf([&] {
    for (int k = 0; k < kEdits; ++k) {
      file.GET(RecordOf(k));
      storage::AssignText(engine.PHR.PHR_RUSS1(), "renamed " + std::to_string(k));
      file.PUT();
    }
  });
  const double delete_add = bench::SecondsOf([&] {
    for (int k = 0; k < kEdits; ++k) {
      file.GET(RecordOf(k));
      const std::string number(storage::TextOf(engine.PHR.NUMBER()));
      file.DELETE();
      Fill(engine, std::stoi(number), "again " + std::to_string(k));
      file.ADD();
    }
  });
  file.CLOSE();

  std::printf("storage edits over %d phrases (us an operation, goal under 1000)\n", kPhrases);
  std::printf("  ADD, appending                   %8.1f\n", add * 1e6 / kPhrases);
  std::printf("  GET + PUT, no key changed        %8.1f\n", put_same_keys * 1e6 / kEdits);
  std::printf("  GET + PUT, ALPH key changed      %8.1f\n", put_new_key * 1e6 / kEdits);
  std::printf("  GET + DELETE + ADD (slot reused) %8.1f\n", delete_add * 1e6 / kEdits);
  return 0;
}

}  // namespace
}  // namespace veska

int main() { return veska::Run(); }
