// The critical-error prompt on the screen: a box naming the failing disk or device and
// its error, offering Retry and Abort (and Fail and Ignore for devices); the box is removed
// and the screen beneath restored once the user has chosen.
#pragma once

#include <string>
#include <vector>

#include "platform/critical_error.h"
#include "screen/screen.h"

namespace veska {

class CriticalErrorBox : public CriticalErrorHandler {
 public:
  explicit CriticalErrorBox(Screen& screen) : screen_(screen) {}
  CriticalChoice Ask(const CriticalError& error) override;

  // The box's text lines for an error (exposed for tests and the dump).
  static std::vector<std::string> Lines(const CriticalError& error);

 private:
  Screen& screen_;
};

// The "Program Halt" window: shows a report (lines split at line ends and broken into
// pieces of at most 70 characters) and waits for one key; the screen beneath is restored.
void ShowProgramHalt(Screen& screen, std::string_view report_cp866);

}  // namespace veska
