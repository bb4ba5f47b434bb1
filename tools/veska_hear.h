// veska-data hear: says whether a recording (a WAV file) is the English wording of one
// phrase, heard by the offline recogniser against the grammar of every English wording in
// the dictionary (learning/spoken_check.h), and prints what was heard.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "learning/phrase_hearing.h"
#include "platform/speech_recognizer.h"
#include "veska_data.h"

namespace veska::tools {

extern const char* const kHearHelp;

struct HearRequest {
  int phrase = 0;   // the phrase number, 1 to 99999
  std::string wav;  // the recording
};

// `--phrase N FILE.wav` in any order; false when they do not parse.
bool ParseHearArgs(const std::vector<std::string>& args, HearRequest* request);

// Exit codes: 0 when the recording is the phrase; 1 when it is not, or it cannot be checked
// (no recogniser or model, a file that is not usable audio, a phrase missing or with a word
// the recogniser cannot say); 3 when the files cannot be opened. `recognizer` null: the
// host's, on the model of VESKA_HEAR_MODEL.
int Hear(const Options& options, const HearRequest& request, std::ostream& out, std::ostream& err,
         SpeechRecognizer* recognizer = nullptr);

}  // namespace veska::tools
