// The failures oiltool raises itself, besides the library's: a command line it
// cannot act on, and an input it refuses. main() turns every failure into one
// message line on stderr and an exit status.
#pragma once

#include <string>

#include "Exception.h"

namespace tessaro::oiltool {

// A wrong command line, or an argument that names nothing usable (an index
// out of range): exit status 2.
TESSARO_EXCEPTION(EUsageError, Exception);

// An input file whose content the tool refuses (an unknown image format, a
// picture that fails to decode or has nothing to draw): exit status 1.
TESSARO_EXCEPTION(ERefusedInput, Exception);

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitContent = 1;
inline constexpr int kExitUsage = 2;

}  // namespace tessaro::oiltool
