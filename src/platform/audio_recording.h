// A recording played in the microphone's place: a WAV file (as platform/wav_file.h reads
// it) given out as one utterance, a slice per ReadSome, that ends at the end of the file.
// The file is read anew at each Start, so a test may replace it between utterances. Used
// by the review protocol and, with VESKA_HEAR_INPUT, by the trainer's end-to-end tests.
#pragma once

#include <memory>
#include <string>

#include "platform/audio_input.h"

namespace veska {

// Never fails here: a file that cannot be read or is not usable audio is said by Start.
std::unique_ptr<AudioInput> OpenRecording(const std::string& path);

}  // namespace veska
