#include "pngimage.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "pngbytes.h"
#include "pngheldimage.h"

namespace tessaro {

TPNGObject::TPNGObject()
    : gammaForward_(png::IdentityGammaTable()), gammaInverse_(png::IdentityGammaTable()) {}

TPNGObject::~TPNGObject() = default;

std::unique_ptr<TGraphic> TPNGObject::NewEmpty() const { return std::make_unique<TPNGObject>(); }

void TPNGObject::Clear() {
  chunks_.Clear();
  interlaceMethod_ = 0;
  gammaForward_ = png::IdentityGammaTable();
  gammaInverse_ = png::IdentityGammaTable();
  imageDecoded_ = false;
}

TChunkIHDR* TPNGObject::Header() const {
  return chunks_.Empty() ? nullptr : dynamic_cast<TChunkIHDR*>(&chunks_.Item(0));
}

int32_t TPNGObject::Width() const {
  const TChunkIHDR* h = Header();
  return h ? static_cast<int32_t>(h->Width) : 0;
}

int32_t TPNGObject::Height() const {
  const TChunkIHDR* h = Header();
  return h ? static_cast<int32_t>(h->Height) : 0;
}

void TPNGObject::CopyFrom(const TGraphic& source) {
  if (&source == this) return;
  const auto* png = dynamic_cast<const TPNGObject*>(&source);
  if (!png) throw EConvertError("Cannot assign a " + source.ClassName() + " to a TPNGObject");
  Clear();
  interlaceMethod_ = png->interlaceMethod_;
  gammaForward_ = png->gammaForward_;
  gammaInverse_ = png->gammaInverse_;
  imageDecoded_ = png->imageDecoded_;
  for (const auto& chunk : png->chunks_) chunks_.Add(chunk->Clone(*this));
}

void TPNGObject::DecodePayload(TMemoryStream& in) {
  Clear();
  try {
    if (in.Remaining() < sizeof kSignature ||
        std::memcmp(in.ReadSpan(sizeof kSignature).data(), kSignature, sizeof kSignature) != 0) {
      throw EPNGInvalidFileHeader();
    }
    for (;;) {
      // A length, a name and (checked by the chunk) its data and CRC.
      if (in.Remaining() < 8) throw EPngUnexpectedEnd();
      auto head = in.ReadSpan(8);
      const uint32_t length = png::LoadBE32(head.data());
      const std::string name(reinterpret_cast<const char*>(head.data()) + 4, 4);
      if (chunks_.Empty() && name != "IHDR") throw EPNGIHDRNotFirst();
      // Chromaticities are not kept; IDAT chunks after the image are leftovers.
      if (name == "cHRM" || (name == "IDAT" && imageDecoded_)) {
        if (length > in.Remaining() || in.Remaining() - length < 4) throw EPngUnexpectedEnd();
        in.Skip(static_cast<size_t>(length) + 4);
        continue;
      }
      auto chunk = CreateChunk(*this, name);
      // Bit 5 of the first letter clear: a chunk a decoder must understand.
      const TChunk& created = *chunk;
      if (typeid(created) == typeid(TChunk) && (head[4] & 0x20) == 0) {
        throw EPNGUnknownCriticalChunk();
      }
      chunk->LoadFromStream(in, length);
      chunks_.Add(std::move(chunk));
      if (name == "IEND") break;
    }
    if (!imageDecoded_) throw EPNGNoImageData();
  } catch (const std::bad_alloc&) {
    Clear();
    throw EOutOfMemory(kOutOfMemory);
  } catch (...) {
    Clear();
    throw;
  }
}

void TPNGObject::EncodePayload(TMemoryStream& out) const {
  out.Write(kSignature, sizeof kSignature);
  for (const auto& chunk : chunks_) chunk->SaveToStream(out);
}

TPNGTransparencyMode TPNGObject::TransparencyMode() const {
  const TChunkIHDR* h = Header();
  if (!h) return TPNGTransparencyMode::ptmNone;
  if (h->ColorType == 4 || h->ColorType == 6) return TPNGTransparencyMode::ptmPartial;
  const TChunktRNS* trns = chunks_.Find<TChunktRNS>();
  if (!trns) return TPNGTransparencyMode::ptmNone;
  if (h->ColorType == 3) {
    size_t below = 0;
    for (uint8_t v : trns->Values) below += v < 255;
    return below == 1 ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmPartial;
  }
  return TPNGTransparencyMode::ptmBit;
}

namespace {

inline unsigned HeldSample(const uint8_t* row, uint32_t x, int bits) {
  switch (bits) {
    case 8:
      return row[x];
    case 4:
      return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    default:
      return (row[x >> 3] >> (7 - (x & 7))) & 1;
  }
}

// The transparent colour of an image in bit mode, in the held form; -1 parts
// match nothing.
struct TKeyColour {
  int Grey = -1;                        // greyscale: the held sample
  int Blue = -1, Green = -1, Red = -1;  // truecolour and indexed
};

TKeyColour KeyColour(const TPNGObject& png, const TChunkIHDR& h, const TChunktRNS& trns) {
  TKeyColour key;
  const auto& v = trns.Values;
  const auto& forward = png.GammaForward();
  auto sample = [&](size_t i) { return (v[i] << 8) | v[i + 1]; };
  if (h.ColorType == 0 && v.size() >= 2) {
    int grey = sample(0);
    if (h.BitDepth == 16)
      key.Grey = grey >> 8;
    else if (grey < (1 << h.BitDepth))
      key.Grey = h.BitDepth == 2 ? 5 * grey : grey;
  } else if (h.ColorType == 2 && v.size() >= 6) {
    int r = sample(0), g = sample(2), b = sample(4);
    if (h.BitDepth == 16) r >>= 8, g >>= 8, b >>= 8;
    if (r < 256 && g < 256 && b < 256) {
      key.Red = forward[r], key.Green = forward[g], key.Blue = forward[b];
    }
  } else if (h.ColorType == 3) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] != 0) continue;
      const TChunkPLTE* plte = png.Chunks().Find<TChunkPLTE>();
      if (!plte || i >= plte->Count) throw EPngError(kPngNoSuchPaletteEntry);
      const auto& c = h.Image.Colors[i];
      key.Red = c.Red, key.Green = c.Green, key.Blue = c.Blue;
      break;
    }
  }
  return key;
}

}  // namespace

