// Cost per key of the phrase lists over files of 1 000 and 99 999 phrases, driven through
// the fake terminal: a browse reads one page whatever the file's size, so the ratio of
// the two costs should stay near 1 (goal: at most 2). Prints the peak RSS of the browsing
// process at the end (goal: at most 16 MiB); the files are built in a child process, so
// that the memory of 99 999 adds does not count as browsing.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "patterns/program.h"
#include "patterns/storage_record_file.h"
#include "platform/file_system.h"
#include "platform/random.h"
#include "procedures/alphabetical_list.h"
#include "procedures/phrase_list.h"
#include "screen/screen.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"

namespace veska {
namespace {

using testing::FakeClock;
using testing::FakeTerminal;

struct Setup {
  std::string dir;
  FakeClock clock;
  FakeTerminal terminal{clock};
  Screen screen{terminal, clock};
  Mt19937Random random{1};
  ProgramFiles files;
  Program program{screen, clock, random, HostFileSystem(), files.PHRASE, files.AFFEKT};

  explicit Setup(const std::string& d)
      : dir(d), files(HostFileSystem(), clock, nullptr, "BenchOwner12", d) {
    for (RecordFile* f :
         {static_cast<RecordFile*>(&files.PHRASE), static_cast<RecordFile*>(&files.AFFEKT)}) {
      if (f->OPEN() != 0) f->CREATE();
    }
  }
};

std::string MakeDir(int phrases) {
  std::string path =
      (std::filesystem::temp_directory_path() / ("veska-browse-bench-" + std::to_string(phrases)))
          .string();
  std::filesystem::remove_all(path);
  std::filesystem::create_directories(path + "/DAT");
  Setup s(path);
  RecordFile& f = s.files.PHRASE;
  for (int n = 1; n <= phrases; ++n) {
    f.ClearBuffer();
    char number[16];
    std::snprintf(number, sizeof number, "%05d", n);
    storage::AssignText(s.program.PHR.NUMBER(), number);
    // Scatter the English words so that the alphabetical order differs from the numbers.
    std::string english = "phrase " + std::to_string((n * 7919L) % 100003);
    storage::AssignText(s.program.PHR.PHR_RUSS1(), english);
    storage::AssignText(s.program.PHR.PHR_ENGL1(), "ru " + std::to_string(n));
    storage::AssignText(s.program.PHR.R_PROKL(), "01");
    if (f.ADD() != 0) std::fprintf(stderr, "ADD %d failed\n", n);
  }
  return path;
}

// Builds the files in a forked child; the path, or "" when the child failed.
std::string MakeDirInChild(int phrases) {
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    MakeDir(phrases);
    ::_exit(0);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "";
  }
  return (std::filesystem::temp_directory_path() /
          ("veska-browse-bench-" + std::to_string(phrases)))
      .string();
}

long PeakRssKiB() {
  struct rusage usage {};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Scenario {
  const char* name;
  std::function<void(FakeTerminal&)> prepare;   // keys before the measured ones
  std::function<void(FakeTerminal&, int)> key;  // the k-th measured key (or burst)
};

// Microseconds per measured key: the run with `count` measured keys minus the run
// without them, divided by `count`.
double CostPerKey(const std::string& dir, void (*list)(Program&), const Scenario& sc, int count) {
  auto run = [&](int n) {
    Setup s(dir);
    sc.prepare(s.terminal);
    for (int k = 0; k < n; ++k) sc.key(s.terminal, k);
    s.terminal.Type(key::kCtrlEsc, 100);
    auto start = std::chrono::steady_clock::now();
    list(s.program);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
        .count();
  };
  const double base = run(0);
  const double full = run(count);
  return (full - base) / count;
}

}  // namespace
}  // namespace veska

