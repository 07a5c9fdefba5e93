#include "pngchunks.h"

#include <algorithm>
#include <cstring>

#include "pngbytes.h"
#include "pngerrors.h"
#include "pngimage.h"
#include "pngzlib.h"

namespace tessaro {

using png::LoadBE32;
using png::StoreBE32;

void WriteChunk(TMemoryStream& out, const char* name, const uint8_t* data, size_t size) {
  uint8_t head[8];
  StoreBE32(head, static_cast<uint32_t>(size));
  std::memcpy(head + 4, name, 4);
  out.Write(head, 8);
  if (size) out.Write(data, size);
  uint8_t crc[4];
  StoreBE32(crc, png::ChunkCrc(name, data, size));
  out.Write(crc, 4);
}

void TChunk::LoadFromStream(TMemoryStream& in, uint32_t length) {
  if (length > in.Remaining() || in.Remaining() - length < 4) throw EPngUnexpectedEnd();
  auto data = in.ReadSpan(length);
  data_.assign(data.begin(), data.end());
  uint32_t stored = LoadBE32(in.ReadSpan(4).data());
  if (stored != png::ChunkCrc(name_.c_str(), data_.data(), data_.size())) throw EPngInvalidCRC();
  DecodeData();
}

void TChunk::SaveToStream(TMemoryStream& out) const {
  std::vector<uint8_t> data = EncodeData();
  WriteChunk(out, name_.c_str(), data.data(), data.size());
}

std::unique_ptr<TChunk> TChunk::Clone(TPNGObject& owner) const { return CloneAs<TChunk>(owner); }

// ---- IHDR ----

void TChunkIHDR::DecodeData() {
  if (data_.size() < 13) throw EPngInvalidIHDR();
  Width = LoadBE32(data_.data());
  Height = LoadBE32(data_.data() + 4);
  BitDepth = data_[8];
  ColorType = data_[9];
  CompressionMethod = data_[10];
  FilterMethod = data_[11];
  InterlaceMethod = data_[12];
  if (Width > 65535 || Height > 65535) throw EPNGSizeExceeds();
  if (CompressionMethod != 0) throw EPNGUnknownCompression();
  if (InterlaceMethod > 1) throw EPNGUnknownInterlace();
  Owner().interlaceMethod_ = InterlaceMethod;
  // An empty image, or a colour type and bit depth that cannot be decoded,
  // is refused here rather than when the image data arrives.
  if (Width == 0 || Height == 0 || !png::IsValidColorTypeAndDepth(ColorType, BitDepth)) {
    throw EPngInvalidIHDR();
  }
  PrepareImage();
}

void TChunkIHDR::PrepareImage() {
  Image.Rows.Reset(png::HeldRowBytes(Width, HeldBits()), Height);
  if (png::HasAlphaPlane(ColorType))
    Image.Alpha.Reset(Width, Height);
  else
    Image.Alpha.Reset(0, 0);
  Image.Colors = {};
}

void TChunkIHDR::BuildGreyRamp() {
  const int bits = HeldBits();
  const uint32_t top = (1u << bits) - 1;
  const auto& forward = Owner().GammaForward();
  for (uint32_t n = 0; n <= top; ++n) {
    // n × 255 / (2^bits − 1) is a whole number for 1, 4 and 8 bits.
    uint8_t v = forward[n * 255 / top];
    Image.Colors[n] = png::TRGBQuad{v, v, v, 0};
  }
}

std::vector<uint8_t> TChunkIHDR::EncodeData() const {
  if (BitDepth == 2) BitDepth = 4;
  std::vector<uint8_t> d(13);
  StoreBE32(d.data(), Width);
  StoreBE32(d.data() + 4, Height);
  d[8] = BitDepth;
  d[9] = ColorType;
  d[10] = CompressionMethod;
  d[11] = FilterMethod;
  d[12] = Owner().InterlaceMethod();
  return d;
}

// ---- PLTE ----

void TChunkPLTE::DecodeData() {
  if (data_.size() % 3 != 0 || data_.size() > 768) throw EPNGInvalidPalette();
  Count = static_cast<uint32_t>(data_.size() / 3);
  TChunkIHDR* header = Owner().Header();
  const auto& forward = Owner().GammaForward();
  for (uint32_t k = 0; k < Count; ++k) {
    header->Image.Colors[k] = png::TRGBQuad{forward[data_[3 * k + 2]], forward[data_[3 * k + 1]],
                                            forward[data_[3 * k]], 0};
  }
}

std::vector<uint8_t> TChunkPLTE::EncodeData() const {
  const auto& colors = Owner().Header()->Image.Colors;
  const auto& inverse = Owner().GammaInverse();
  std::vector<uint8_t> d;
  d.reserve(3 * Count);
  for (uint32_t k = 0; k < Count; ++k) {
    d.push_back(inverse[colors[k].Red]);
    d.push_back(inverse[colors[k].Green]);
    d.push_back(inverse[colors[k].Blue]);
  }
  return d;
}

// ---- gAMA ----

uint32_t TChunkgAMA::Gamma() const { return data_.size() == 4 ? LoadBE32(data_.data()) : 0; }

void TChunkgAMA::DecodeData() {
  uint32_t value = Gamma();
  if (value != 0) png::BuildGammaTables(value, Owner().gammaForward_, Owner().gammaInverse_);
}

// ---- tRNS ----

void TChunktRNS::DecodeData() {
  if (data_.size() > 256) throw EPNGInvalidPalette();
  Values = data_;
}

// ---- tIME ----

void TChunktIME::DecodeData() {
  if (data_.size() != 7) {
    Year = 0;
    Month = Day = Hour = Minute = Second = 0;
    return;
  }
  Year = static_cast<uint16_t>((data_[0] << 8) | data_[1]);
  Month = data_[2];
  Day = data_[3];
  Hour = data_[4];
  Minute = data_[5];
  Second = data_[6];
}

std::vector<uint8_t> TChunktIME::EncodeData() const {
  return {static_cast<uint8_t>(Year >> 8),
          static_cast<uint8_t>(Year),
          Month,
          Day,
          Hour,
          Minute,
          Second};
}

// ---- tEXt and zTXt ----

void TChunktEXt::DecodeData() {
  Keyword.clear();
  Text.clear();
  if (data_.size() < 3) return;
  auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
  Keyword.assign(data_.begin(), zero);
  if (zero != data_.end()) Text.assign(zero + 1, data_.end());
}

std::vector<uint8_t> TChunktEXt::EncodeData() const {
  std::vector<uint8_t> d(Keyword.begin(), Keyword.end());
  d.push_back(0);
  d.insert(d.end(), Text.begin(), Text.end());
  return d;
}

void TChunkzTXt::DecodeData() {
  TChunktEXt::DecodeData();
  if (data_.size() < 4) return;
  auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
  if (zero == data_.end()) return;
  size_t start = static_cast<size_t>(zero - data_.begin()) + 2;  // past the method byte
  std::span<const uint8_t> compressed;
  if (start <= data_.size()) compressed = std::span<const uint8_t>(data_).subspan(start);
  png::InflateText(compressed, kTextLimit, Text);
}

std::vector<uint8_t> TChunkzTXt::EncodeData() const {
  std::vector<uint8_t> d(Keyword.begin(), Keyword.end());
  d.push_back(0);
  d.push_back(0);  // compression method: deflate
  const std::string text = Text.empty() ? std::string(" ") : Text;
  auto packed = png::DeflateAll(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      TPNGObject::kCompressionLevel);
  d.insert(d.end(), packed.begin(), packed.end());
  return d;
}

// ---- registry of chunk classes ----

std::unique_ptr<TChunk> CreateChunk(TPNGObject& owner, const std::string& name) {
  if (name == "IHDR") return std::make_unique<TChunkIHDR>(owner);
  if (name == "IDAT") return std::make_unique<TChunkIDAT>(owner);
  if (name == "PLTE") return std::make_unique<TChunkPLTE>(owner);
  if (name == "IEND") return std::make_unique<TChunkIEND>(owner);
  if (name == "gAMA") return std::make_unique<TChunkgAMA>(owner);
  if (name == "tRNS") return std::make_unique<TChunktRNS>(owner);
  if (name == "tIME") return std::make_unique<TChunktIME>(owner);
  if (name == "tEXt") return std::make_unique<TChunktEXt>(owner);
  if (name == "zTXt") return std::make_unique<TChunkzTXt>(owner);
  return std::make_unique<TChunk>(owner, name);
}

}  // namespace tessaro
