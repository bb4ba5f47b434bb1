// Hearing: the host's offline speech recogniser (PocketSphinx with its US English model)
// behind a small interface, so that the checks above it can be tested with a fake. The
// recogniser decodes 16 kHz mono 16-bit samples against a grammar set beforehand (a
// finite-state grammar in the Sphinx FSG text format); words the grammar needs beyond the model's
// dictionary are added with their phones. Nothing here touches the screen or throws.
//
// The model's folder: VESKA_HEAR_MODEL, else /usr/share/pocketsphinx/model/en-us (the
// Debian package pocketsphinx-en-us), holding the acoustic model en-us/ and the
// pronouncing dictionary cmudict-en-us.dict.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/settings.h"

namespace veska {

// A word added to the recogniser's dictionary: lower case, its phones separated by spaces
// ("lazybones" -> "L EY Z IY B OW N Z").
struct RecognizerWord {
  std::string word;
  std::string phones;
};

class SpeechRecognizer {
 public:
  virtual ~SpeechRecognizer() = default;
  // The phones of `word` (lower case) in the model's dictionary; nullopt when it is not
  // there.
  virtual std::optional<std::string> Pronunciation(std::string_view word) = 0;
  // Adds `words` to the dictionary and makes `fsg` the grammar of the next utterances;
  // false with `problem` set when the grammar cannot be used.
  virtual bool SetGrammar(std::string_view fsg, std::span<const RecognizerWord> words,
                          std::string* problem) = 0;
  // One utterance: Begin, any number of Feed calls as the samples arrive, then End, which
  // returns the words heard (lower case, separated by single spaces; empty when nothing
  // in the grammar was heard), or nullopt with `problem` set.
  virtual bool Begin(std::string* problem) = 0;
  virtual void Feed(std::span<const std::int16_t> samples) = 0;
  virtual std::optional<std::string> End(std::string* problem) = 0;
  // Between Begin and End: the words of the best path through the grammar so far, as End
  // would spell them, though that path need not reach the grammar's end; nullopt when
  // nothing has been heard yet or the recogniser cannot tell during an utterance.
  virtual std::optional<std::string> Partial() { return std::nullopt; }
};

// The words heard in a whole recording.
std::optional<std::string> Recognize(SpeechRecognizer& recognizer,
                                     std::span<const std::int16_t> samples, std::string* problem);

// The model folder of the settings (VESKA_HEAR_MODEL or the Debian package's).
std::string RecognizerModelFolder(const settings::EnvLookup& env);

// Whether the program was built with the recogniser library.
bool RecognizerLibraryPresent();

// The recogniser on the model in `model_folder`; nullptr with `problem` set when the
// library or the model is missing or cannot be loaded.
std::unique_ptr<SpeechRecognizer> OpenSpeechRecognizer(const std::string& model_folder,
                                                       std::string* problem);

}  // namespace veska
