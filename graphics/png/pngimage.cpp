/*
 * Decodes a PNG datastream into a chunk list and an image state, writes it back by letting each
 * held chunk save itself, copies it, classifies its transparency and draws it into an RGBA raster.
 * All decoded data sits behind the one state pointer, so replacing that pointer resets everything
 * at once. Decoding needs IHDR first, because later chunks read the header through the state while
 * loading, and IDAT marks the image as decoded. Drawing builds one rule from the header, the tRNS
 * and PLTE chunks and the gamma tables, then applies it row by row.
 */
#include "pngimage.h"

#include <cstring>
#include <new>
#include <typeinfo>

#include "detail/pngbytes.h"
#include "detail/pngchunks.h"
#include "detail/pngpixels.h"
#include "detail/pngstate.h"

namespace tessaro {

TPNGObject::TPNGObject() : state_(std::make_unique<png::TImageState>()) {}

TPNGObject::~TPNGObject() = default;

std::unique_ptr<TGraphic> TPNGObject::NewEmpty() const { return std::make_unique<TPNGObject>(); }

// A new state is swapped in instead of emptying the old one, so the gamma tables, interlace method
// and decoded flag are reset along with the chunks.
void TPNGObject::Clear() { state_ = std::make_unique<png::TImageState>(); }

bool TPNGObject::Empty() const { return state_->Chunks.Empty(); }

const TPNGList& TPNGObject::Chunks() const { return state_->Chunks; }

const TChunkIHDR* TPNGObject::Header() const { return state_->Header(); }

uint8_t TPNGObject::InterlaceMethod() const { return state_->InterlaceMethod; }

int32_t TPNGObject::Width() const {
  const TChunkIHDR* h = Header();
  return h ? static_cast<int32_t>(h->Width) : 0;
}

int32_t TPNGObject::Height() const {
  const TChunkIHDR* h = Header();
  return h ? static_cast<int32_t>(h->Height) : 0;
}

// The copy is built completely before it is assigned, so a throw from Clone leaves this graphic
// unchanged.
void TPNGObject::CopyFrom(const TGraphic& source) {
  if (&source == this) return;
  const auto* png = dynamic_cast<const TPNGObject*>(&source);
  if (!png) throw EConvertError("Cannot assign a " + source.ClassName() + " to a TPNGObject");
  auto copy = std::make_unique<png::TImageState>();
  const png::TImageState& from = *png->state_;
  copy->InterlaceMethod = from.InterlaceMethod;
  copy->Gamma = from.Gamma;
  copy->PaletteGamma = from.PaletteGamma;
  copy->ImageGamma = from.ImageGamma;
  copy->ImageDecoded = from.ImageDecoded;
  for (const auto& chunk : from.Chunks) copy->Chunks.Add(chunk->Clone());
  state_ = std::move(copy);
}

void TPNGObject::DecodePayload(TMemoryStream& in) {
  // Clearing first means no earlier image survives a failed decode; the handlers below clear
  // again, so a failure never leaves a half-read image.
  Clear();
  png::TImageState& state = *state_;
  try {
    if (in.Remaining() < png::kSignature.size() ||
        std::memcmp(in.ReadSpan(png::kSignature.size()).data(), png::kSignature.data(),
                    png::kSignature.size()) != 0) {
      throw EPNGInvalidFileHeader();
    }
    for (;;) {
      // A length, a name and (checked by the chunk) its data and CRC.
      if (in.Remaining() < 8) throw EPngUnexpectedEnd();
      auto head = in.ReadSpan(8);
      const uint32_t length = png::LoadBE32(head.data());
      const std::string name(reinterpret_cast<const char*>(head.data()) + 4, 4);
      // Chunks after IHDR read the header through the state while they load, so nothing may come
      // before it.
      if (state.Chunks.Empty() && name != "IHDR") throw EPNGIHDRNotFirst();
      // Chromaticities are not kept; IDAT chunks after the image are leftovers.
      if (name == "cHRM" || (name == "IDAT" && state.ImageDecoded)) {
        // Skipped chunks still need their data and 4-byte CRC to fit in the payload, but their CRC
        // is not tested.
        if (length > in.Remaining() || in.Remaining() - length < 4) throw EPngUnexpectedEnd();
        in.Skip(static_cast<size_t>(length) + 4);
        continue;
      }
      auto chunk = CreateChunk(name);
      // Bit 5 of the first letter clear: a chunk a decoder must understand.
      const TChunk& created = *chunk;
      // A plain TChunk means CreateChunk knew no class for the name; bit 0x20 clear in the first
      // letter (upper case) makes it critical, while unknown ancillary chunks are kept.
      if (typeid(created) == typeid(TChunk) && (head[4] & 0x20) == 0) {
        throw EPNGUnknownCriticalChunk();
      }
      TChunk* added = state.Chunks.Add(std::move(chunk));
      added->Load(in, length, state);
      if (name == "IEND") break;
    }
    // An IEND reached before any IDAT has decoded the image ends up here.
    if (!state.ImageDecoded) throw EPNGNoImageData();
  } catch (const std::bad_alloc&) {
    Clear();
    throw EOutOfMemory(kOutOfMemory);
  } catch (...) {
    Clear();
    throw;
  }
}

void TPNGObject::EncodePayload(TMemoryStream& out) const {
  out.Write(png::kSignature.data(), png::kSignature.size());
  // Chunks save in stored order; IDAT encodes afresh from the header's held rows.
  for (const auto& chunk : state_->Chunks) chunk->Save(out, *state_);
}

TPNGTransparencyMode TPNGObject::TransparencyMode() const {
  const TChunkIHDR* h = Header();
  if (!h) return TPNGTransparencyMode::ptmNone;
  // Colour types 4 and 6 carry alpha, so tRNS is not consulted for them.
  if (h->ColorType == 4 || h->ColorType == 6) return TPNGTransparencyMode::ptmPartial;
  const TChunktRNS* trns = Chunks().Find<TChunktRNS>();
  if (!trns) return TPNGTransparencyMode::ptmNone;
  if (h->ColorType == 3) {
    size_t below = 0;
    // Only entries below 255 count: {255, 0, 255} gives one, so bit mode; {0, 128} gives two, so
    // partial. Any count other than one, zero included, gives partial.
    for (uint8_t v : trns->Values) below += v < 255;
    return below == 1 ? TPNGTransparencyMode::ptmBit : TPNGTransparencyMode::ptmPartial;
  }
  return TPNGTransparencyMode::ptmBit;
}

namespace {

// The transparent colour of an image in bit mode, as the file stores its
// samples: the tRNS grey or red, green and blue values at the image's full
// bit depth, compared with each pixel's samples before gamma; for indexed
// images the first index whose tRNS value is 0.
png::TKeySamples KeySamples(const TPNGObject& png, const TChunkIHDR& h, const TChunktRNS& trns) {
  png::TKeySamples key;
  const auto& v = trns.Values;
  // Reads a big-endian 16-bit sample at byte i: bytes 0x01, 0x2C give 300. A tRNS too short for
  // the colour type leaves the key at its defaults.
  auto sample = [&](size_t i) { return static_cast<int32_t>((v[i] << 8) | v[i + 1]); };
  if (h.ColorType == 0 && v.size() >= 2) {
    key.Grey = sample(0);
  } else if (h.ColorType == 2 && v.size() >= 6) {
    key.Red = sample(0), key.Green = sample(2), key.Blue = sample(4);
  } else if (h.ColorType == 3) {
    for (size_t i = 0; i < v.size(); ++i) {
      if (v[i] != 0) continue;
      const TChunkPLTE* plte = png.Chunks().Find<TChunkPLTE>();
      // The chosen index must have a palette entry; an absent PLTE fails here too.
      if (!plte || i >= plte->Count) throw EPngError(kPngNoSuchPaletteEntry);
      key.Index = static_cast<int32_t>(i);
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
  const TChunktRNS* trns = Chunks().Find<TChunktRNS>();
  png::TDrawRule rule;
  rule.ColorType = h->ColorType;
  rule.BitDepth = h->BitDepth;
  rule.Width = h->Width;
  rule.ImageGamma = &state_->ImageGamma;
  if (mode == TPNGTransparencyMode::ptmBit) rule.Key = KeySamples(*this, *h, *trns);

  // Entries beyond the PLTE's Count stay black; for indexed images their alpha is set to 255
  // below.
  uint8_t palette[256][4] = {};
  uint8_t indexAlpha[256];
  if (h->ColorType == 3) {
    for (auto& entry : palette) entry[3] = 255;
    if (const TChunkPLTE* plte = Chunks().Find<TChunkPLTE>()) {
      const auto& g = state_->PaletteGamma;
      for (uint32_t k = 0; k < plte->Count; ++k) {
        const uint8_t* e = plte->Entry(k);
        palette[k][0] = g[e[0]], palette[k][1] = g[e[1]], palette[k][2] = g[e[2]];
      }
    }
    rule.Palette = palette;
    if (mode == TPNGTransparencyMode::ptmPartial) {
      // Per-index alpha is only built for partial mode; bit mode uses the key index instead.
      for (size_t i = 0; i < 256; ++i) indexAlpha[i] = trns->AlphaOf(i);
      rule.IndexAlpha = indexAlpha;
    }
  }
  for (uint32_t y = 0; y < h->Height; ++y) {
    png::DrawRow(rule, h->ScanLine(y), raster.Pixel(0, static_cast<int32_t>(y)));
  }
  return raster;
}

std::unique_ptr<TPNGObject> TPNGObject::FromRaster(const TRaster& raster) {
  // The side limit is tested before emptiness, so an oversized raster reports EPNGSizeExceeds.
  if (raster.Width > 65535 || raster.Height > 65535) throw EPNGSizeExceeds();
  if (raster.Empty()) throw EPngInvalidIHDR();
  auto png = std::make_unique<TPNGObject>();
  auto header = std::make_unique<TChunkIHDR>();
  header->Width = static_cast<uint32_t>(raster.Width);
  header->Height = static_cast<uint32_t>(raster.Height);
  header->BitDepth = 8;
  header->ColorType = 6;
  header->PrepareImage();
  // The raster's pixels are already samples of colour type 6 at 8 bits.
  const size_t rowBytes = static_cast<size_t>(raster.Width) * 4;
  for (uint32_t y = 0; y < header->Height; ++y) {
    std::memcpy(header->Image.RowForWrite(y), raster.Pixel(0, static_cast<int32_t>(y)), rowBytes);
  }
  png::TImageState& state = *png->state_;
  state.Chunks.Add(std::move(header));
  // IDAT holds no data of its own; on saving it encodes the header's rows, and ImageDecoded makes
  // this state look like a decoded one.
  state.Chunks.Add(std::make_unique<TChunkIDAT>());
  state.Chunks.Add(std::make_unique<TChunkIEND>());
  state.ImageDecoded = true;
  return png;
}

}  // namespace tessaro
