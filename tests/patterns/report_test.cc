/*
 * Runs reports against a scratch directory and compares the exact bytes that reach a file or a
 * printer. A report picks its destination when it opens, at the latest on its first print, and
 * falls back to the standard printer if the file can't be had. Failures are left in the error code
 * of the context that reports share, while printing carries on. Printer text goes through shell
 * commands into files, so a test ends the print job before it reads them.
 */
#include "patterns/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/directory_file_system.h"
#include "tests/support/fault_file_system.h"

namespace veska {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch working directory, with the standard printer and LPT1
// captured to files there.
class ReportTest : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X's, so the pattern has to be a writable string. The
  // directory must exist before the file system and the printer commands are built from its path.
  ReportTest() {
    std::string pattern = (fs::temp_directory_path() / "veska-report-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    files_ = std::make_unique<testing::DirectoryFileSystem>(HostFileSystem(), dir_.string());
    PrinterSettings s;
    // The commands append, so the output of successive jobs in one test adds up in the same file.
    s.standard = "/bin/sh -c 'cat >> " + (dir_ / "prn.out").string() + "'";
    s.ports[0] = "/bin/sh -c 'cat >> " + (dir_ / "lpt1.out").string() + "'";
    printer_ = std::make_unique<Printer>(s, prompt_);
  }
  ~ReportTest() override { fs::remove_all(dir_); }
  // A file that doesn't exist reads as an empty string. Binary mode keeps the carriage returns and
  // line feeds as written.
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::string Printed() {
    EXPECT_EQ(printer_->EndJob(), 0);
    return Read("prn.out");
  }

  fs::path dir_;
  std::unique_ptr<testing::DirectoryFileSystem> files_;
  // Declared ahead of the printer that is constructed with it, so it is destroyed after the
  // printer.
  AbortingCriticalErrorHandler prompt_;
  std::unique_ptr<Printer> printer_;
};

// The span is a view of the string, not a copy, so the string must outlive any section that holds
// it.
std::span<const std::uint8_t> Bytes(std::string_view s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(SectionTest, FieldsAreCutPaddedAndNumbered) {
  std::string number = "5    ", text = "abcdefgh", short_text = "xy";
  Section s(std::string(20, '.') + "\r");
  // The number loses its trailing blanks and is filled with zeros to 5 places, "abcdefgh" is cut
  // to 4 characters and "xy" is padded to 4. Positions 5, 10 and 15 to 19 belong to no field and
  // keep the dots of the template.
  s.NumberField(0, Bytes(number)).TextField(6, 4, Bytes(text)).TextField(11, 4, Bytes(short_text));
  EXPECT_EQ(s.Fill(), "00005.abcd.xy  .....\r");
  number = "00042";
  // The span still covers 8 bytes after this shorter assignment, but the field takes just the
  // first 4, which are the new text.
  text = "ABCD";
  EXPECT_EQ(s.Fill(), "00042.ABCD.xy  .....\r") << "fields read their variables at print time";

  const std::string name = "name";
  s.SetText(16, 3, Bytes(name));
  EXPECT_EQ(s.Fill().substr(16), "nam.\r");
  s.SetText(16, 3, {});
  EXPECT_EQ(s.Fill().substr(16), "   .\r") << "the text variable keeps its last value";
}

TEST_F(ReportTest, OpenModesHeaderAndFooter) {
  struct Case {
    const char* name;
    ReportMode mode;
    bool existing;
    bool footer;
    std::string expected;
  };
  // None of the sections contains a carriage return: the one before "F" is added with the footer,
  // and is absent when there is no footer. When appending, the header follows the old text.
  const Case cases[] = {
      {"from empty replaces", ReportMode::kFromEmpty, true, true, "H|body\rF"},
      {"from empty creates", ReportMode::kFromEmpty, false, false, "H|body"},
      {"append adds", ReportMode::kAppend, true, true, "old;H|body\rF"},
      {"append creates", ReportMode::kAppend, false, true, "H|body\rF"},
  };
  const Section header("H|"), footer("F"), body("body");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(dir_ / "out.txt");
    if (c.existing) std::ofstream(dir_ / "out.txt") << "old;";
    ReportContext context(*files_, printer_.get());
    // The trailing blank is not part of the file name, since the result is read back from
    // "out.txt".
    Report report(context, "out.txt ", c.mode, &header, c.footer ? &footer : nullptr);
    report.Print(body);  // opens first
    EXPECT_TRUE(report.to_file());
    report.Close();
    report.Close();  // closed: nothing more
    EXPECT_EQ(Read("out.txt"), c.expected);
    EXPECT_EQ(context.error_code, 0);
  }
  EXPECT_FALSE(fs::exists(dir_ / "prn.out"));
}

TEST_F(ReportTest, DestinationsThatCannotBeCreatedGoToTheStandardPrinter) {
  const Section body("body\r");
  // A blank name and a path through a missing directory both fail to open. Each gets a fresh
  // context, so an error code from the first can't pass for one from the second.
  for (std::string device : {"        ", "nodir\\x.txt"}) {
    SCOPED_TRACE(device);
    ReportContext context(*files_, printer_.get());
    Report report(context, device, ReportMode::kFromEmpty);
    report.Print(body);
    report.Close();
    EXPECT_FALSE(report.to_file());
    EXPECT_NE(context.error_code, 0);
  }
  EXPECT_EQ(Printed(), "body\rbody\r");
}

TEST_F(ReportTest, PortNamesReachThePrinterPort) {
  ReportContext context(*files_, printer_.get());
  const Section body("\xB3 raw \xC4\n\r");
  // Padding and letter case don't matter, and PRN means the first port too. The bytes above 0x7F
  // and the line ends must arrive unconverted.
  for (std::string device : {"LPT1    ", "lpt1", "PRN"}) {
    Report report(context, device, ReportMode::kFromEmpty);
    report.Print(body);
    EXPECT_EQ(report.printer_port(), PrinterPort::kLpt1);
  }
  EXPECT_EQ(printer_->EndJob(), 0);
  EXPECT_EQ(Read("lpt1.out"), "\xB3 raw \xC4\n\r\xB3 raw \xC4\n\r\xB3 raw \xC4\n\r");
  EXPECT_FALSE(fs::exists(dir_ / "LPT1"));
}

TEST_F(ReportTest, AFileAlreadyOpenIsNotCutAndTheSecondReportPrints) {
  ReportContext context(*files_, printer_.get());
  Report first(context, "numb.txt", ReportMode::kFromEmpty);
  first.Print(Section("first"));
  // Opening from empty here would cut the text that the first report has already written, so the
  // open is refused and this report prints instead.
  Report second(context, "numb.txt", ReportMode::kFromEmpty);
  second.Print(Section("second"));
  EXPECT_EQ(context.error_code, 51);
  EXPECT_FALSE(second.to_file());
  first.Print(Section("+more"));
  first.Close();
  second.Close();
  EXPECT_EQ(Read("numb.txt"), "first+more");
  EXPECT_EQ(Printed(), "second");

  // Once closed, the file can be reported to again.
  Report third(context, "numb.txt", ReportMode::kAppend);
  third.Print(Section("|third"));
  EXPECT_TRUE(third.to_file());
}

TEST_F(ReportTest, AFailedWriteSetsTheErrorCodeAndTheReportGoesOn) {
  testing::FaultFileSystem faults(*files_);
  ReportContext context(faults, printer_.get());
  Report report(context, "out.txt", ReportMode::kFromEmpty);
  // Opened before the fault is armed, so that the failure falls on the printing of "lost" and not
  // on the opening.
  report.Open();
  faults.FailWrites(testing::FaultFileSystem::Fault::kNoSpace, 1);
  report.Print(Section("lost"));
  EXPECT_NE(context.error_code, 0);
  report.Print(Section("kept"));
  report.Close();
  EXPECT_EQ(Read("out.txt"), "kept");
}

TEST_F(ReportTest, PrintJobLeftByAnExceptionIsDropped) {
  ReportContext context(*files_, printer_.get());
  try {
    PrintJob job(context);
    // A report without a device name goes to the printer. Declared after the job, it is destroyed
    // first when the exception unwinds, and the job, left without Finish, then discards "half".
    Report report(context);
    report.Print(Section("half"));
    throw std::runtime_error("stop");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(printer_->HasPendingJob());

  {
    PrintJob job(context);
    Report report(context);
    report.Print(Section("whole"));
    job.Finish();
  }
  // The capture file is appended to, so finding "whole" alone also proves that "half" was not sent
  // earlier.
  EXPECT_EQ(Read("prn.out"), "whole");
}

}  // namespace
}  // namespace veska
