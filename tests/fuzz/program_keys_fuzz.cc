// Drives the whole program (TALMO) with arbitrary keys over the fake terminal and clock,
// on real data files in a scratch working directory that starts every input from the
// same small dictionary; the printers write into a file there. Whatever the keys, the run
// must end (when the keys run out, at the main menu's Esc or at the stop screen's Esc)
// without a crash, a hang, a sanitizer report or a stopping error; the cursor never
// leaves the screen; a normal end leaves the blank screen of the start; and afterwards
// both data files and their keys pass the full consistency check with no update left in
// flight. A violation aborts with the key sequence that caused it.
//
// Input: byte 0 seeds the random source and its low two bits pick the state of the files
// at the start (Start); every further byte is one key (the low six bits
// pick it from kKeys) typed after the pause picked by the high two bits (kGaps). Two
// table entries are not keys: one lengthens the next pause past the idle blanking, one
// presses Ctrl-Break.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "learning/review_history.h"
#include "patterns/program.h"
#include "patterns/storage_record_file.h"
#include "platform/cp866.h"
#include "platform/file_system.h"
#include "platform/keycodes.h"
#include "platform/printer.h"
#include "platform/random.h"
#include "procedures/startup.h"
#include "screen/critical_error_box.h"
#include "screen/screen.h"
#include "storage/check.h"
#include "storage/errors.h"
#include "storage/records.h"
#include "tests/support/fake_clock.h"
#include "tests/support/fake_terminal.h"

namespace {

using veska::key::Code;
namespace key = veska::key;

constexpr std::size_t kMaxKeys = 300;
constexpr char kOwner[] = "FuzzOwner123";

// Codes that no key has: the terminal acts on them instead of delivering them.
constexpr Code kLongPause = 0xFFFE;  // the next key comes after the idle blanking
constexpr Code kBreak = 0xFFFF;      // Ctrl-Break

// Past the typing pause of the lists (50), the answer wait of the training (400) and the
// idle blanking (10920 ticks, 60060 hundredths).
constexpr std::int64_t kGaps[4] = {0, 10, 60, 420};
constexpr std::int64_t kIdleGap = 60100;

// Every key some screen reacts to, the letters and digits of the entry fields and the
// locators, and a few keys no screen knows (Ctrl-Z: only the review). Esc, Enter and the
// arrows come twice, so that runs leave and enter screens often. 0x80, 0x9F, 0xA0, 0xAE,
// 0xEF and 0xF1 are the code page 866 letters А, Я, а, о, я and ё; 7 is a control
// character.
// clang-format off
constexpr Code kKeys[64] = {
    key::kEsc,        key::kEsc,      key::kEnter,         key::kEnter,       key::kCtrlEnter,
    key::kCtrlEsc,    key::kUp,       key::kUp,            key::kDown,        key::kDown,
    key::kLeft,       key::kRight,    key::kPgUp,          key::kPgDn,        key::kCtrlPgUp,
    key::kCtrlPgDn,   key::kHome,     key::kEnd,           key::kCtrlHome,    key::kCtrlEnd,
    key::kIns,        key::kDel,      key::kTab,           key::kShiftTab,    key::kBackspace,
    key::F(1),        key::F(2),      key::F(3),           key::F(4),         key::F(5),
    key::kPadPlus,    key::kPadMinus, key::kPadAsterisk,   key::kCtrlLeft,    key::kCtrlRight,
    key::kShiftSpace, key::kCtrlQ,    key::kCtrlBackslash, key::kShiftEnter,  key::kShiftEsc,
    '0',              '1',            '2',                 '3',               '5',
    '9',              'a',            'e',                 'z',               'A',
    ' ',              '-',            '.',                 0x80,              0x9F,
    0xA0,             0xAE,           0xEF,                0xF1,              key::Alt('X'),
    key::Ctrl('Z'),   kLongPause,     kBreak,              7};
// clang-format on

std::string DescribeKeys(const std::vector<std::pair<Code, std::int64_t>>& keys) {
  std::string text;
  for (const auto& [code, gap] : keys) {
    char item[32];
    std::snprintf(item, sizeof item, " %u+%lld", static_cast<unsigned>(code),
                  static_cast<long long>(gap));
    text += item;
  }
  return text;
}

struct Run;
[[noreturn]] void Fail(const Run& run, const std::string& what);

// The fake terminal of the unit tests, ending the run when the program waits for a key
// past the script, pressing Ctrl-Break where the script says so, and watching for a
// program that keeps polling without ever asking for the next key.
class ScriptTerminal : public veska::testing::FakeTerminal {
 public:
  // `script_end`: the instant the last scripted key becomes available.
  ScriptTerminal(veska::testing::FakeClock& clock, const Run& run, std::int64_t script_end)
      : FakeTerminal(clock), clock_(clock), run_(run), script_end_(script_end) {}

