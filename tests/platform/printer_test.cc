/*
 * Checks how command lines, port names and settings turn into print targets, and how queued bytes
 * reach those targets. The tests that print follow one path: fill PrinterSettings, build a Printer
 * around a ScriptedCriticalHandler, queue bytes with Write, then call EndJob and compare its code,
 * the output and the recorded prompts. Shell commands and plain files inside a TempDir play the
 * printer, so the results can be read back byte for byte. Nothing is sent until EndJob, which is
 * why the checks on output come after it.
 */
#include "platform/printer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

namespace veska {
namespace {

namespace fs = std::filesystem;

// Answers the prompt from a script and records what it was shown.
class ScriptedCriticalHandler : public CriticalErrorHandler {
 public:
  explicit ScriptedCriticalHandler(std::deque<CriticalChoice> choices = {})
      : choices_(std::move(choices)) {}
  // The error is recorded before the script is consulted, so asked also counts prompts that found
  // the script used up. Those get kFail, which keeps an unexpected extra prompt from looping on
  // Retry and shows up in EndJob's result.
  CriticalChoice Ask(const CriticalError& error) override {
    asked.push_back(error);
    if (choices_.empty()) return CriticalChoice::kFail;
    CriticalChoice c = choices_.front();
    choices_.pop_front();
    return c;
  }
  std::vector<CriticalError> asked;

