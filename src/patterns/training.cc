#include "patterns/training.h"

#include <string>
#include <utility>

#include "patterns/spoken.h"
#include "platform/cp866.h"
#include "storage/wording.h"

namespace veska {

namespace {

// The silent wait of the answer windows: a beep below 100 Hz only waits its duration.
constexpr int kSilentFrequency = 50;
constexpr int kAnswerHundredths = 400;

std::string TextOf(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace

std::string EnglishWording(PhraseFields phr) {
  const std::string line = storage::JoinWording(TextOf(phr.PHR_RUSS1()), TextOf(phr.PHR_RUSS2()));
  const auto first = line.find_first_not_of(' ');
  return first == std::string::npos ? std::string() : Cp866ToUtf8(line.substr(first));
}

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

void RunTrainingList(Program& program, const ScreenDesc& screen, FieldRef wording1,
                     FieldRef wording2, std::function<void(Program&)> answer) {
  BrowseParams params;
  params.screen = &screen;
  params.file = ListFile::kPhrase;
  params.order_key = kKeyKL;
  params.number_key = kKeyKL;
  params.number = {phr::NUMBER, true};
  params.rows_per_page = 1;
  params.form = std::move(answer);
  params.row_fields = {ShowNumber(0, 3, phr::NUMBER), ShowField(1, 3, wording1),
                       ShowField(2, 3, wording2)};
  params.entry_fields = {phr::NUMBER, wording1, wording2};
  params.key_fields = {phr::NUMBER};
  params.change = CheckAndRandomJump;
  params.after_row_read = [](Browse& list) { list.RedrawBarRowFromBuffer(); };
  RunBrowse(program, params);
}

ScreenDesc AnswerWindowScreen(int columns, ScreenPosition position, std::uint8_t colour,
                              std::uint8_t text_colour) {
  ScreenDesc d;
  d.lines = 3;
  d.columns = columns;
  d.position = position;
  d.colour = colour;
  d.items = {
      DisplayText(2, 1, 35, kAnswerLine1, Attr(text_colour)),
      DisplayText(3, 1, 35, kAnswerLine2, Attr(text_colour)),
      PassThrough(3, 36),  // field 1: opening
      PassThrough(3, 36),  // field 2: closing, writes the phrase
      Pause(3, 36),        // field 3: confirms a delete
  };
  return d;
}

void RunAnswerWindow(Program& program, const ScreenDesc& screen, FieldRef line1, FieldRef line2) {
  FormParams params;
  params.screen = &screen;
  params.file = ListFile::kPhrase;
  params.file_label = "PHRASE";
  params.closing_field = 2;
  params.confirmation_field = 3;
  params.has_data_fields = false;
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
  // Both windows speak the English wording: it is the answer of the one and the
  // question of the other.
  SpokenWhileOpen spoken(program.speech, EnglishWording(program.PHR));
  RunForm(program, params, {});
}

}  // namespace veska
