// Windows-1250 text, the single-byte code page of the program's own Polish
// texts and of names stored in image-list files. Conversion happens only at
// the edges: the window and the command-line tool.
#pragma once

#include <optional>
#include <string>

namespace tessaro {

// Decodes Windows-1250 bytes to UTF-8. The five bytes the code page leaves
// undefined become U+FFFD.
std::string Cp1250ToUtf8(const std::string& bytes);

// Encodes UTF-8 text as Windows-1250 bytes; none when the text is not valid
// UTF-8 or holds a character the code page lacks.
std::optional<std::string> Utf8ToCp1250(const std::string& text);

}  // namespace tessaro