int main() {
  using namespace veska;
  const int kSmall = 1000, kLarge = 99999, kKeys = 100;
  std::printf("building files of %d and %d phrases...\n", kSmall, kLarge);
  const std::string small = MakeDirInChild(kSmall);
  const std::string large = MakeDirInChild(kLarge);
  if (small.empty() || large.empty()) {
    std::fprintf(stderr, "building the files failed\n");
    return 1;
  }

  auto typed = [](key::Code code) {
    return [code](testing::FakeTerminal& t, int) { t.Type(code, 100); };
  };
  auto none = [](testing::FakeTerminal&) {};
  const std::vector<Scenario> number_scenarios = {
      {"Down on the last row", [](testing::FakeTerminal& t) { t.Type(key::kEnd, 100); },
       typed(key::kDown)},
      {"PgDn", none, typed(key::kPgDn)},
      {"PgUp", [](testing::FakeTerminal& t) { t.Type(key::kCtrlPgDn, 100); }, typed(key::kPgUp)},
      {"Ctrl-PgDn", none, typed(key::kCtrlPgDn)},
      {"locator jump (5 digits)", none,
       [](testing::FakeTerminal& t, int k) {
         char digits[16];
         std::snprintf(digits, sizeof digits, "%05d", (k * 9173) % 999 + 1);
         t.Type(static_cast<unsigned char>(digits[0]), 100);
         for (int d = 1; d < 5; ++d) t.Type(static_cast<unsigned char>(digits[d]), 0);
       }},
  };
  const std::vector<Scenario> alpha_scenarios = {
      {"Down on the last row", [](testing::FakeTerminal& t) { t.Type(key::kEnd, 100); },
       typed(key::kDown)},
      {"PgDn", none, typed(key::kPgDn)},
      {"PgUp", [](testing::FakeTerminal& t) { t.Type(key::kCtrlPgDn, 100); }, typed(key::kPgUp)},
      {"Ctrl-PgDn", none, typed(key::kCtrlPgDn)},
      {"locator jump (\"phrase 5\")", none,
       [](testing::FakeTerminal& t, int k) {
         std::string text = "phrase " + std::to_string(k % 10);
         t.Type(static_cast<unsigned char>(text[0]), 100);
         for (std::size_t d = 1; d < text.size(); ++d)
           t.Type(static_cast<unsigned char>(text[d]), 0);
       }},
  };
  struct List {
    const char* name;
    void (*run)(Program&);
    const std::vector<Scenario>* scenarios;
  };
  for (const List& list :
       {List{"PROSMOTR", PROSMOTR, &number_scenarios}, List{"ALPH", ALPH, &alpha_scenarios}}) {
    std::printf("\n%s                      %10s %10s %8s\n", list.name, "1000 (us)", "99999 (us)",
                "ratio");
    for (const Scenario& sc : *list.scenarios) {
      const double a = CostPerKey(small, list.run, sc, kKeys);
      const double b = CostPerKey(large, list.run, sc, kKeys);
      std::printf("  %-28s %10.1f %10.1f %8.2f%s\n", sc.name, a, b, a > 0 ? b / a : 0.0,
                  a > 0 && b / a > 2 ? "  (above goal 2)" : "");
    }
  }
  const long browsing = PeakRssKiB();
  std::printf("\npeak RSS while browsing: %ld KiB (goal 16384 KiB)%s\n", browsing,
              browsing > 16384 ? "  (above goal)" : "");

  // F7 reads the phrases in the list's order from the bar on until one matches: a text in
  // no phrase reads the whole file, the worst case, which grows with the file.
  const Scenario no_match = {"F7, no match (reads all)", none, [](testing::FakeTerminal& t, int) {
                               t.Type(key::F(7), 100);
                               for (char c : std::string("zzz")) t.Type(c, 0);
                               t.Type(key::kEnter, 0);
                             }};
  constexpr int kSearches = 5;
  std::printf("\nF7 search (ms a search)           %10s %10s\n", "1000", "99999");
  for (const List& list : {List{"PROSMOTR", PROSMOTR, nullptr}, List{"ALPH", ALPH, nullptr}}) {
    const double a = CostPerKey(small, list.run, no_match, kSearches) / 1000;
    const double b = CostPerKey(large, list.run, no_match, kSearches) / 1000;
    std::printf("  %-8s %-23s %10.2f %10.2f\n", list.name, no_match.name, a, b);
  }
  std::printf("peak RSS after the searches: %ld KiB\n", PeakRssKiB());
  {
    // For comparison: a walk over every phrase, as a whole listing does, fills the data
    // file's record cache.
    Setup s(large);
    RecordFile& f = s.files.PHRASE;
    f.SET(kKeyKL);
    while (f.NEXT() == 0) {
    }
  }
  std::printf("peak RSS after walking all %d phrases: %ld KiB\n", kLarge, PeakRssKiB());
  std::filesystem::remove_all(small);
  std::filesystem::remove_all(large);
  return 0;
}
