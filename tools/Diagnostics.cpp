#include "Diagnostics.h"

#include <cstdio>
#include <new>

#include "Cp1250.h"
#include "OmegaImageList.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {

void PrintMessage(const std::string& message) {
  std::string line;
  for (char c : message) {
    const bool lineBreak = c == '\n' || c == '\r';
    if (!lineBreak)
      line += c;
    else if (line.empty() || line.back() != ' ')
      line += ' ';
  }
  std::fprintf(stderr, "oiltool: %s\n", line.c_str());
  std::fflush(stderr);
}

namespace {

// Usage errors and files that cannot be opened, created or written whole (the
// input's content is not at fault) end with status 2; everything else with 1.
int StatusOf(const Exception& failure) {
  const bool usageOrFile =
      dynamic_cast<const EUsageError*>(&failure) || dynamic_cast<const EFOpenError*>(&failure) ||
      dynamic_cast<const EFCreateError*>(&failure) || dynamic_cast<const EWriteError*>(&failure);
  return usageOrFile ? kExitUsage : kExitContent;
}

}  // namespace

int ReportFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const Exception& e) {
    PrintMessage(e.Message());
    return StatusOf(e);
  } catch (const std::bad_alloc&) {
    PrintMessage(kOutOfMemory);
  } catch (const std::exception& e) {
    PrintMessage(e.what());
  } catch (...) {
    PrintMessage("unexpected failure");
  }
  return kExitContent;
}

TLoadFailureLog::TLoadFailureLog()
    : hook_([this](const TMessageBoxRequest& request) {
        // The box's text and the failure behind it are Windows-1250 bytes;
        // the failure's message can quote names read from the file.
        std::string line = Cp1250ToUtf8(request.Text);
        if (!request.Detail.empty()) line += ": " + Cp1250ToUtf8(request.Detail);
        details_.push_back(std::move(line));
        return TMessageResult::OK;
      }) {}

int TLoadFailureLog::Flush(const std::string& source) {
  const int status = details_.empty() ? kExitSuccess : kExitContent;
  for (const std::string& line : details_)
    PrintMessage(source.empty() ? line : source + ": " + line);
  details_.clear();
  return status;
}

}  // namespace tessaro::oiltool
