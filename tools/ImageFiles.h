// Standalone image files and picture payloads, for pack and extract: the
// Data block that carries an image file and, the other way, the file that a
// picture's payload holds. The graphic classes know their own files (see
// TStandaloneFileFormat); this is only the Data block's framing around them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Graphics.h"

namespace tessaro::oiltool {

// A picture's Data block for the image file `bytes`: the class-name length
// byte, the name of the registered class that recognizes the file ("BM" a
// bitmap, an icon header an icon, an enhanced or placeable Windows metafile a
// metafile, the PNG signature a PNG image) and that class's payload. None for
// any other content.
std::optional<std::vector<uint8_t>> DataBlockForImageFile(const std::vector<uint8_t>& bytes);

// The file that the graphic's payload holds, without the payload's own length
// field; none when the payload carries no image (an empty graphic).
std::optional<TImageFile> ImageFileOf(const TGraphic& graphic);

}  // namespace tessaro::oiltool
