// veska-data say: speaks the English wording of one phrase with the trainer's speech
// settings (voice and rate; the on/off setting does not apply to an explicit command),
// or writes it to a WAV file (16-bit mono PCM) for scripts and tests.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "platform/speech.h"
#include "veska_data.h"

namespace veska::tools {

extern const char* const kSayHelp;

struct SayRequest {
  int phrase = 0;   // the phrase number, 1 to 99999
  std::string wav;  // empty: play it
};

// `--phrase N [--wav FILE]` in any order; false when they do not parse.
bool ParseSayArgs(const std::vector<std::string>& args, SayRequest* request);

// The bytes of a WAV file holding `audio`.
std::string WavBytes(const SpeechAudio& audio);

// Exit codes as the other commands: 1 when the phrase is missing or has no English
// wording, or nothing could be played or written; 3 when the files cannot be opened.
int Say(const Options& options, const SayRequest& request, std::ostream& out, std::ostream& err);

}  // namespace veska::tools