  Code ReadKey(std::int64_t timeout_hundredths) override {
    Watch();
    for (;;) {
      if (pending() == 0) throw veska::testing::OutOfKeys();
      const Code code = FakeTerminal::ReadKey(timeout_hundredths);
      if (code != kBreak) {
        if (code != key::kNone) polls_ = 0;
        return code;
      }
      PressBreak();
    }
  }
  Code PeekKey() override {
    Watch();
    Code code = FakeTerminal::PeekKey();
    while (code == kBreak) {
      FakeTerminal::ReadKey(0);
      PressBreak();
      code = FakeTerminal::PeekKey();
    }
    return code;
  }
  void Present(const veska::CellGrid& grid, const veska::CursorState& cursor) override {
    Watch();
    if (cursor.visible && (cursor.line < 1 || cursor.line > veska::kScreenLines ||
                           cursor.column < 1 || cursor.column > veska::kScreenColumns)) {
      Fail(run_, "the cursor left the screen at " + std::to_string(cursor.line) + "," +
                     std::to_string(cursor.column));
    }
    FakeTerminal::Present(grid, cursor);
  }

 private:
  // A waiting program polls now and then, and waits a few seconds at most without asking
  // for a key; a flood of calls without a key, or a clock an hour past the last key, is a
  // program that goes round without the user.
  void Watch() {
    if (++polls_ > 200'000) Fail(run_, "the program keeps running without reading a key");
    if (clock_.NowHundredths() > script_end_ + 360'000) {
      Fail(run_, "the program keeps waiting on the clock without reading a key");
    }
  }
  veska::testing::FakeClock& clock_;
  const Run& run_;
  const std::int64_t script_end_;
  std::int64_t polls_ = 0;
};

static_assert(sizeof(veska::CellGrid::cells) / sizeof(veska::Cell) ==
              veska::kScreenLines * veska::kScreenColumns);

// The scratch working directory of this process, with the printer's output file and the
// bytes of the dictionary files every input starts from.
struct Scratch {
  std::string dir;
  std::string printer_file;
  std::vector<std::pair<std::string, std::vector<char>>> pristine;  // DAT file, bytes
};

void AddPhrase(veska::ProgramFiles& files, const char* number, const char* english,
               const char* russian, const char* affect) {
  veska::PhraseFields phr{files.PHRASE.buffer()};
  files.PHRASE.ClearBuffer();
  veska::storage::AssignText(phr.NUMBER(), number);
  veska::storage::AssignText(phr.PHR_RUSS1(), veska::Cp(english));
  veska::storage::AssignText(phr.PHR_ENGL1(), veska::Cp(russian));
  veska::storage::AssignText(phr.R_PROKL(), affect);
  if (files.PHRASE.ADD() != 0) std::abort();
}

void AddAffect(veska::ProgramFiles& files, const char* code, const char* name) {
  veska::AffectFields aff{files.AFFEKT.buffer()};
  files.AFFEKT.ClearBuffer();
  veska::storage::AssignText(aff.NUMB_AFF(), code);
  veska::storage::AssignText(aff.NAME_AFF(), veska::Cp(name));
  if (files.AFFEKT.ADD() != 0) std::abort();
}

const Scratch& MakeScratch() {
  // Never destroyed, so that the removal at exit still finds the directory's name.
  static const Scratch& scratch = *[] {
    namespace fs = std::filesystem;
    auto* made = new Scratch;
    Scratch& s = *made;
    s.dir =
        (fs::temp_directory_path() / ("veska-keys-fuzz-" + std::to_string(::getpid()))).string();
    s.printer_file = s.dir + "/prn.out";
    const std::string seed_dir = s.dir + "/seed";
    fs::remove_all(s.dir);
    fs::create_directories(s.dir + "/DAT");
    fs::create_directories(seed_dir + "/DAT");
    {
      veska::testing::FakeClock clock;
      veska::AbortingCriticalErrorHandler prompt;
      veska::ProgramFiles files(veska::HostFileSystem(), clock, &prompt, kOwner, seed_dir);
      if (files.PHRASE.CREATE() != 0 || files.AFFEKT.CREATE() != 0) std::abort();
      // The phrases fill more than the seven rows of a dictionary page. One names an
      // affect that the affect file does not have, one has the highest number, and two
      // are missing from a key: one has no number, one no English first half.
      AddPhrase(files, "00001", "good morning", "доброе утро", "01");
      AddPhrase(files, "00002", "thank you", "спасибо", "02");
      AddPhrase(files, "00003", "how are you", "как дела", "01");
      AddPhrase(files, "00005", "see you", "до встречи", "03");
      AddPhrase(files, "00008", "well done", "молодец", "02");
      AddPhrase(files, "00013", "good night", "спокойной ночи", "01");
      AddPhrase(files, "00021", "never mind", "ничего", "03");
      AddPhrase(files, "00034", "Good luck", "удачи", "09");
      AddPhrase(files, "00055", "ALL RIGHT", "хорошо", "02");
      AddPhrase(files, "99999", "last one", "последняя", "01");
      AddPhrase(files, "     ", "no number", "без номера", "02");
      AddPhrase(files, "00077", "", "без английского", "03");
      AddAffect(files, "01", "радость");
      AddAffect(files, "02", "благодарность");
      AddAffect(files, "03", "грусть");
      files.engine.CloseAll();
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(seed_dir + "/DAT")) {
      std::ifstream in(entry.path(), std::ios::binary);
      s.pristine.emplace_back(entry.path().filename().string(),
                              std::vector<char>(std::istreambuf_iterator<char>(in), {}));
    }
    std::atexit([] { std::filesystem::remove_all(MakeScratch().dir); });
    return made;
  }();
  return scratch;
}

void WriteFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// How the files stand when the program starts: as left by a clean end, with a key file
// missing, without any phrase file, or with an update left in flight by a crash.
enum class Start { kClean, kKeyMissing, kNoPhrases, kInterrupted };

// Every input starts from the pristine dictionary (changed as `start` says), an empty
// printer file and no report files (alph.txt, emot.txt, numb.txt) of the input before.
void ResetFiles(const Scratch& s, Start start) {
  namespace fs = std::filesystem;
  for (const std::string& dir : {s.dir, s.dir + "/DAT"}) {
    for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
      if (entry.is_regular_file()) fs::remove(entry.path());
    }
  }
  for (const auto& [name, bytes] : s.pristine) {
    if (start == Start::kKeyMissing && name == "PHRASE.K02") continue;
    if (start == Start::kNoPhrases && name.starts_with("PHRASE.")) continue;
    if (start == Start::kInterrupted && name == "PHRASE.UPD") {
      WriteFile(s.dir + "/DAT/" + name, {'1'});
      continue;
    }
    WriteFile(s.dir + "/DAT/" + name, bytes);
  }
  WriteFile(s.printer_file, {});
}

struct Run {
  std::vector<std::pair<Code, std::int64_t>> keys;  // code, pause before it
};

// The reports write their files relative to the process's working directory, as the
// program runs in its own; the fuzzer's directory (where its corpus and artifacts may be
// named relatively) is the working directory again before libFuzzer looks at either.
class WorkingDirectory {
 public:
  explicit WorkingDirectory(const std::string& dir) {
    Original();
    if (::chdir(dir.c_str()) != 0) std::abort();
  }
  ~WorkingDirectory() { Restore(); }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;
  static void Restore() {
    if (::chdir(Original().c_str()) != 0) std::abort();
  }
  static const std::string& Original() {
    static const std::string dir = std::filesystem::current_path().string();
    return dir;
  }
};

[[noreturn]] void Fail(const Run& run, const std::string& what) {
  WorkingDirectory::Restore();
  std::fprintf(stderr, "program_keys_fuzz: %s\nkeys (code+pause):%s\n", what.c_str(),
               DescribeKeys(run.keys).c_str());
  std::abort();
}

Run KeysOf(const std::uint8_t* data, std::size_t size) {
  Run run;
  std::int64_t extra = 0;
  for (std::size_t i = 1; i < size && run.keys.size() < kMaxKeys; ++i) {
    const Code code = kKeys[data[i] & 63];
    if (code == kLongPause) {
      extra = kIdleGap;
      continue;
    }
    run.keys.emplace_back(code, kGaps[data[i] >> 6] + extra);
    extra = 0;
  }
  return run;
}

// After the main menu's Esc every window is closed again: the screen is the blank light
// grey on black of the start.
void CheckLeftBlank(const Run& run, const veska::CellGrid& grid) {
  for (int line = 1; line <= veska::kScreenLines; ++line) {
    for (int column = 1; column <= veska::kScreenColumns; ++column) {
      const veska::Cell cell = grid.at(line, column);
      if (cell != veska::Cell{' ', 0x07}) {
        char text[96];
        std::snprintf(text, sizeof text, "the end screen shows byte %u colour %02x at %d,%d",
                      cell.ch, cell.attr, line, column);
        Fail(run, text);
      }
    }
  }
}

void CheckFiles(const Run& run, const Scratch& s) {
  for (const veska::storage::FileDecl* decl :
       {&veska::storage::PhraseDecl(), &veska::storage::AffektDecl()}) {
    const std::string path = s.dir + "/" + veska::storage::HostPath(decl->dos_name);
    const std::vector<std::string> problems =
        veska::storage::CheckFile(veska::HostFileSystem(), *decl, path, kOwner);
    if (!problems.empty()) {
      std::string text = std::string(decl->dos_name) + " is inconsistent:";
      for (const std::string& p : problems) text += "\n  " + p;
      Fail(run, text);
    }
    // Nothing interrupted an update, so none may be left marked as in flight.
    std::ifstream marker(
        s.dir + "/" +
            veska::storage::HostPath(veska::storage::WithExtension(decl->dos_name, ".UPD")),
        std::ios::binary);
    if (marker && marker.get() == '1') {
      Fail(run, std::string(decl->dos_name) + " is left with an update in flight");
    }
  }
}

}  // namespace

