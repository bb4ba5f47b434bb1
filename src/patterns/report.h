// Reports: output streams to a text file, a printer port or the standard printer, into
// which procedures write sections (fixed code page 866 blocks with fields filled from
// variables). Also the run that the two phrase listings share: title report from empty,
// main report appended, a key check after every section, Ctrl-Esc, and the phrase
// record restored at the end.
//
// Errors: a report never shows one. A destination that cannot be created or is already
// open sends the report to the standard printer; that and a failed write set
// ReportContext::error_code, which nothing in the listings reads (it is the reports' own
// error code, separate from the files' ERRORCODE()). Printer output is delivered as one
// job when the procedure ends it (PrintJob); PrinterAbort from that ends the program.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "patterns/program.h"
#include "platform/file_system.h"
#include "platform/printer.h"

namespace veska {

// What the reports of one procedure share.
struct ReportContext {
  ReportContext(FileSystem& files_, Printer* printer_) : files(files_), printer(printer_) {}
  FileSystem& files;
  Printer* printer;                     // null: standard printer output is dropped
  int error_code = 0;                   // DOS code of the last failure, 0 when none
  std::vector<std::string> open_files;  // full names of the files reports hold open
};

// A fixed block of bytes, line ends included, with fields at offsets.
class Section {
 public:
  explicit Section(std::string text) : text_(std::move(text)) {}
  // The variable's text, cut or padded with spaces to `width`.
  Section& TextField(std::size_t offset, std::size_t width, std::span<const std::uint8_t> source);
  // The variable's digits as five digits with leading zeros (picture N05).
  Section& NumberField(std::size_t offset, std::span<const std::uint8_t> source);
  // Overwrites a stretch of the text itself (a section text variable); the value stays
  // for later prints.
  void SetText(std::size_t offset, std::size_t width, std::span<const std::uint8_t> value);
  // The bytes as printed now.
  std::string Fill() const;
  std::size_t size() const { return text_.size(); }

 private:
  struct Field {
    std::size_t offset, width;
    bool number;
    std::span<const std::uint8_t> source;
  };
  std::string text_;
  std::vector<Field> fields_;
};

// A line of `width` spaces with code page 866 texts placed at columns counted from 1.
std::string LayoutLine(std::size_t width,
                       std::initializer_list<std::pair<std::size_t, std::string_view>> texts);

// Line ends of the section texts.
inline constexpr std::string_view kLineBreak = "\n\r";        // inside a section
inline constexpr std::string_view kLastLineBreak = "\r\n\r";  // after its last line

enum class ReportMode { kFromEmpty, kAppend };

class Report {
 public:
  // The standard printer.
  Report(ReportContext& context, const Section* header = nullptr, const Section* footer = nullptr);
  // A named destination: `device` without trailing blanks is a printer port name (LPT1,
  // PRN, ...) or a file name relative to the working directory.
  Report(ReportContext& context, std::string_view device, ReportMode mode,
         const Section* header = nullptr, const Section* footer = nullptr);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;
  // A report left open is closed without its closing bytes.
  ~Report();

  // Opens the destination and writes the header; nothing when already open.
  void Open();
  // Opens first when closed, then writes the section's bytes as one block.
  void Print(const Section& section);
  // Writes CR and the footer when there is a footer, closes the stream; nothing when
  // closed.
  void Close();
  bool is_open() const { return open_; }
  // Where the bytes go after opening: a file, or else this printer.
  bool to_file() const { return file_ != nullptr; }
  PrinterPort printer_port() const { return port_; }

 private:
  void Write(std::string_view bytes);
  void Release();
  ReportContext& context_;
  bool named_ = false;
  std::string name_;  // host path of a file destination
  ReportMode mode_ = ReportMode::kFromEmpty;
  const Section* header_;
  const Section* footer_;
  bool open_ = false;
  PrinterPort port_ = PrinterPort::kStandard;
  std::unique_ptr<File> file_;
  std::string full_name_;
  std::uint64_t offset_ = 0;
};

// The printer job of one procedure: Finish() hands everything printed to the printer
// (recording a Fail in the context's error code); leaving without Finish() drops it.
class PrintJob {
 public:
  explicit PrintJob(ReportContext& context) : context_(context) {}
  PrintJob(const PrintJob&) = delete;
  PrintJob& operator=(const PrintJob&) = delete;
  ~PrintJob();
  void Finish();

 private:
  ReportContext& context_;
  bool finished_ = false;
};

// The two-line detail of a phrase in the listings: number, the two wordings side by
// side, and on the second line the affect code when `with_affect_code`.
Section PhraseDetailSection(PhraseFields phr, bool with_affect_code);

// What a phrase listing prints and selects.
struct PhraseListing {
  int key = kKeyKL;                 // the key order of the listing
  std::function<bool()> selected;   // on the phrase in the buffer
  const Section* title = nullptr;   // the title report's only section
  const Section* detail = nullptr;  // per listed phrase
  // Optional group around the details: called right after the main report opened with
  // whether a phrase was selected, to fill the header; then the header is printed.
  std::function<void(bool any_selected)> prepare_group_header;
  const Section* group_header = nullptr;
  const Section* group_footer = nullptr;
};

// Runs a listing to program.DEVICE and ends its printer job. The phrase file's current
// record and buffer are restored at the end (or left without a current record when
// there was none).
void RunPhraseListing(Program& program, ReportContext& context, const PhraseListing& listing);

}  // namespace veska
