// Fuzzes the metafile record player. The input is a metafile file: an
// enhanced metafile, or a placeable Windows metafile (its header's box is
// used, its checksum is not required). It is drawn twice: through TMetafile
// when the payload is accepted (and what the payload writes back must not
// change by drawing), and straight through the player on a small raster, so
// that records the payload checks would refuse reach the player too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "Exception.h"
#include "LittleEndian.h"
#include "MemoryStream.h"
#include "Metafile.h"
#include "MetafilePlayer.h"
#include "MetafileService.h"
#include "Startup.h"

namespace {

// Pictures larger than this are drawn only through the small raster, so
// that each input stays quick.
constexpr int64_t kMaxFuzzPixels = 256 * 256;

void DrawPayload(const uint8_t* data, size_t size) {
  std::vector<uint8_t> payload(4);
  const uint32_t length = static_cast<uint32_t>(size + 4);
  for (int i = 0; i < 4; ++i)
    payload[static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
  payload.insert(payload.end(), data, data + size);
  tessaro::TMetafile metafile;
  try {
    tessaro::TMemoryStream in(payload.data(), payload.size());
    metafile.DecodePayload(in);
  } catch (const tessaro::Exception&) {
    return;
  }
  if (int64_t{metafile.Width()} * metafile.Height() > kMaxFuzzPixels) return;
  tessaro::TMemoryStream before;
  metafile.EncodePayload(before);
  const tessaro::TRaster raster = metafile.Draw();
  if (!raster.Empty() &&
      raster.Pixels.size() != static_cast<size_t>(raster.Width) * raster.Height * 4)
    std::abort();
  tessaro::TMemoryStream after;
  metafile.EncodePayload(after);
  if (before.Bytes() != after.Bytes()) std::abort();  // drawing changed the payload
}

void DrawDirectly(const uint8_t* data, size_t size) {
  if (size < 2) return;
  using namespace tessaro::metafiles;
  const std::span<const uint8_t> bytes(data, size);
  TPlayRequest request;
  // The last byte picks the raster's size, 1 to 64 pixels a side.
  request.Width = 1 + data[size - 1] % 64;
  request.Height = 1 + (data[size - 1] / 4) % 64;
  if (LooksEnhanced(bytes) || size < kPlaceableHeaderSize + 18) {
    request.Kind = TMetafileKind::Enhanced;
    request.Bytes = bytes;
  } else {
    request.Kind = TMetafileKind::Windows;
    request.BoxLeft = static_cast<int16_t>(tessaro::Le16(bytes, 6));
    request.BoxTop = static_cast<int16_t>(tessaro::Le16(bytes, 8));
    request.BoxRight = static_cast<int16_t>(tessaro::Le16(bytes, 10));
    request.BoxBottom = static_cast<int16_t>(tessaro::Le16(bytes, 12));
    request.Bytes = bytes.subspan(kPlaceableHeaderSize);
  }
  const TMetafilePlayer player = CurrentMetafilePlayer();
  if (player == nullptr) std::abort();
  const tessaro::TRaster raster = player(request);
  if (raster.Width != request.Width || raster.Height != request.Height) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered =
      (tessaro::RegisterStartupGraphicClasses(), tessaro::RegisterMetafilePlayer(), true);
  (void)registered;
  DrawPayload(data, size);
  DrawDirectly(data, size);
  return 0;
}
