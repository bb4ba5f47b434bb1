// PRN_NUMB (module TALMO12): the listing of the phrases whose numbers lie in NUMB_FROM..NUMB_TO, in
// number order, to DEVICE.
#include "procedures/print_by_number.h"

#include "patterns/report.h"
#include "platform/cp866.h"

namespace veska {

void PRN_NUMB(Program& program) {
  const Section title(std::string(26, ' ') + Cp("Узусы по возрастанию номеров") +
                      std::string(kLastLineBreak));
  const Section detail = PhraseDetailSection(program.PHR, /*with_affect_code=*/true);

  PhraseListing listing;
  listing.key = kKeyKL;
  // Three five-digit texts with leading zeros: comparing them as text orders them as
  // numbers.
  listing.selected = [&program] {
    const std::string_view number(reinterpret_cast<const char*>(program.PHR.NUMBER().data()), 5);
    return program.NUMB_FROM.view() <= number && number <= program.NUMB_TO.view();
  };
  listing.title = &title;
  listing.detail = &detail;

  ReportContext context(program.files, program.printer);
  RunPhraseListing(program, context, listing);
}

}  // namespace veska
