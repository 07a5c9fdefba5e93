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

// Replaces the content of the file at `path` with `bytes`, so that a failure
// never leaves a half-written file where a good one stood: the content goes
// into a new file beside the target, which is then renamed over it in one
// step, keeping the old file's mode, owner and group. A symbolic link is
// followed (through chains, relative targets taken from the link's folder) and
// the file it points to gets the content; the link stays. A file with several
// names, a file whose owner the replacement could not keep, and a writable file
// in a folder that takes no new file are written in place instead, after room
// for the whole content has been claimed. A device or pipe is written to.
// Raises EFCreateError "Cannot create file %s" when the file cannot be created
// or the user may not write it, EWriteError "Stream write error" when it
// cannot be written whole; any file at `path` is then left as it was, save for
// a write in place that fails part-way.
void WriteFileReplacing(const std::filesystem::path& path, std::span<const uint8_t> bytes);

}  // namespace tessaro
