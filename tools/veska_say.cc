/*
 * Looks up one phrase's English text and either plays it or stores it as a WAV file. ParseSayArgs
 * fills the request, in which an empty file name means playback. Say then gets the text from
 * EnglishOfPhrase, which opens the storage and closes it again before any speech is made. The exit
 * code set there decides whether Say goes on to the speech settings and the sound, so a missing
 * phrase never starts the synthesizer.
 */
#include "veska_say.h"

#include <cstdio>
#include <fstream>
#include <ostream>

#include "patterns/program.h"
#include "patterns/training.h"
#include "platform/critical_error.h"
#include "platform/file_system.h"
#include "platform/real_clock.h"
#include "platform/wav_file.h"
#include "storage/errors.h"
#include "storage/fileops.h"

namespace veska::tools {

const char* const kSayHelp =
    "Usage: veska-data say --phrase N [--wav FILE]\n"
    "Speaks the English wording of phrase N through espeak-ng, with the voice and rate of\n"
    "the settings (VESKA_SPEECH_VOICE / speech_voice=, VESKA_SPEECH_RATE / speech_rate=).\n"
    "With --wav the speech is written to FILE as a WAV file (16-bit mono) instead.\n";

namespace {

// The limit of five characters keeps std::stoi from overflowing and the number within the
// five-digit record key. Leading zeros are accepted: "00042" gives 42, while "0" fails the last
// test.
bool ParseNumber(const std::string& text, int* number) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *number = std::stoi(text);
  return *number >= 1;
}

// The English wording of phrase `number`; empty with the exit code in `code` when it
// cannot be read.
std::string EnglishOfPhrase(const Options& options, int number, int* code, std::ostream& err) {
  RealClock clock;
  AbortingCriticalErrorHandler prompt;
  storage::Engine engine(options.files, clock, &prompt, options.owner, options.working_directory);
  storage::DataFileOps& file = engine.PHRASE;
  const int opened = file.OPEN();
  // A read-only open is enough, as the record is only read here.
  if (opened != storage::err::kOk && opened != storage::err::kFileOpenedReadOnly) {
    err << "veska-data: DAT/PHRASE.DAT cannot be opened: error " << opened << " "
        << storage::ErrorText(opened) << "\n";
    *code = exit_code::kBusy;
    return "";
  }
  // The key is zero-padded text, so phrase 42 is looked up as "00042". It goes into the record
  // buffer, which the lookup then fills with the record found.
  char digits[8];
  std::snprintf(digits, sizeof digits, "%05d", number);
  file.ClearBuffer();
  storage::AssignText(file.buffer().subspan(0, 5), digits);
  std::string english;
  if (file.GET_BY_KEY(storage::kPhrKL) != storage::err::kOk) {
    err << "veska-data: there is no phrase " << number << "\n";
  } else {
    english = EnglishWording(PhraseFields{file.buffer()});
    if (english.empty()) err << "veska-data: phrase " << number << " has no English wording\n";
  }
  file.CLOSE();
  *code = english.empty() ? exit_code::kProblems : exit_code::kOk;
  return english;
}

}  // namespace

bool ParseSayArgs(const std::vector<std::string>& args, SayRequest* request) {
  bool have_phrase = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    // Both options take a value, so a last word standing alone fails here and the reads of the
    // following argument stay in range. A repeated option falls through to the final branch and is
    // refused.
    if (i + 1 >= args.size()) return false;
    if (args[i] == "--phrase" && !have_phrase) {
      have_phrase = ParseNumber(args[++i], &request->phrase);
      if (!have_phrase) return false;
    } else if (args[i] == "--wav" && request->wav.empty() && !args[i + 1].empty()) {
      request->wav = args[++i];
    } else {
      return false;
    }
  }
  return have_phrase;
}

std::string WavBytes(const SpeechAudio& audio) {
  return WavFileBytes(audio.samples, audio.sample_rate);
}

int Say(const Options& options, const SayRequest& request, std::ostream& out, std::ostream& err) {
  int code = exit_code::kOk;
  const std::string english = EnglishOfPhrase(options, request.phrase, &code, err);
  if (code != exit_code::kOk) return code;
  const SpeechSettings speech =
      ReadSpeechSettings(options.working_directory, settings::ProcessEnvironment());
  std::string problem;
  if (request.wav.empty()) {
    if (SpeakAndWait(speech, english, &problem)) return exit_code::kOk;
    err << "veska-data: no sound: " << problem << "\n";
    return exit_code::kProblems;
  }
  const std::optional<SpeechAudio> audio = SynthesizeSpeech(speech, english, &problem);
  if (!audio) {
    err << "veska-data: " << problem << "\n";
    return exit_code::kProblems;
  }
  // Opened only once the synthesis has succeeded, since trunc empties an existing file.
  std::ofstream wav(request.wav, std::ios::binary | std::ios::trunc);
  wav << WavBytes(*audio);
  // Closing first flushes the buffered bytes, so the test below catches a failed open, write or
  // flush alike.
  wav.close();
  if (!wav) {
    err << request.wav << " cannot be written\n";
    return exit_code::kProblems;
  }
  out << "Wrote " << audio->samples.size() << " samples at " << audio->sample_rate << " Hz to "
      << request.wav << "\n";
  return exit_code::kOk;
}

}  // namespace veska::tools
