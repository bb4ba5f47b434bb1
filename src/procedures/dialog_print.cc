// PRN_DIAL (module TALMO18): F5 of the dialog list prints the phrase in the buffer on the standard
// printer as one line of a dialog transcript, " - " and the two wordings side by side.
#include "procedures/dialog_print.h"

#include "patterns/report.h"

namespace veska {

void PRN_DIAL(Program& program) {
  program.DIAL_L1.Assign(storage::TextOf(program.PHR.PHR_RUSS1()));
  program.DIAL_L2.Assign(storage::TextOf(program.PHR.PHR_RUSS2()));
  program.DIAL_R1.Assign(storage::TextOf(program.PHR.PHR_ENGL1()));
  program.DIAL_R2.Assign(storage::TextOf(program.PHR.PHR_ENGL2()));

  const Section lead_in("\r");
  const Section cr("\r");
  const std::size_t line2 = 74 + kLineBreak.size();
  Section dialog_line(LayoutLine(74, {{2, "-"}, {39, "\xB3"}}) + std::string(kLineBreak) +
                      LayoutLine(74, {{39, "\xB3"}}) + std::string(kLastLineBreak));
  dialog_line.TextField(3, 35, program.DIAL_L1.span())
      .TextField(39, 35, program.DIAL_R1.span())
      .TextField(line2 + 3, 35, program.DIAL_L2.span())
      .TextField(line2 + 39, 35, program.DIAL_R2.span());

  ReportContext context(program.files, program.printer);
  PrintJob job(context);
  {
    Report lead_in_report(context);
    lead_in_report.Print(lead_in);
    lead_in_report.Close();
  }
  Report dialog(context, &cr, &cr);
  dialog.Open();
  dialog.Print(dialog_line);
  dialog.Print(cr);
  dialog.Close();
  job.Finish();
}

}  // namespace veska
