// Standalone image files and picture payloads: which graphic class a file's
// content names and the Data block that carries it, and, the other way, the
// file that a picture's payload holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {
class TGraphic;
}

namespace tessaro::oiltool {

// A picture's Data block for the image file `bytes`: the class-name length
// byte, the class name its content names ("BM" a bitmap, an icon header an
// icon, an enhanced or placeable Windows metafile a metafile, the PNG
// signature a PNG image) and the class's payload. None for any other content.
std::optional<std::vector<uint8_t>> DataBlockForImageFile(const std::vector<uint8_t>& bytes);

struct TImageFile {
  std::string Extension;  // "bmp", "ico", "emf", "wmf" or "png"
  std::vector<uint8_t> Bytes;
};

// The file that the graphic's payload holds, without the payload's own length
// field; none when the payload carries no image (an empty graphic).
std::optional<TImageFile> ImageFileOf(const TGraphic& graphic);

}  // namespace tessaro::oiltool
