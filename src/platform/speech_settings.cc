/*
 * Gets the speech settings through the reader shared with the review settings.
 */
#include "platform/speech.h"

namespace veska {

SpeechSettings ReadSpeechSettings(const std::string& working_directory,
                                  const settings::EnvLookup& env) {
  // The list of refused values is dropped here, unreported.
  return settings::ReadStartSettings(working_directory, env).speech;
}

}  // namespace veska