// A crash inside the program leaves libFuzzer writing its artifact while the scratch
// directory is current: unless told otherwise, it goes to the directory the fuzzer was
// started in.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> words(*argv, *argv + *argc);
  static std::vector<char*> pointers;
  bool has_prefix = false;
  for (const std::string& word : words) has_prefix |= word.starts_with("-artifact_prefix=");
  if (!has_prefix)
    words.insert(words.begin() + 1, "-artifact_prefix=" + WorkingDirectory::Original() + "/");
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(words.size());
  *argv = pointers.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const Scratch& s = MakeScratch();
  ResetFiles(s, static_cast<Start>(data[0] & 3));
  const Run run = KeysOf(data, size);

  const WorkingDirectory in_scratch(s.dir);
  veska::testing::FakeClock clock;
  std::int64_t script_end = 0;
  for (const auto& [code, gap] : run.keys) script_end += gap;
  ScriptTerminal terminal(clock, run, script_end);
  for (const auto& [code, gap] : run.keys) terminal.Type(code, gap);
  veska::Screen screen(terminal, clock);
  veska::CriticalErrorBox critical_box(screen);
  veska::Mt19937Random random(data[0]);
  veska::PrinterSettings printer_settings;
  printer_settings.standard = s.printer_file;
  for (std::string& port : printer_settings.ports) port = s.printer_file;
  veska::Printer printer(printer_settings, critical_box);
  for (std::size_t port = 0; port < veska::kPrinterPortCount; ++port) {
    if (printer.target(static_cast<veska::PrinterPort>(port)).kind !=
        veska::PrinterTarget::Kind::kDevice) {
      Fail(run, "a printer would run a command");
    }
  }
  {
    veska::ProgramFiles files(veska::HostFileSystem(), clock, &critical_box, kOwner, s.dir);
    veska::Program program(screen, clock, random, veska::HostFileSystem(), files.PHRASE,
                           files.AFFEKT, &printer);
    // The review (F2 in the training menu) on a history of its own in memory.
    program.open_review_history = [](const veska::learning::FsrsParameters& parameters) {
      return std::make_unique<veska::learning::ReviewHistory>(":memory:", parameters);
    };
    try {
      veska::TALMO(program);
      CheckLeftBlank(run, terminal.grid());
    } catch (const veska::ProgramExit&) {
      // The stop screen's Esc ends the program.
    } catch (const veska::testing::OutOfKeys&) {
      // The keys ran out while the program waited for the next one.
    } catch (const veska::storage::FatalError& error) {
      Fail(run, "stopping error " + std::to_string(error.code()) + " " +
                    veska::Cp866ToUtf8(error.subject()));
    } catch (const veska::PrinterAbort& abort) {
      Fail(run, "the print job to " + abort.device + " failed");
    } catch (const std::exception& error) {
      Fail(run, std::string("exception: ") + error.what());
    }
    files.engine.CloseAll();
  }
  CheckFiles(run, s);
  return 0;
}
