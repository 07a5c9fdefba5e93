// Messages on stderr: every one is a single line "oiltool: MESSAGE". Also the
// message box hook that turns the library's load-failure box into such lines.
#pragma once

#include <exception>
#include <string>
#include <vector>

#include "MessageBox.h"

namespace tessaro::oiltool {

// Writes "oiltool: MESSAGE" to stderr, each run of line breaks inside the
// message folded into one blank so that it stays one line.
void PrintMessage(const std::string& message);

// Prints the message of the failure in flight and gives its exit status:
// 2 for usage errors and files that cannot be opened or created, 1 for
// everything else (damaged or refused content, exhausted memory).
int ReportFailure(std::exception_ptr failure);

// While it lives, the load-failure box of an image-list load is recorded
// instead of shown. Flush() prints what was recorded since the last flush.
class TLoadFailureLog {
 public:
  TLoadFailureLog();
  // Prints one line per recorded failure: `source` and ": " when a source is
  // given, the box's text, ": " and the failure's own message. Returns 1 when
  // there was any, else 0.
  int Flush(const std::string& source = "");

 private:
  std::vector<std::string> details_;
  TScopedMessageBoxHook hook_;
};

}  // namespace tessaro::oiltool
