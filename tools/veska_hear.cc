/*
 * Checks a recording against one phrase of the dictionary. The arguments become a HearRequest;
 * Hear then reads the live phrase records, collects their English wordings and remembers the
 * position of the requested one. That list and a recogniser make a PhraseHearing, which judges the
 * samples of the WAV file. The position found while collecting is used for all later questions, so
 * the list must keep its order. A failed step prints its reason and ends the command.
 */
#include "veska_hear.h"

#include <ostream>

#include "learning/answer_check.h"
#include "patterns/training.h"
#include "platform/cp866.h"
#include "platform/wav_file.h"
#include "storage/records.h"

namespace veska::tools {

const char* const kHearHelp =
    "Usage: veska-data hear --phrase N FILE.wav\n"
    "Hears the recording FILE.wav (16-bit PCM, best 16 kHz mono) with the offline speech\n"
    "recogniser (PocketSphinx, the model of VESKA_HEAR_MODEL or pocketsphinx-en-us) against\n"
    "every English wording of the dictionary, prints the phrase heard and whether it is the\n"
    "English wording of phrase N by the rules of a typed answer, with the proposed grade.\n"
    "Exit status 0 when it is, 1 when it is not or cannot be checked.\n";

namespace {

// Serves both the command line and the NUMBER field of a record. Only digits pass, and at most
// five, so std::stoi cannot overflow: "00042" gives 42, while "0", "-3" and "100000" are refused.
bool ParseNumber(const std::string& text, int* number) {
  if (text.empty() || text.size() > 5) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  *number = std::stoi(text);
  return *number >= 1;
}

std::string Utf8(std::string_view cp866) { return Cp866ToUtf8(cp866); }

}  // namespace

// A second --phrase, a second file or an unknown option makes the whole line invalid, and both
// parts must be present at the end.
bool ParseHearArgs(const std::vector<std::string>& args, HearRequest* request) {
  bool have_phrase = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--phrase" && !have_phrase && i + 1 < args.size()) {
      have_phrase = ParseNumber(args[++i], &request->phrase);
      if (!have_phrase) return false;
    } else if (request->wav.empty() && !args[i].empty() && args[i][0] != '-') {
      request->wav = args[i];
    } else {
      return false;
    }
  }
  return have_phrase && !request->wav.empty();
}

int Hear(const Options& options, const HearRequest& request, std::ostream& out, std::ostream& err,
         SpeechRecognizer* recognizer) {
  std::vector<std::string> records;
  if (const int code = ReadLiveRecords(options, false, records, err); code != 0) return code;
  std::vector<std::string> wordings;
  // An index into `wordings`, not into `records`; the two drift apart as soon as a record is
  // skipped.
  std::optional<std::size_t> expected;
  for (std::string& record : records) {
    storage::PhraseFields phr(
        std::span(reinterpret_cast<std::uint8_t*>(record.data()), record.size()));
    std::string english = learning::AnswerFromUtf8(EnglishWording(phr));
    // Skipped before the number is compared, so a phrase without an English wording is reported as
    // missing.
    if (english.empty()) continue;
    const std::string_view number = storage::TextOf(phr.NUMBER());
    int value = 0;
    if (ParseNumber(std::string(storage::TrimRight(number)), &value) && value == request.phrase) {
      expected = wordings.size();
    }
    wordings.push_back(std::move(english));
  }
  if (!expected) {
    err << "veska-data: there is no phrase " << request.phrase << " with an English wording\n";
    return exit_code::kProblems;
  }
  std::string problem;
  // Read before the recogniser is opened, so an unusable file is reported without loading a model.
  const std::optional<std::vector<std::int16_t>> samples = ReadWavFile(request.wav, &problem);
  if (!samples) {
    err << "veska-data: " << problem << "\n";
    return exit_code::kProblems;
  }
  // Owns the recogniser opened here and is declared before `hearing`, so it is destroyed after the
  // object that was made from it.
  std::unique_ptr<SpeechRecognizer> host;
  if (recognizer == nullptr) {
    host = OpenSpeechRecognizer(RecognizerModelFolder(settings::ProcessEnvironment()), &problem);
    if (!host) {
      err << "veska-data: hearing is unavailable: " << problem << "\n";
      return exit_code::kProblems;
    }
    recognizer = host.get();
  }
  // `wordings` is moved away here; from now on the list is read through hearing->wordings().
  const std::unique_ptr<learning::PhraseHearing> hearing =
      learning::PhraseHearing::Make(*recognizer, std::move(wordings), &problem);
  if (!hearing) {
    err << "veska-data: hearing is unavailable: " << problem << "\n";
    return exit_code::kProblems;
  }
  if (!hearing->CanHear(*expected)) {
    err << "veska-data: phrase " << request.phrase
        << " cannot be checked by ear: the recogniser cannot say all of its words\n";
    return exit_code::kProblems;
  }
  const std::optional<learning::SpokenVerdict> verdict =
      hearing->Hear(*samples, *expected, &problem);
  if (!verdict) {
    err << "veska-data: " << problem << "\n";
    return exit_code::kProblems;
  }
  // The wordings are kept in code page 866 and converted only for printing.
  out << "Heard: " << (verdict->heard ? Utf8(hearing->wordings()[*verdict->heard]) : "(no phrase)")
      << "\n";
  out << "Phrase " << request.phrase << ": " << Utf8(hearing->wordings()[*expected]) << "\n";
  out << "Matched: " << (verdict->matched ? "yes" : "no") << "\n";
  out << "Proposed grade: " << static_cast<int>(verdict->check.proposed) << "\n";
  return verdict->matched ? exit_code::kOk : exit_code::kProblems;
}

}  // namespace veska::tools
