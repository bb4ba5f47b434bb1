#include "patterns/training.h"

#include <string>

namespace veska {

namespace {

// The silent wait of the answer windows: a beep below 100 Hz only waits its duration.
constexpr int kSilentFrequency = 50;
constexpr int kAnswerHundredths = 400;

std::string TextOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

void CheckAndRandomJump(Browse& list, bool read_ok) {
  Program& program = list.program();
  RecordFile& file = list.file();
  if (read_ok) {
    list.CallForm(2);
    // Slots beyond the live count are never drawn; a freed slot inside it fails the
    // read and leaves the buffer as it was.
    const std::uint32_t count = file.RECORDS();
    if (count > 0) file.GET(program.random.Uniform(1, count));
  }
  list.PageAtRecord(file.POINTER());
}

void RunAnswerWindow(Program& program, const ScreenDesc& screen, FieldRef line1, FieldRef line2) {
  FormParams params;
  params.screen = &screen;
  params.file = ListFile::kPhrase;
  params.file_label = "PHRASE";
  params.closing_field = 2;
  params.confirmation_field = 3;
  params.show_lines = [line1, line2](Program& p) {
    p.screen.WriteDisplay(kAnswerLine1, TextOf(FieldOf(p.PHRASE, line1)));
    p.screen.WriteDisplay(kAnswerLine2, TextOf(FieldOf(p.PHRASE, line2)));
  };
  // The answer must be on the terminal while the wait runs: nothing else presents it,
  // since no key is read. Keys typed meanwhile stay in the terminal's buffer for the list.
  params.before_write = [](Program& p) {
    p.screen.Present();
    p.screen.Beep(kSilentFrequency, kAnswerHundredths);
  };
  RunForm(program, params, {});
}

}  // namespace veska
