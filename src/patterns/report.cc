/*
 * Fills fixed text blocks from live variables, streams them to a file or a printer port, and runs
 * the phrase listings on top of that. A report picks its destination while opening, which the
 * first print does if need be; after that, Write appends at a tracked file offset or passes the
 * bytes to the printer. Reports of one procedure share a context with the printer, the names of
 * held files and the last error code. A listing must close its title report before the main one
 * opens: both go to the same device, and a file still held would divert the second to the printer.
 */
#include "patterns/report.h"

#include <algorithm>
#include <cstdio>

#include "platform/keycodes.h"

namespace veska {
namespace {

// Set by Report::Open itself when a report of the same context holds the file; the other codes
// come from file and printer results.
constexpr int kFileAlreadyOpen = 51;

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The phrase number's digits as a value; anything else ends the digits.
unsigned NumberValue(std::span<const std::uint8_t> digits) {
  // Leading blanks are skipped, so "  042" gives 42, "12 4" gives 12 and a blank field gives 0.
  unsigned value = 0;
  std::size_t i = 0;
  while (i < digits.size() && digits[i] == ' ') ++i;
  for (; i < digits.size() && digits[i] >= '0' && digits[i] <= '9'; ++i)
    value = value * 10 + (digits[i] - '0');
  return value;
}

}  // namespace

Section& Section::TextField(std::size_t offset, std::size_t width,
                            std::span<const std::uint8_t> source) {
  // The span is kept, not its bytes: Fill reads the variable at print time, so the variable must
  // outlive the section.
  fields_.push_back({offset, width, false, source});
  return *this;
}

Section& Section::NumberField(std::size_t offset, std::span<const std::uint8_t> source) {
  fields_.push_back({offset, 5, true, source});
  return *this;
}

void Section::SetText(std::size_t offset, std::size_t width, std::span<const std::uint8_t> value) {
  // offset + width must lie within the text, since the block never grows here.
  for (std::size_t i = 0; i < width; ++i)
    text_[offset + i] = i < value.size() ? static_cast<char>(value[i]) : ' ';
}

std::string Section::Fill() const {
  // Works on a copy, so the next print starts again from the unfilled block.
  std::string out = text_;
  for (const Field& f : fields_) {
    if (f.number) {
      char digits[16];
      // The remainder keeps the number to five digits, so that the block's length holds: 123456
      // prints as 23456, and 42 as 00042.
      std::snprintf(digits, sizeof digits, "%05u", NumberValue(f.source) % 100000);
      out.replace(f.offset, 5, digits, 5);
    } else {
      for (std::size_t i = 0; i < f.width; ++i)
        out[f.offset + i] = i < f.source.size() ? static_cast<char>(f.source[i]) : ' ';
    }
  }
  return out;
}

std::string LayoutLine(std::size_t width,
                       std::initializer_list<std::pair<std::size_t, std::string_view>> texts) {
  std::string line(width, ' ');
  // Replacing as many characters as the text has keeps the line at its width, provided the text
  // ends within it.
  for (const auto& [column, text] : texts) line.replace(column - 1, text.size(), text);
  return line;
}

Report::Report(ReportContext& context, const Section* header, const Section* footer)
    : context_(context), header_(header), footer_(footer) {}

Report::Report(ReportContext& context, std::string_view device, ReportMode mode,
               const Section* header, const Section* footer)
    : context_(context), named_(true), mode_(mode), header_(header), footer_(footer) {
  name_ = std::string(TrimTrailingBlanks(device));
  // Makes a DOS path usable on the host; DAT\X.TXT becomes DAT/X.TXT.
  std::replace(name_.begin(), name_.end(), '\\', '/');
}

Report::~Report() { Release(); }

void Report::Open() {
  if (open_) return;
  // Set before the destination is known: a report whose file fails to open still counts as open
  // and prints to the standard printer, without trying the file again at each print.
  open_ = true;
  port_ = PrinterPort::kStandard;
  if (named_) {
    // Port names win: a name that reads as a port never reaches the file system.
    if (auto port = PortFromName(name_)) {
      port_ = *port;
    } else {
      const std::string full = name_.empty() ? std::string() : context_.files.FullName(name_);
      const auto& held = context_.open_files;
      if (!full.empty() && std::find(held.begin(), held.end(), full) != held.end()) {
        // Checked before opening, so that the other report's file is not cut.
        context_.error_code = kFileAlreadyOpen;
      } else {
        std::unique_ptr<File> file;
        const OpenMode how =
            mode_ == ReportMode::kAppend ? OpenMode::kAppendOrCreate : OpenMode::kCreate;
        // An empty name counts as a failed open and is not passed to the file system.
        IoStatus status = name_.empty() ? IoStatus{2} : context_.files.Open(name_, how, &file);
        std::uint64_t size = 0;
        if (status.ok() && mode_ == ReportMode::kFromEmpty) status = file->Truncate(0);
        // The present size becomes the first write offset: after a title of 200 bytes the main
        // report starts at 200.
        if (status.ok() && mode_ == ReportMode::kAppend) status = file->Size(&size);
        // Ownership passes to the report only when every step succeeded; otherwise the local
        // pointer closes the file and Write falls back to the printer.
        if (status.ok()) {
          file_ = std::move(file);
          full_name_ = full;
          offset_ = size;
          context_.open_files.push_back(full_name_);
        } else {
          context_.error_code = status.dos_code;
        }
      }
    }
  }
  if (header_ != nullptr) Write(header_->Fill());
}

void Report::Print(const Section& section) {
  Open();
  Write(section.Fill());
}

void Report::Close() {
  if (!open_) return;
  if (footer_ != nullptr) {
    Write("\r");
    Write(footer_->Fill());
  }
  Release();
}

void Report::Write(std::string_view bytes) {
  if (file_) {
    IoStatus status = file_->WriteAt(offset_, bytes.data(), bytes.size());
    if (status.ok()) {
      // The offset moves only on success, so the next block after a failed write goes to the same
      // place. The report stays on its file and does not switch to the printer.
      offset_ += bytes.size();
    } else {
      context_.error_code = status.dos_code;
    }
  } else if (context_.printer != nullptr) {
    context_.printer->Write(port_, bytes);
  }
}

void Report::Release() {
  if (file_) {
    file_.reset();
    auto& held = context_.open_files;
    // Frees the name so that a later report of this context can open the same file.
    held.erase(std::remove(held.begin(), held.end(), full_name_), held.end());
  }
  open_ = false;
}

PrintJob::~PrintJob() {
  if (!finished_ && context_.printer != nullptr) context_.printer->DiscardJobs();
}

void PrintJob::Finish() {
  // Set before EndJob, which may throw: the destructor then does not discard the jobs as well.
  finished_ = true;
  if (context_.printer == nullptr) return;
  if (int code = context_.printer->EndJob(); code != 0) context_.error_code = code;
}

Section PhraseDetailSection(PhraseFields phr, bool with_affect_code) {
  const std::string bar = "\xB3";  // │
  // The second line starts at 82, after 80 columns and the two bytes of the line break.
  const std::size_t line2 = 80 + kLineBreak.size();
  Section detail(LayoutLine(80, {{6, bar}, {44, bar}}) + std::string(kLineBreak) +
                 LayoutLine(80, {{6, bar}, {44, bar}}) + std::string(kLastLineBreak));
  // Offsets count from 0 while LayoutLine's columns count from 1: the bars stand at 5 and 43, the
  // number at 0 to 4 and the wordings at 7 to 41 and 45 to 79.
  detail.NumberField(0, phr.NUMBER())
      .TextField(7, 35, phr.PHR_RUSS1())
      .TextField(45, 35, phr.PHR_ENGL1())
      .TextField(line2 + 7, 35, phr.PHR_RUSS2())
      .TextField(line2 + 45, 35, phr.PHR_ENGL2());
  if (with_affect_code) detail.TextField(line2, 2, phr.R_PROKL());
  return detail;
}

void RunPhraseListing(Program& program, ReportContext& context, const PhraseListing& listing) {
  RecordFile& file = program.PHRASE;
  PrintJob job(context);
  // The main report keeps a pointer to this section as header and footer, so it is declared before
  // the report and outlives it.
  const Section cr("\r");

  // Taken before any reading, as the listing moves the file's shared record position.
  const std::uint32_t remembered = file.POINTER();
  file.ClearBufferLow();

  {
    Report title(context, program.DEVICE.view(), ReportMode::kFromEmpty);
    title.Print(*listing.title);
    title.Close();
  }

  // Reads on in key order to the next selected phrase; false at the end of the key.
  auto read_forward = [&] {
    while (!file.EOF_()) {
      // A read error ends the listing just as the end of the key does.
      if (file.NEXT() != 0) return false;
      if (listing.selected()) return true;
    }
    return false;
  };
  file.SET(listing.key);
  // The first match is read ahead, because the group header may depend on whether there is one.
  bool found = read_forward();

  Report main(context, program.DEVICE.view(), ReportMode::kAppend, &cr, &cr);
  main.Open();

  // Drops waiting keys; true when one of them was Ctrl-Esc, which ends the listing.
  auto interrupted = [&] {
    while (program.screen.PeekKey() != key::kNone) {
      if (program.screen.ReadKey() == key::kCtrlEsc) {
        // What was printed so far is still delivered: the job is finished, not dropped.
        main.Close();
        file.GET(remembered);
        job.Finish();
        return true;
      }
    }
    return false;
  };

  if (listing.group_header != nullptr) {
    // Must come before the print, which takes the field values as they are at that moment.
    if (listing.prepare_group_header) listing.prepare_group_header(found);
    main.Print(*listing.group_header);
    if (interrupted()) return;
  }
  while (found) {
    // Printed before reading on, since the next read replaces the phrase in the shared buffer.
    main.Print(*listing.detail);
    if (interrupted()) return;
    found = read_forward();
  }
  if (listing.group_footer != nullptr) {
    main.Print(*listing.group_footer);
    if (interrupted()) return;
  }
  main.Print(cr);
  if (interrupted()) return;
  main.Close();
  // Restored before Finish, which can end in an exception from the printer.
  file.GET(remembered);
  job.Finish();
}

}  // namespace veska