 private:
  std::deque<CriticalChoice> choices_;
};

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "veska-printer-XXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer rather than
    // the path's own constant string.
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Binary mode keeps control bytes as they are. A file that can't be opened reads as an empty
// string, so tests that care about absence ask fs::exists instead.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The single quotes keep the whole script together as one argument after -c. The >> adds to the
// file, so output from an earlier job stays visible rather than being replaced.
std::string CaptureCommand(const std::string& file) { return "/bin/sh -c 'cat >> " + file + "'"; }

settings::EnvLookup Env(std::map<std::string, std::string> vars) {
  // The closure owns the map, so the returned pointers stay valid as long as that closure lives. A
  // missing name gives nullptr, which differs from a variable set to an empty string.
  return [vars = std::move(vars)](const char* name) -> const char* {
    auto it = vars.find(name);
    return it == vars.end() ? nullptr : it->second.c_str();
  };
}

TEST(SplitCommandLine, SplitsWithoutAShell) {
  struct Case {
    std::string line;
    std::vector<std::string> args;
  };
  // Quotes group words and join with the text around them, so x"y"z is the single argument xyz.
  // $HOME, backticks and the semicolon stay literal because no shell sees the line. A pair of
  // empty quotes still makes an argument, while an empty line makes none.
  const Case cases[] = {
      {"lp -o raw", {"lp", "-o", "raw"}},
      {"  lp\t-d  q1  ", {"lp", "-d", "q1"}},
      {"/bin/sh -c 'cat > /tmp/a b'", {"/bin/sh", "-c", "cat > /tmp/a b"}},
      {R"(prog "two words" x"y"z)", {"prog", "two words", "xyz"}},
      {R"(prog "say \"hi\"" a\ b)", {"prog", "say \"hi\"", "a b"}},
      {"prog $HOME `id` ;rm", {"prog", "$HOME", "`id`", ";rm"}},
      {"prog ''", {"prog", ""}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto args = SplitCommandLine(c.line);
    ASSERT_TRUE(args) << c.line;
    EXPECT_EQ(*args, c.args) << c.line;
  }
  // An unclosed quote gives no value at all, which callers can tell apart from the empty list of
  // an empty line.
  EXPECT_FALSE(SplitCommandLine("prog 'open"));
  EXPECT_FALSE(SplitCommandLine("prog \"open"));
}

TEST(PortFromName, KnowsThePrinterPorts) {
  // Case and a trailing colon don't matter, and PRN is another name for the first port. LPT4 and
  // ordinary file names must yield nothing.
  const std::pair<std::string, std::optional<PrinterPort>> cases[] = {
      {"LPT1", PrinterPort::kLpt1}, {"lpt1", PrinterPort::kLpt1}, {"LPT1:", PrinterPort::kLpt1},
      {"PRN", PrinterPort::kLpt1},  {"LPT2", PrinterPort::kLpt2}, {"Lpt3", PrinterPort::kLpt3},
      {"LPT4", std::nullopt},       {"numb.txt", std::nullopt},   {"", std::nullopt},
  };
  for (const auto& [name, port] : cases) EXPECT_EQ(PortFromName(name), port) << name;
}

TEST(PrinterSettingsTest, FileValuesAndEnvironmentOverrides) {
  TempDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before it is
  // read. The mix of a comment, CRLF, a foreign key and stray blanks checks that lines are trimmed
  // and unrelated ones skipped.
  std::ofstream(dir / "veska.conf") << "# settings\r\nowner=abc\nprinter= lp -d office -o raw \r\n"
                                    << "lpt1=/dev/usb/lp0\nlpt2=labels\n";
  PrinterSettings s = ReadPrinterSettings(dir.path().string(), Env({}));
  EXPECT_EQ(s.standard, "lp -d office -o raw");
  EXPECT_EQ(s.ports[0], "/dev/usb/lp0");
  EXPECT_EQ(s.ports[1], "labels");
  EXPECT_EQ(s.ports[2], "");

  // Overrides work key by key: lpt2 changes to /dev/lp1 while lpt1 keeps its value from the file.
  s = ReadPrinterSettings(dir.path().string(),
                          Env({{"VESKA_PRINTER_COMMAND", "cat"}, {"VESKA_LPT2", "/dev/lp1"}}));
  EXPECT_EQ(s.standard, "cat");
  EXPECT_EQ(s.ports[0], "/dev/usb/lp0");
  EXPECT_EQ(s.ports[1], "/dev/lp1");

  s = ReadPrinterSettings((dir / "missing"), Env({}));
  EXPECT_EQ(s.standard, "");
}

TEST(PrinterTest, TargetsFollowTheSettings) {
  ScriptedCriticalHandler handler;
  PrinterSettings s;
  // One entry for each way a port can be read: a bare word becomes the queue in "lp -d office -o
  // raw", a path becomes a device, and an empty string falls back to the standard printer.
  s.ports = {"office", "/dev/usb/lp0", ""};
  Printer defaults(s, handler);
  using Kind = PrinterTarget::Kind;
  EXPECT_EQ(defaults.target(PrinterPort::kStandard).argv,
            (std::vector<std::string>{"lp", "-o", "raw"}));
  EXPECT_EQ(defaults.target(PrinterPort::kLpt1).argv,
            (std::vector<std::string>{"lp", "-d", "office", "-o", "raw"}));
  EXPECT_EQ(defaults.target(PrinterPort::kLpt2).kind, Kind::kDevice);
  EXPECT_EQ(defaults.target(PrinterPort::kLpt2).device, "/dev/usb/lp0");
  // An unset port prints on the standard printer; so does an unusable command line.
  EXPECT_EQ(defaults.target(PrinterPort::kLpt3).argv, defaults.target(PrinterPort::kStandard).argv);

  s = {};
  s.standard = "/dev/lp9";
  s.ports[0] = "my-lp 'unclosed";
  Printer device(s, handler);
  EXPECT_EQ(device.target(PrinterPort::kStandard).kind, Kind::kDevice);
  EXPECT_EQ(device.target(PrinterPort::kLpt1).device, "/dev/lp9");

  // This setting also begins with a slash, yet it is a command, so the leading slash alone doesn't
  // make a device.
  s.standard = "/bin/sh -c 'cat > /tmp/x'";
  Printer command(s, handler);
  EXPECT_EQ(command.target(PrinterPort::kStandard).kind, Kind::kCommand);
  EXPECT_EQ(command.target(PrinterPort::kStandard).argv[0], "/bin/sh");
}

TEST(PrinterTest, AProgramFileNamedAsDeviceIsNeverWritten) {
  TempDir dir;
  std::ofstream(dir / "tool") << "#!/bin/sh\n";
  fs::permissions(dir / "tool", fs::perms::owner_all);
  ScriptedCriticalHandler handler({CriticalChoice::kFail});
  PrinterSettings s;
  s.standard = dir / "tool";
  Printer printer(s, handler);
  printer.Write(PrinterPort::kStandard, "job");
  EXPECT_EQ(printer.EndJob(), 5);
  EXPECT_EQ(ReadAll(dir / "tool"), "#!/bin/sh\n");
}

TEST(PrinterTest, OneJobCarriesEveryByteUnchanged) {
  TempDir dir;
  ScriptedCriticalHandler handler;
  PrinterSettings s;
  s.standard = CaptureCommand(dir / "standard.out");
  s.ports[0] = CaptureCommand(dir / "lpt1.out");
  Printer printer(s, handler);

  std::string all_bytes;
  // The run includes the zero byte and both line-end characters, so treating the job as a C string
  // or translating line ends would break the comparison.
  for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
  printer.Write(PrinterPort::kStandard, "\r\r");
  printer.Write(PrinterPort::kStandard, all_bytes);
  printer.Write(PrinterPort::kLpt1, "\xB3\xC4 port");
  EXPECT_FALSE(fs::exists(dir / "standard.out")) << "nothing goes out before the job ends";
  EXPECT_EQ(printer.EndJob(), 0);
  EXPECT_EQ(ReadAll(dir / "standard.out"), "\r\r" + all_bytes);
  EXPECT_EQ(ReadAll(dir / "lpt1.out"), "\xB3\xC4 port");
  EXPECT_FALSE(printer.HasPendingJob());

  // An empty job runs nothing.
  fs::remove(dir / "standard.out");
  // The capture file was removed first because the shell creates it even for empty input; its
  // absence therefore proves that the command did not run.
  EXPECT_EQ(printer.EndJob(), 0);
  EXPECT_FALSE(fs::exists(dir / "standard.out"));
  EXPECT_TRUE(handler.asked.empty());
}

TEST(PrinterTest, DevicePathIsAppendedToButNeverCreated) {
  TempDir dir;
  ScriptedCriticalHandler handler({CriticalChoice::kFail});
  PrinterSettings s;
  s.ports[0] = dir / "lp0";
  s.ports[1] = dir / "absent";
  std::ofstream(dir / "lp0") << "old|";
  Printer printer(s, handler);
  printer.Write(PrinterPort::kLpt1, "new");
  printer.Write(PrinterPort::kLpt2, "lost");
  // LPT1 succeeds without a prompt and LPT2 fails, so the code comes from the one failure and the
  // good port's output still arrives.
  EXPECT_EQ(printer.EndJob(), 2);
  EXPECT_EQ(ReadAll(dir / "lp0"), "old|new");
  EXPECT_FALSE(fs::exists(dir / "absent"));
  ASSERT_EQ(handler.asked.size(), 1u);
  EXPECT_TRUE(handler.asked[0].is_device);
  EXPECT_FALSE(handler.asked[0].is_standard_printer);
  EXPECT_EQ(handler.asked[0].device_name, "LPT2");
  EXPECT_EQ(handler.asked[0].kind, CriticalKind::kNotReady);
}

TEST(PrinterTest, FailedJobsGoThroughTheCriticalErrorPrompt) {
  struct Case {
    const char* name;
    std::string command;  // "@" stands for the temp dir
    std::deque<CriticalChoice> choices;
    int result;
    std::size_t asks;
  };
  using C = CriticalChoice;
  const Case cases[] = {
      {"spooler refuses, Fail", "/bin/sh -c 'exit 1'", {C::kFail}, kPrintRefused, 1},
      {"missing program, Fail", "/nonexistent/lp -o raw", {C::kFail}, kPrintCommandMissing, 1},
      {"missing program on PATH", "veska-no-such-lp-command", {C::kFail}, kPrintCommandMissing, 1},
      {"Ignore counts as done", "/bin/sh -c 'exit 1'", {C::kIgnore}, 0, 1},
      {"Retry resubmits until Ignore",
       "/bin/sh -c 'exit 1'",
       {C::kRetry, C::kRetry, C::kIgnore},
       0,
       3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedCriticalHandler handler(c.choices);
    PrinterSettings s;
    s.standard = c.command;
    Printer printer(s, handler);
    printer.Write(PrinterPort::kStandard, "job");
    EXPECT_EQ(printer.EndJob(), c.result);
    // The retry row consumes Retry, Retry, Ignore and so asks three times. A fourth prompt would
    // find the script empty, answer Fail and change the result from 0.
    ASSERT_EQ(handler.asked.size(), c.asks);
    EXPECT_TRUE(handler.asked[0].is_standard_printer);
    EXPECT_EQ(handler.asked[0].device_name, "PRN");
    EXPECT_FALSE(printer.HasPendingJob());
  }
}

TEST(PrinterTest, RetryDeliversTheSameBytesOnceThePrinterIsBack) {
  TempDir dir;
  // Refuses the first job, then captures.
  const std::string script = "test -e " + (dir / "mark") + " || { touch " + (dir / "mark") +
                             "; exit 1; }; cat > " + (dir / "out");
  PrinterSettings s;
  s.standard = "/bin/sh -c '" + script + "'";
  // On the first run the mark is absent, so the script creates it and exits with 1 before reading.
  // Retry starts it again, the mark exists, and cat writes the job. A second prompt would get
  // Fail.
  ScriptedCriticalHandler handler({CriticalChoice::kRetry});
  Printer printer(s, handler);
  printer.Write(PrinterPort::kStandard, "\r\r- line\n\r");
  EXPECT_EQ(printer.EndJob(), 0);
  EXPECT_EQ(handler.asked.size(), 1u);
  EXPECT_EQ(ReadAll(dir / "out"), "\r\r- line\n\r");
}

TEST(PrinterTest, AbortThrowsAndDropsEveryPendingJob) {
  TempDir dir;
  PrinterSettings s;
  s.standard = "/bin/sh -c 'exit 1'";
  s.ports[0] = CaptureCommand(dir / "lpt1.out");
  ScriptedCriticalHandler handler({CriticalChoice::kAbort});
  Printer printer(s, handler);
  printer.Write(PrinterPort::kStandard, "a");
  printer.Write(PrinterPort::kLpt1, "b");
  // A try block is used because the exception's fields are inspected. The standard job fails
  // first, so Abort comes before LPT1's command has run, and the later EndJob must find neither
  // job.
  try {
    printer.EndJob();
    ADD_FAILURE() << "Abort must end the job with PrinterAbort";
  } catch (const PrinterAbort& abort) {
    EXPECT_EQ(abort.dos_code, kPrintRefused);
    EXPECT_EQ(abort.device, "PRN");
  }
  EXPECT_FALSE(printer.HasPendingJob());
  EXPECT_EQ(printer.EndJob(), 0);
  EXPECT_FALSE(fs::exists(dir / "lpt1.out"));
}

}  // namespace
}  // namespace veska
