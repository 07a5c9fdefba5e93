// File access with the messages users see: reading a whole file, and writing
// one so that a failure never leaves a half-written file where a good one stood.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace tessaro {

// Reads the whole file. Raises EFOpenError "Cannot open file %s" when it cannot
// be opened, EReadError "Stream read error" when it cannot be read whole.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

// Writes `bytes` to a new file beside `path` and renames it over `path` in one
// step. Raises EFCreateError "Cannot create file %s" when the file cannot be
// created, EWriteError "Stream write error" when it cannot be written whole;
// in both cases any previous file at `path` is left as it was.
void WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace tessaro
