// The one base of every failure Tessaro raises, and the failures that the
// operating-system stand-ins themselves raise.
#pragma once

#include <stdexcept>
#include <string>

namespace tessaro {

// Every failure carries its message as single-byte text; the class tells the kind.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
  std::string Message() const { return what(); }
};

#define TESSARO_EXCEPTION(Name, Base)                            \
  class Name : public Base {                                     \
   public:                                                       \
    explicit Name(const std::string& message) : Base(message) {} \
  }

// Streams and files.
TESSARO_EXCEPTION(EStreamError, Exception);
TESSARO_EXCEPTION(EFilerError, EStreamError);
TESSARO_EXCEPTION(EReadError, EFilerError);
TESSARO_EXCEPTION(EWriteError, EFilerError);
TESSARO_EXCEPTION(EFOpenError, EStreamError);
TESSARO_EXCEPTION(EFCreateError, EStreamError);
TESSARO_EXCEPTION(EClassNotFound, EFilerError);

// Memory and drawing resources.
TESSARO_EXCEPTION(EOutOfMemory, Exception);
TESSARO_EXCEPTION(EOutOfResources, Exception);
TESSARO_EXCEPTION(EWin32Error, Exception);

// Arithmetic, lists, assignment and components.
TESSARO_EXCEPTION(EDivByZero, Exception);
TESSARO_EXCEPTION(EListError, Exception);
TESSARO_EXCEPTION(EConvertError, Exception);
TESSARO_EXCEPTION(EComponentError, Exception);
TESSARO_EXCEPTION(EPropertyError, Exception);

// Pictures.
TESSARO_EXCEPTION(EInvalidGraphic, Exception);

// Fixed message texts shared by several places.
inline constexpr const char* kStreamReadError = "Stream read error";
inline constexpr const char* kStreamWriteError = "Stream write error";
inline constexpr const char* kMemoryStreamError = "Out of memory while expanding memory stream";
inline constexpr const char* kOutOfMemory = "Out of memory";

}  // namespace tessaro
