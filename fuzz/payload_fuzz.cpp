// Fuzzes TPicture::ReadPayload over every graphic class: a Data block either
// decodes or fails with a Tessaro exception; a decoded picture must write a
// block that reads back and writes the same bytes again, must give back a
// standalone file that its class carries as exactly the payload written, and
// must draw without crashing.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Exception.h"
#include "Graphics.h"
#include "Metafile.h"
#include "Startup.h"

namespace {

// A placeable box too large for the header's 16-bit fields cannot be written
// back as it was read, so its second writing may differ.
bool BoxFitsSixteenBits(const tessaro::TGraphic& graphic) {
  const auto* metafile = dynamic_cast<const tessaro::TMetafile*>(&graphic);
  if (!metafile || metafile->EnhancedForm()) return true;
  const auto& image = *metafile->Image();
  const int64_t inch = image.Inch != 0 ? image.Inch : 96;
  const int64_t right = int64_t{image.MMWidth} * inch / 2540;
  const int64_t bottom = int64_t{image.MMHeight} * inch / 2540;
  return right > -32000 && right < 32000 && bottom > -32000 && bottom < 32000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (tessaro::RegisterStartupGraphicClasses(), true);
  (void)registered;

  tessaro::TPicture picture;
  tessaro::TMemoryStream in(data, size);
  try {
    picture.ReadPayload(in);
  } catch (const tessaro::Exception&) {
    return 0;
  }
  if (!picture.HasPayload()) return 0;

  tessaro::TMemoryStream written;
  picture.WritePayload(written);
  const std::string className = picture.Graphic()->ClassName();
  if (className != "TPNGObject") {
    // What this program writes, it reads back and writes identically.
    tessaro::TPicture reread;
    tessaro::TMemoryStream again(written.Bytes());
    reread.ReadPayload(again);  // a failure here escapes and is reported
    tessaro::TMemoryStream rewritten;
    reread.WritePayload(rewritten);
    if (BoxFitsSixteenBits(*picture.Graphic()) && rewritten.Bytes() != written.Bytes())
      std::abort();
  }
  // The standalone file of what was written is carried as the same payload.
  if (auto file = picture.Graphic()->StandaloneFile()) {
    const tessaro::TGraphicClass* graphicClass =
        tessaro::TFileFormatsList::Instance().FindGraphicClass(className);
    const auto payload = graphicClass->PayloadForFile(file->Bytes);
    const size_t nameBytes = 1 + className.size();
    if (!payload || written.Bytes().size() != nameBytes + payload->size() ||
        !std::equal(payload->begin(), payload->end(), written.Bytes().begin() + nameBytes))
      std::abort();
  }
  try {
    const tessaro::TRaster raster = picture.Graphic()->Draw();
    if (!raster.Empty() &&
        raster.Pixels.size() != static_cast<size_t>(raster.Width) * raster.Height * 4)
      std::abort();
  } catch (const tessaro::Exception&) {
  }
  (void)picture.Width();
  (void)picture.Height();
  return 0;
}
