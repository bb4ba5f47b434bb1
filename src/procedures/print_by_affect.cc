// PRN_EMOT (module TALMO13): the listing of the phrases of the affect EMOT_CODE, in affect-key
// order, under a boxed header with the affect's code and name, to DEVICE.
#include "procedures/print_by_affect.h"

#include <algorithm>

#include "patterns/report.h"

namespace veska {
namespace {

constexpr std::size_t kLineLength = 57 + kLineBreak.size();
constexpr std::size_t kCodeOffset = kLineLength + 29;  // line 2, column 30
constexpr std::size_t kNameOffset = kLineLength + 34;  // line 2, column 35
constexpr std::size_t kNameWidth = 20;

std::string BoxRule(std::string_view left, std::string_view right) {
  return std::string(26, ' ') + std::string(left) + std::string(29, '\xC4') + std::string(right);
}

}  // namespace

void PRN_EMOT(Program& program) {
  const Section title("\r");
  const Section detail = PhraseDetailSection(program.PHR, /*with_affect_code=*/false);
  const Section group_footer("\r");

  // The code shown in the header: the first listed phrase's, or the requested one when
  // no phrase carries it.
  TextVar<2> group_code;
  Section group_header(BoxRule("\xDA", "\xBF") + std::string(kLineBreak) +
                       LayoutLine(57, {{27, "\xB3"}, {33, "-"}, {57, "\xB3"}}) +
                       std::string(kLineBreak) + BoxRule("\xC0", "\xD9") +
                       std::string(kLastLineBreak));
  group_header.TextField(kCodeOffset, 2, group_code.span());

  PhraseListing listing;
  listing.key = kKeyAFFECT;
  listing.selected = [&program] {
    return std::equal(program.PHR.R_PROKL().begin(), program.PHR.R_PROKL().end(),
                      program.EMOT_CODE.bytes.begin());
  };
  listing.title = &title;
  listing.detail = &detail;
  listing.group_header = &group_header;
  listing.group_footer = &group_footer;
  listing.prepare_group_header = [&](bool any_selected) {
    const auto code = any_selected ? program.PHR.R_PROKL() : program.EMOT_CODE.span();
    std::copy(code.begin(), code.end(), group_code.bytes.begin());
    std::copy(code.begin(), code.end(), program.AFF.NUMB_AFF().begin());
    if (program.AFFEKT.GET_BY_KEY(kKeyAFF) != 0) program.AFFEKT.ClearBuffer();
    group_header.SetText(kNameOffset, kNameWidth, program.AFF.NAME_AFF());
  };

  ReportContext context(program.files, program.printer);
  RunPhraseListing(program, context, listing);
}

}  // namespace veska
