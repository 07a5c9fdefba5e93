/*
 * Reads and writes the chunks of a PNG datastream. Load checks that the data and its 4-byte CRC
 * fit in the stream, copies the data, tests the CRC and then calls the class's Decode, which fills
 * the class's fields and may update the shared TImageState. Save frames whatever Encode returns
 * with WriteChunk. IHDR fixes the interlace method and prepares the image, PLTE records the gamma
 * table in force when it is read, and gAMA replaces the forward table. CreateChunk maps a name to
 * its class.
 */
#include "detail/pngchunks.h"

#include <algorithm>
#include <cstring>

#include "MemoryPolicy.h"
#include "detail/pngbytes.h"
#include "detail/pngstate.h"
#include "detail/pngzlib.h"
#include "pngimage.h"

namespace tessaro {

using png::LoadBE32;
using png::StoreBE32;

// The CRC is computed from the name and the data only, never from the length field.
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

void TChunk::Load(TMemoryStream& in, uint32_t length, png::TImageState& state) {
  // Length is tested against Remaining first so the subtraction cannot wrap. With 10 bytes
  // remaining and length 8, only 2 bytes are left for the CRC, so the read fails.
  if (length > in.Remaining() || in.Remaining() - length < 4) throw EPngUnexpectedEnd();
  auto data = in.ReadSpan(length);
  data_.assign(data.begin(), data.end());
  uint32_t stored = LoadBE32(in.ReadSpan(4).data());
  // Decode runs only after the CRC matches, so a corrupt chunk never reaches the shared state.
  if (stored != png::ChunkCrc(name_.c_str(), data_.data(), data_.size())) throw EPngInvalidCRC();
  Decode(state);
}

void TChunk::Save(TMemoryStream& out, const png::TImageState& state) const {
  std::vector<uint8_t> data = Encode(state);
  WriteChunk(out, name_.c_str(), data.data(), data.size());
}

// ---- IHDR ----

int TChunkIHDR::Channels() const {
  // Types 2, 4 and 6 are truecolour, grey with alpha and truecolour with alpha; greyscale (0) and
  // indexed (3) fall to the default of one channel.
  switch (ColorType) {
    case 2:
      return 3;
    case 4:
      return 2;
    case 6:
      return 4;
    default:
      return 1;
  }
}

void TChunkIHDR::Decode(png::TImageState& state) {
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
  // Encode writes this shared value rather than the chunk's own field.
  state.InterlaceMethod = InterlaceMethod;
  // An empty image, or a colour type and bit depth that cannot be decoded,
  // is refused here rather than when the image data arrives.
  if (Width == 0 || Height == 0 || !png::IsValidColorTypeAndDepth(ColorType, BitDepth)) {
    throw EPngInvalidIHDR();
  }
  // The image is only sized after every check above has passed.
  PrepareImage();
}

void TChunkIHDR::PrepareImage() {
  // Row bytes round up. A width of 3 at 2 bits per pixel is 6 bits, giving (6 + 7) / 8 = 1 byte.
  Image.Reset((static_cast<size_t>(Width) * BitsPerPixel() + 7) / 8, Height);
}

std::vector<uint8_t> TChunkIHDR::Encode(const png::TImageState& state) const {
  std::vector<uint8_t> d(13);
  StoreBE32(d.data(), Width);
  StoreBE32(d.data() + 4, Height);
  // The depth written comes from WrittenBitDepth and can differ from the depth read.
  d[8] = WrittenBitDepth();
  d[9] = ColorType;
  d[10] = CompressionMethod;
  d[11] = FilterMethod;
  d[12] = state.InterlaceMethod;
  return d;
}

// ---- PLTE ----

void TChunkPLTE::Decode(png::TImageState& state) {
  // At most 256 three-byte entries are allowed; empty data passes with Count 0.
  if (data_.size() % 3 != 0 || data_.size() > 768) throw EPNGInvalidPalette();
  Count = static_cast<uint32_t>(data_.size() / 3);
  // Fixes the palette's table now, so a later gAMA leaves palette colours unchanged.
  state.PaletteGamma = state.Gamma;
}

// ---- gAMA ----

uint32_t TChunkgAMA::Gamma() const { return data_.size() == 4 ? LoadBE32(data_.data()) : 0; }

void TChunkgAMA::Decode(png::TImageState& state) {
  uint32_t value = Gamma();
  // A zero value is skipped because BuildGammaTable divides by it.
  if (value != 0) state.Gamma = png::BuildGammaTable(value);
}

// ---- tRNS ----

void TChunktRNS::Decode(png::TImageState&) {
  if (data_.size() > 256) throw EPNGInvalidPalette();
  Values = data_;
}

std::vector<uint8_t> TChunktRNS::Encode(const png::TImageState& state) const {
  std::vector<uint8_t> d = Values;
  const TChunkIHDR* h = state.Header();
  // A 2-bit greyscale image is written at 4 bits, its samples v as 5 × v:
  // the transparent grey follows them. A value no 2-bit sample can take
  // stays one that no 4-bit sample can take.
  if (h && h->ColorType == 0 && h->BitDepth == 2 && d.size() >= 2) {
    // Grey 3 becomes 15. Grey 4, which no 2-bit sample takes, becomes 20, which no 4-bit sample
    // reaches. The result is capped at 0xFFFF.
    const uint32_t grey = (uint32_t{d[0]} << 8) | d[1];
    const uint32_t scaled = std::min<uint32_t>(5 * grey, 0xFFFF);
    d[0] = static_cast<uint8_t>(scaled >> 8);
    d[1] = static_cast<uint8_t>(scaled);
  }
  return d;
}

// ---- tIME ----

void TChunktIME::Decode(png::TImageState&) {
  // Data of the wrong size zeroes every field instead of failing.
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

std::vector<uint8_t> TChunktIME::Encode(const png::TImageState&) const {
  return {static_cast<uint8_t>(Year >> 8),
          static_cast<uint8_t>(Year),
          Month,
          Day,
          Hour,
          Minute,
          Second};
}

// ---- tEXt and zTXt ----

void TChunktEXt::Decode(png::TImageState&) {
  Keyword.clear();
  Text.clear();
  // Under 3 bytes, both strings stay empty.
  if (data_.size() < 3) return;
  auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
  Keyword.assign(data_.begin(), zero);
  if (zero != data_.end()) Text.assign(zero + 1, data_.end());
}

std::vector<uint8_t> TChunktEXt::Encode(const png::TImageState&) const {
  std::vector<uint8_t> d(Keyword.begin(), Keyword.end());
  d.push_back(0);
  d.insert(d.end(), Text.begin(), Text.end());
  return d;
}

void TChunkzTXt::Decode(png::TImageState& state) {
  // The base decode sets Keyword; Text is then replaced by the inflated text.
  TChunktEXt::Decode(state);
  if (data_.size() < 4) return;
  auto zero = std::find(data_.begin(), data_.end(), uint8_t{0});
  if (zero == data_.end()) return;
  // Skips the zero byte and the method byte. For keyword "ab" the zero byte is at 2, so the
  // compressed data starts at 4.
  size_t start = static_cast<size_t>(zero - data_.begin()) + 2;  // past the method byte
  std::span<const uint8_t> compressed;
  // When the zero byte is last, the span stays empty and inflating it leaves Text empty.
  if (start <= data_.size()) compressed = std::span<const uint8_t>(data_).subspan(start);
  // The result is not checked: an invalid stream leaves Text empty.
  png::InflateText(compressed, memory::kMaxTextBytes, Text);
}

std::vector<uint8_t> TChunkzTXt::Encode(const png::TImageState&) const {
  std::vector<uint8_t> d(Keyword.begin(), Keyword.end());
  d.push_back(0);
  d.push_back(0);  // compression method: deflate
  // Empty text is deflated as a single space.
  const std::string text = Text.empty() ? std::string(" ") : Text;
  auto packed = png::DeflateAll(
      std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()),
      TPNGObject::kCompressionLevel);
  d.insert(d.end(), packed.begin(), packed.end());
  return d;
}

// ---- registry of chunk classes ----

std::unique_ptr<TChunk> CreateChunk(const std::string& name) {
  if (name == "IHDR") return std::make_unique<TChunkIHDR>();
  if (name == "IDAT") return std::make_unique<TChunkIDAT>();
  if (name == "PLTE") return std::make_unique<TChunkPLTE>();
  if (name == "IEND") return std::make_unique<TChunkIEND>();
  if (name == "gAMA") return std::make_unique<TChunkgAMA>();
  if (name == "tRNS") return std::make_unique<TChunktRNS>();
  if (name == "tIME") return std::make_unique<TChunktIME>();
  if (name == "tEXt") return std::make_unique<TChunktEXt>();
  if (name == "zTXt") return std::make_unique<TChunkzTXt>();
  // Names are compared with exact case; any other name keeps its data and writes it back
  // unchanged.
  return std::make_unique<TChunk>(name);
}

}  // namespace tessaro
