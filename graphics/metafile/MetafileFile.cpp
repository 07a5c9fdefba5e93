// Standalone metafiles and the TMetafile payload that carries them: an
// enhanced metafile (.emf) or a placeable Windows metafile (.wmf), behind the
// payload's length L, which counts its own 4 bytes.
#include <algorithm>

#include "Graphics.h"
#include "LittleEndian.h"
#include "MetafileService.h"

namespace tessaro {

namespace {

bool StartsPlaceable(std::span<const uint8_t> file) {
  return file.size() >= 4 && Le32(file, 0) == metafiles::kPlaceableKey;
}

}  // namespace

// Registered with the metafile class in graphics/Startup.cpp.
TStandaloneFileFormat MetafileFileFormat() {
  TStandaloneFileFormat format;
  format.Recognizes = [](std::span<const uint8_t> file) {
    return metafiles::LooksEnhanced(file) || StartsPlaceable(file);
  };
  format.PayloadFor = [](std::span<const uint8_t> file) -> std::optional<std::vector<uint8_t>> {
    if (file.size() > kMaxFramedFileSize) return std::nullopt;
    TMemoryStream payload;
    payload.WriteI32(static_cast<int32_t>(file.size() + 4));
    payload.Write(file);
    return std::move(payload.Bytes());
  };
  // L of 4 or less is an empty metafile.
  format.FileFor = [](std::span<const uint8_t> payload) -> std::optional<TImageFile> {
    if (payload.size() < 4) return std::nullopt;
    const int32_t length = static_cast<int32_t>(Le32(payload, 0));
    if (length <= 4) return std::nullopt;
    const auto file =
        payload.subspan(4, std::min(static_cast<size_t>(length) - 4, payload.size() - 4));
    return TImageFile{StartsPlaceable(file) ? "wmf" : "emf",
                      std::vector<uint8_t>(file.begin(), file.end())};
  };
  return format;
}

}  // namespace tessaro
