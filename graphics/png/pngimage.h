// TPNGObject: the graphic class whose payload is a PNG datastream. It keeps
// the chunks read, with the decoded image in the header chunk, and writes a
// picture back by encoding it again (filter Sub on every row, deflate level 7,
// IDAT chunks of 65535 bytes).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Graphics.h"
#include "pngchunks.h"
#include "pngerrors.h"
#include "pnggamma.h"

namespace tessaro {

// How transparency is drawn: none; one colour left out (greyscale or
// truecolour with tRNS, indexed whose tRNS holds exactly one value below 255);
// partial (an alpha channel, or any other indexed tRNS).
enum class TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };

class TPNGObject : public TGraphic {
 public:
  static constexpr int kCompressionLevel = 7;
  static constexpr size_t kMaxIdatSize = 65535;
  static constexpr uint8_t kSignature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

  TPNGObject();
  ~TPNGObject() override;
  TPNGObject(const TPNGObject&) = delete;
  TPNGObject& operator=(const TPNGObject&) = delete;

  // An image of colour type 6 and bit depth 8 holding the raster's pixels,
  // ready to be written. Raises EPNGSizeExceeds for a side above 65535 and
  // EPngInvalidIHDR for an empty raster.
  static std::unique_ptr<TPNGObject> FromRaster(const TRaster& raster);

  std::string ClassName() const override { return "TPNGObject"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  // Duplicates another TPNGObject entirely: nothing is shared.
  void CopyFrom(const TGraphic& source) override;
  // Reads one datastream through its IEND chunk; bytes after it are not read.
  // On failure the graphic is left empty and the failure goes on.
  void DecodePayload(TMemoryStream& in) override;
  void EncodePayload(TMemoryStream& out) const override;

  bool Empty() const override { return chunks_.Empty(); }
  int32_t Width() const override;
  int32_t Height() const override;
  bool Transparent() const override { return TransparencyMode() != TPNGTransparencyMode::ptmNone; }
  // RGBA, straight alpha. Raises EPngError when an indexed image in bit mode
  // has no palette entry for its first fully transparent index.
  TRaster Draw() const override;

  // Empties the graphic: no chunks, identity gamma tables.
  void Clear();

  const TPNGList& Chunks() const { return chunks_; }
  // The header chunk; null when the graphic is empty.
  TChunkIHDR* Header() const;
  TPNGTransparencyMode TransparencyMode() const;
  // The interlace method every written datastream uses (set from the header).
  uint8_t InterlaceMethod() const { return interlaceMethod_; }
  const png::TGammaTable& GammaForward() const { return gammaForward_; }
  const png::TGammaTable& GammaInverse() const { return gammaInverse_; }

 private:
  friend class TChunkIHDR;
  friend class TChunkgAMA;
  friend class TChunkIDAT;

  TPNGList chunks_;
  uint8_t interlaceMethod_ = 0;
  png::TGammaTable gammaForward_;
  png::TGammaTable gammaInverse_;
  // Set once the first IDAT chunk has decoded the image; later IDAT chunks
  // are dropped.
  bool imageDecoded_ = false;
};

}  // namespace tessaro
