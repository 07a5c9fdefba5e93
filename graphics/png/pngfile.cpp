// Standalone PNG files and the TPNGObject payload that carries them: the
// datastream itself, unframed.
#include <algorithm>

#include "Graphics.h"
#include "pngimage.h"

namespace tessaro {

// Registered with the PNG class in graphics/Startup.cpp.
TStandaloneFileFormat PngFileFormat() {
  TStandaloneFileFormat format;
  format.Recognizes = [](std::span<const uint8_t> file) {
    const std::span<const uint8_t> signature(png::kSignature);
    return file.size() >= signature.size() &&
           std::equal(signature.begin(), signature.end(), file.begin());
  };
  format.PayloadFor = [](std::span<const uint8_t> file) -> std::optional<std::vector<uint8_t>> {
    return std::vector<uint8_t>(file.begin(), file.end());
  };
  format.FileFor = [](std::span<const uint8_t> payload) -> std::optional<TImageFile> {
    if (payload.empty()) return std::nullopt;
    return TImageFile{"png", std::vector<uint8_t>(payload.begin(), payload.end())};
  };
  return format;
}

}  // namespace tessaro
