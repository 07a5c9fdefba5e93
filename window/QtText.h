// Text at the window's edge: Windows-1250 bytes from files and from the joining
// logic become Qt strings here, and paths chosen in dialogs become file-system
// paths.
#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace tessaro {

// Picture names and status texts: Windows-1250 bytes.
QString FromCp1250(const std::string& bytes);

// A failure's message. Messages are single-byte text, but those that quote a
// path carry the path as the operating system spells it (UTF-8 here), so a
// message that is valid UTF-8 is read as UTF-8 and any other as Windows-1250.
QString MessageFromBytes(const std::string& bytes);

// A path chosen in a file dialog, in the operating system's own encoding.
std::filesystem::path ToPath(const QString& path);

}  // namespace tessaro
