// Texts read from image-list files, made fit for one tab-separated output line.
#pragma once

#include <string>

namespace tessaro::oiltool {

// Converts Windows-1250 bytes to UTF-8 and writes tab, newline and backslash
// as "\t", "\n" and "\\", so that a field never splits its line.
std::string OutputField(const std::string& cp1250);

}  // namespace tessaro::oiltool