TRaster TPNGObject::Draw() const {
  const TChunkIHDR* h = Header();
  if (!h) return TRaster();
  const TPNGTransparencyMode mode = TransparencyMode();
  TRaster raster;
  try {
    raster = TRaster(static_cast<int32_t>(h->Width), static_cast<int32_t>(h->Height));
  } catch (const std::bad_alloc&) {
    // The surface that blends partial transparency is the drawing resource.
    if (mode == TPNGTransparencyMode::ptmPartial) throw EPNGOutMemory();
    throw EOutOfMemory(kOutOfMemory);
  }
  const TChunktRNS* trns = chunks_.Find<TChunktRNS>();
  TKeyColour key;
  if (mode == TPNGTransparencyMode::ptmBit) key = KeyColour(*this, *h, *trns);
  const bool indexedAlpha = mode == TPNGTransparencyMode::ptmPartial && h->ColorType == 3;
  const int bits = h->HeldBits();
  const auto& colors = h->Image.Colors;

  for (uint32_t y = 0; y < h->Height; ++y) {
    const uint8_t* row = h->ScanLine(y);
    const uint8_t* alpha = png::HasAlphaPlane(h->ColorType) ? h->AlphaScanLine(y) : nullptr;
    uint8_t* out = raster.Pixel(0, static_cast<int32_t>(y));
    for (uint32_t x = 0; x < h->Width; ++x, out += 4) {
      uint8_t a = 255;
      switch (h->ColorType) {
        case 0:
        case 3: {
          unsigned s = HeldSample(row, x, bits);
          const auto& c = colors[s];
          out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue;
          if (indexedAlpha)
            a = trns->AlphaOf(s);
          else if (h->ColorType == 0 && static_cast<int>(s) == key.Grey)
            a = 0;
          break;
        }
        case 4: {
          const auto& c = colors[row[x]];
          out[0] = c.Red, out[1] = c.Green, out[2] = c.Blue;
          a = alpha[x];
          break;
        }
        default:  // 2 and 6
          out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x];
          if (alpha) a = alpha[x];
          break;
      }
      if (h->ColorType != 0 && out[0] == key.Red && out[1] == key.Green && out[2] == key.Blue) {
        a = 0;
      }
      out[3] = a;
    }
  }
  return raster;
}

std::unique_ptr<TPNGObject> TPNGObject::FromRaster(const TRaster& raster) {
  if (raster.Width > 65535 || raster.Height > 65535) throw EPNGSizeExceeds();
  if (raster.Empty()) throw EPngInvalidIHDR();
  auto png = std::make_unique<TPNGObject>();
  auto header = std::make_unique<TChunkIHDR>(*png);
  header->Width = static_cast<uint32_t>(raster.Width);
  header->Height = static_cast<uint32_t>(raster.Height);
  header->BitDepth = 8;
  header->ColorType = 6;
  header->PrepareImage();
  for (uint32_t y = 0; y < header->Height; ++y) {
    const uint8_t* in = raster.Pixel(0, static_cast<int32_t>(y));
    uint8_t* row = header->ScanLineForWrite(y);
    uint8_t* alpha = header->AlphaScanLineForWrite(y);
    for (uint32_t x = 0; x < header->Width; ++x, in += 4, row += 3) {
      row[0] = in[2], row[1] = in[1], row[2] = in[0];
      alpha[x] = in[3];
    }
  }
  png->chunks_.Add(std::move(header));
  png->chunks_.Add(std::make_unique<TChunkIDAT>(*png));
  png->chunks_.Add(std::make_unique<TChunkIEND>(*png));
  png->imageDecoded_ = true;
  return png;
}

}  // namespace tessaro
