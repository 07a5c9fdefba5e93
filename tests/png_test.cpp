// The PNG codec on datastreams built here: chunk handling, refusals with
// their exact texts, what is written back, transparency and drawing, copies.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Graphics.h"
#include "MemoryPolicy.h"
#include "MemoryStream.h"
#include "Startup.h"
#include "TestSupport.h"
#include "detail/pngchunks.h"
#include "detail/pngfilters.h"
#include "detail/pnggamma.h"
#include "detail/pngpixels.h"
#include "pngimage.h"

namespace tessaro {
namespace {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Building datastreams

void PutBE32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

uint32_t GetBE32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

Bytes Compress(const Bytes& data, int level = 6) {
  uLongf size = compressBound(data.size());
  Bytes out(size);
  EXPECT_EQ(compress2(out.data(), &size, data.data(), data.size(), level), Z_OK);
  out.resize(size);
  return out;
}

Bytes Inflate(const Bytes& data) {
  z_stream z{};
  EXPECT_EQ(inflateInit(&z), Z_OK);
  Bytes out;
  uint8_t piece[65536];
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int rc;
  do {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    rc = inflate(&z, Z_NO_FLUSH);
    out.insert(out.end(), piece, piece + (sizeof piece - z.avail_out));
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

// Appends chunks to a datastream that begins with the PNG signature.
class PngBuilder {
 public:
  PngBuilder() : bytes_{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A} {}

  PngBuilder& Chunk(const std::string& name, const Bytes& data, bool corruptCrc = false) {
    PutBE32(bytes_, static_cast<uint32_t>(data.size()));
    size_t start = bytes_.size();
    bytes_.insert(bytes_.end(), name.begin(), name.end());
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    uint32_t crc = static_cast<uint32_t>(crc32(0, bytes_.data() + start, bytes_.size() - start));
    PutBE32(bytes_, corruptCrc ? crc ^ 1 : crc);
    return *this;
  }
  PngBuilder& Ihdr(uint32_t w, uint32_t h, int depth, int colorType, int interlace = 0,
                   int compression = 0) {
    Bytes d;
    PutBE32(d, w);
    PutBE32(d, h);
    d.insert(d.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType),
                       static_cast<uint8_t>(compression), 0, static_cast<uint8_t>(interlace)});
    return Chunk("IHDR", d);
  }
  // The compressed rows, split into IDAT chunks of the given sizes (the last
  // piece takes the rest).
  PngBuilder& Idat(const Bytes& compressed, std::vector<size_t> pieces = {}) {
    size_t at = 0;
    for (size_t piece : pieces) {
      Chunk("IDAT", Bytes(compressed.begin() + at, compressed.begin() + at + piece));
      at += piece;
    }
    return Chunk("IDAT", Bytes(compressed.begin() + at, compressed.end()));
  }
  PngBuilder& Rows(const Bytes& filteredRows) { return Idat(Compress(filteredRows)); }
  PngBuilder& Iend() { return Chunk("IEND", {}); }
  PngBuilder& Raw(const Bytes& extra) {
    bytes_.insert(bytes_.end(), extra.begin(), extra.end());
    return *this;
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
};

// Rows of random samples, each with filter byte 0.
Bytes NoiseRows(uint32_t rowBytes, uint32_t rows, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out;
  for (uint32_t y = 0; y < rows; ++y) {
    out.push_back(0);
    for (uint32_t i = 0; i < rowBytes; ++i) out.push_back(static_cast<uint8_t>(rng()));
  }
  return out;
}

std::unique_ptr<TPNGObject> Decode(const Bytes& bytes) {
  auto png = std::make_unique<TPNGObject>();
  TMemoryStream in(bytes);
  png->DecodePayload(in);
  return png;
}

Bytes Encode(const TPNGObject& png) {
  TMemoryStream out;
  png.EncodePayload(out);
  return out.Bytes();
}

struct ChunkView {
  std::string Name;
  Bytes Data;
};

// The chunks of a datastream written by the codec (CRCs checked).
std::vector<ChunkView> SplitChunks(const Bytes& png) {
  std::vector<ChunkView> chunks;
  EXPECT_GE(png.size(), 8u);
  size_t at = 8;
  while (at + 12 <= png.size()) {
    uint32_t length = GetBE32(&png[at]);
    ChunkView c{std::string(png.begin() + at + 4, png.begin() + at + 8),
                Bytes(png.begin() + at + 8, png.begin() + at + 8 + length)};
    uint32_t crc = static_cast<uint32_t>(crc32(0, &png[at + 4], length + 4));
    EXPECT_EQ(GetBE32(&png[at + 8 + length]), crc) << c.Name;
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  EXPECT_EQ(at, png.size());
  return chunks;
}

std::vector<std::string> ChunkNames(const Bytes& png) {
  std::vector<std::string> names;
  for (const auto& c : SplitChunks(png)) names.push_back(c.Name);
  return names;
}

// The inflated image data of a written datastream.
Bytes WrittenImageData(const Bytes& png) {
  Bytes joined;
  for (const auto& c : SplitChunks(png)) {
    if (c.Name == "IDAT") joined.insert(joined.end(), c.Data.begin(), c.Data.end());
  }
  return Inflate(joined);
}

const ChunkView* FindChunk(const std::vector<ChunkView>& chunks, const std::string& name) {
  for (const auto& c : chunks) {
    if (c.Name == name) return &c;
  }
  return nullptr;
}

// Expects decoding to fail with exception class E and its exact text.
template <class E>
void ExpectRefused(const Bytes& bytes, const std::string& text = E::kText) {
  try {
    Decode(bytes);
    ADD_FAILURE() << "decoded without failure";
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), text);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong failure: " << typeid(e).name() << ": " << e.what();
  }
}

Bytes Gray8Image(uint32_t w, uint32_t h) {
  return PngBuilder().Ihdr(w, h, 8, 0).Rows(NoiseRows(w, h, 1)).Iend().bytes();
}

// ---------------------------------------------------------------------------

TEST(PngErrors, TextsAreExact) {
  struct Case {
    std::string actual, expected;
  } cases[] = {
      {EPNGInvalidFileHeader().what(),
       "The file being readed is not a valid \"Portable Network Graphics\" image because it "
       "contains an invalid header. This file may be corruped, try obtaining it again."},
      {EPNGIHDRNotFirst().what(),
       "This \"Portable Network Graphics\" image is not supported or it might be invalid.\r\n"
       "(IHDR chunk is not the first)"},
      {EPNGZLIBError(Z_DATA_ERROR).what(),
       "Could not decompress the image because it contains invalid compressed data.\r\n"
       " Description: data error (-3)"},
      {EPNGZLIBError(Z_STREAM_ERROR).what(),
       "Could not decompress the image because it contains invalid compressed data.\r\n"
       " Description: stream error (-2)"},
      {EPNGZLIBError(Z_VERSION_ERROR).what(),
       "Could not decompress the image because it contains invalid compressed data.\r\n"
       " Description: incompatible version (-6)"},
      {EPNGSizeExceeds().what(),
       "This \"Portable Network Graphics\" image is not supported because either it's width or "
       "height exceeds the maximum size, which is 65535 pixels length."},
      {EPNGOutMemory().what(),
       "Some operation could not be performed because the system is out of resources. Close "
       "some windows and try again."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
  const char* descriptions[] = {"file error (-1)",   "stream error (-2)",
                                "data error (-3)",   "insufficient memory (-4)",
                                "buffer error (-5)", "incompatible version (-6)"};
  for (int code = -1; code >= -6; --code) {
    EXPECT_EQ(EPNGZLIBError::Describe(code), descriptions[-code - 1]);
  }
}

TEST(PngGamma, TableFollowsTheGammaValue) {
  EXPECT_TRUE(png::IsIdentity(png::BuildGammaTable(45455)));
  const png::TGammaTable forward = png::BuildGammaTable(100000);
  EXPECT_EQ(forward[128], 186);
  EXPECT_EQ(forward[0], 0);
  EXPECT_EQ(forward[255], 255);
  // A steep curve still runs from 0 to 255 and never falls.
  const png::TGammaTable steep = png::BuildGammaTable(1000000);
  EXPECT_EQ(steep[0], 0);
  EXPECT_EQ(steep[255], 255);
  for (int i = 1; i < 256; ++i) EXPECT_LE(steep[i - 1], steep[i]) << i;
  EXPECT_GT(steep[128], 240);
}

// ---------------------------------------------------------------------------
// Refusals

TEST(PngDecode, RefusesBrokenStructureWithItsText) {
  Bytes noEnd = PngBuilder().Ihdr(4, 4, 8, 0).Rows(NoiseRows(4, 4, 2)).bytes();
  ExpectRefused<EPngUnexpectedEnd>(noEnd);
  ExpectRefused<EPngUnexpectedEnd>(PngBuilder().bytes());
  Bytes bad = Gray8Image(4, 4);
  bad[1] = 'Q';
  ExpectRefused<EPNGInvalidFileHeader>(bad);
  ExpectRefused<EPNGInvalidFileHeader>(Bytes{0x89, 'P', 'N'});
  ExpectRefused<EPNGIHDRNotFirst>(
      PngBuilder().Chunk("gAMA", {0, 0, 0xB1, 0x8F}).Ihdr(4, 4, 8, 0).Iend().bytes());
  ExpectRefused<EPNGUnknownCriticalChunk>(
      PngBuilder().Ihdr(4, 4, 8, 0).Chunk("CRIT", {1, 2}).Rows(NoiseRows(4, 4, 2)).Iend().bytes());
  ExpectRefused<EPngInvalidCRC>(
      PngBuilder().Ihdr(4, 4, 8, 0).Chunk("tEXt", {'a', 0, 'b'}, true).Iend().bytes());
  ExpectRefused<EPNGNoImageData>(PngBuilder().Ihdr(4, 4, 8, 0).Iend().bytes());
  // A chunk whose data runs past the end of the payload.
  Bytes cut = PngBuilder().Ihdr(4, 4, 8, 0).bytes();
  PutBE32(cut, 1000);
  cut.insert(cut.end(), {'t', 'E', 'X', 't', 'a', 0, 'b'});
  ExpectRefused<EPngUnexpectedEnd>(cut);
}

TEST(PngDecode, TestsTheHeaderInOrder) {
  struct Case {
    std::string label;
    Bytes data;
    std::string text;
  };
  auto ihdr = [](uint32_t w, uint32_t h, int depth, int ct, int compression, int interlace) {
    Bytes d;
    PutBE32(d, w);
    PutBE32(d, h);
    d.insert(d.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(ct),
                       static_cast<uint8_t>(compression), 0, static_cast<uint8_t>(interlace)});
    return d;
  };
  Bytes shortHeader = ihdr(4, 4, 8, 0, 0, 0);
  shortHeader.pop_back();
  const Case cases[] = {
      {"12 bytes", shortHeader, EPngInvalidIHDR::kText},
      {"width 65536", ihdr(65536, 1, 8, 0, 0, 0), EPNGSizeExceeds::kText},
      {"height 65536 before compression", ihdr(1, 65536, 8, 0, 1, 2), EPNGSizeExceeds::kText},
      {"compression 1 before interlace", ihdr(1, 1, 8, 0, 1, 2), EPNGUnknownCompression::kText},
      {"interlace 2", ihdr(1, 1, 8, 0, 0, 2), EPNGUnknownInterlace::kText},
      // Cases the codec cannot decode are refused as a bad header.
      {"colour type 1", ihdr(1, 1, 8, 1, 0, 0), EPngInvalidIHDR::kText},
      {"colour type 7", ihdr(1, 1, 8, 7, 0, 0), EPngInvalidIHDR::kText},
      {"truecolour 4 bits", ihdr(1, 1, 4, 2, 0, 0), EPngInvalidIHDR::kText},
      {"indexed 16 bits", ihdr(1, 1, 16, 3, 0, 0), EPngInvalidIHDR::kText},
      {"bit depth 0", ihdr(1, 1, 0, 0, 0, 0), EPngInvalidIHDR::kText},
      {"width 0", ihdr(0, 1, 8, 0, 0, 0), EPngInvalidIHDR::kText},
      {"height 0", ihdr(1, 0, 8, 0, 0, 0), EPngInvalidIHDR::kText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes png = PngBuilder().Chunk("IHDR", c.data).Rows(NoiseRows(1, 1, 3)).Iend().bytes();
    ExpectRefused<EPngError>(png, c.text);
  }
}

TEST(PngDecode, AcceptsWidth65535) {
  // 65535 one-bit pixels: 8192 bytes a row.
  Bytes png = PngBuilder().Ihdr(65535, 2, 1, 0).Rows(NoiseRows(8192, 2, 4)).Iend().bytes();
  auto img = Decode(png);
  EXPECT_EQ(img->Width(), 65535);
  EXPECT_EQ(img->Height(), 2);
}

TEST(PngDecode, RefusesBadPalettesAndTransparency) {
  auto withPalette = [](size_t plteBytes, size_t trnsBytes) {
    PngBuilder b;
    b.Ihdr(2, 2, 8, 3).Chunk("PLTE", Bytes(plteBytes, 7));
    if (trnsBytes) b.Chunk("tRNS", Bytes(trnsBytes, 0));
    return b.Rows(NoiseRows(2, 2, 5)).Iend().bytes();
  };
  ExpectRefused<EPNGInvalidPalette>(withPalette(4, 0));
  ExpectRefused<EPNGInvalidPalette>(withPalette(771, 0));
  ExpectRefused<EPNGInvalidPalette>(withPalette(768, 257));
  EXPECT_NO_THROW(Decode(withPalette(768, 256)));
}

TEST(PngDecode, ReportsImageDataFaults) {
  Bytes rows = NoiseRows(8, 8, 6);
  Bytes packed = Compress(rows);

  Bytes corrupt = packed;
  corrupt[0] = 0x78;
  corrupt[1] = 0x9C;
  corrupt[2] = 0xFF;  // an invalid block type
  corrupt[3] = 0xFF;
  ExpectRefused<EPNGZLIBError>(PngBuilder().Ihdr(8, 8, 8, 0).Idat(corrupt).Iend().bytes(),
                               EPNGZLIBError(Z_DATA_ERROR).what());

  // The rows end early: the stream ends, or the next chunk is no IDAT.
  Bytes fewRows = Compress(Bytes(rows.begin(), rows.begin() + 9 * 5));
  ExpectRefused<EPNGMissingMultipleIDAT>(
      PngBuilder().Ihdr(8, 8, 8, 0).Idat(fewRows).Iend().bytes());
  ExpectRefused<EPNGMissingMultipleIDAT>(PngBuilder()
                                             .Ihdr(8, 8, 8, 0)
                                             .Idat(Bytes(packed.begin(), packed.begin() + 20))
                                             .Chunk("tEXt", {'a', 0, 'b'})
                                             .Idat(Bytes(packed.begin() + 20, packed.end()))
                                             .Iend()
                                             .bytes());
  ExpectRefused<EPNGMissingMultipleIDAT>(
      PngBuilder().Ihdr(8, 8, 8, 0).Idat(Bytes(packed.begin(), packed.begin() + 20)).bytes());

  // A CRC is tested when the decompressor leaves a chunk, and on the chunk
  // in which the rows end.
  ExpectRefused<EPngInvalidCRC>(PngBuilder()
                                    .Ihdr(8, 8, 8, 0)
                                    .Chunk("IDAT", Bytes(packed.begin(), packed.begin() + 20), true)
                                    .Idat(Bytes(packed.begin() + 20, packed.end()))
                                    .Iend()
                                    .bytes());
  ExpectRefused<EPngInvalidCRC>(
      PngBuilder().Ihdr(8, 8, 8, 0).Chunk("IDAT", packed, true).Iend().bytes());
}

// Image data that a decoder inflating all of it at once could read
// differently from one that stops after the last row: the codec reads each
// the way zlib streaming it row by row does.
TEST(PngDecode, ImageDataReadsAsWhenStreamedRowByRow) {
  const Bytes rows = NoiseRows(8, 8, 7);
  const Bytes packed = Compress(rows);
  const Bytes expected = PngBuilder().Ihdr(8, 8, 8, 0).Idat(packed).Iend().bytes();
  const Bytes expectedRows = Encode(*Decode(expected));

  // Another IDAT chunk after the stream has ended is dropped untested.
  Bytes leftover =
      PngBuilder().Ihdr(8, 8, 8, 0).Idat(packed).Chunk("IDAT", {1, 2, 3}, true).Iend().bytes();
  EXPECT_EQ(Encode(*Decode(leftover)), expectedRows);

  // A stream that holds more than the rows: what follows them is not read.
  Bytes longer = rows;
  longer.insert(longer.end(), rows.begin(), rows.begin() + 9);
  for (const std::vector<size_t>& pieces : {std::vector<size_t>{}, std::vector<size_t>{10}}) {
    SCOPED_TRACE(pieces.size());
    EXPECT_EQ(Encode(*Decode(
                  PngBuilder().Ihdr(8, 8, 8, 0).Idat(Compress(longer), pieces).Iend().bytes())),
              expectedRows);
  }

  // A stream that declares a 512-byte window is inflated with that window.
  z_stream z{};
  ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 9, 8, Z_DEFAULT_STRATEGY), Z_OK);
  Bytes small(deflateBound(&z, rows.size()));
  z.next_in = const_cast<Bytef*>(rows.data());
  z.avail_in = static_cast<uInt>(rows.size());
  z.next_out = small.data();
  z.avail_out = static_cast<uInt>(small.size());
  ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  small.resize(z.total_out);
  deflateEnd(&z);
  EXPECT_EQ(small[0] >> 4, 1);
  EXPECT_EQ(Encode(*Decode(PngBuilder().Ihdr(8, 8, 8, 0).Idat(small, {5}).Iend().bytes())),
            expectedRows);

  // The stream ends one byte short of the rows, in one chunk or two.
  Bytes shortRows(rows.begin(), rows.end() - 1);
  ExpectRefused<EPNGMissingMultipleIDAT>(
      PngBuilder().Ihdr(8, 8, 8, 0).Idat(Compress(shortRows), {7}).Iend().bytes());
}

// The bits of a deflate stream, packed the way deflate packs them.
class DeflateBits {
 public:
  // `count` bits of `value`, least significant first (header fields, extra bits).
  void Put(uint32_t value, int count) {
    for (int i = 0; i < count; ++i, bit_ = (bit_ + 1) & 7) {
      if (bit_ == 0) bytes_.push_back(0);
      bytes_.back() |= static_cast<uint8_t>(((value >> i) & 1) << bit_);
    }
  }
  // A Huffman code of `length` bits, most significant first.
  void PutCode(uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) Put((code >> i) & 1, 1);
  }
  const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_;
  int bit_ = 0;
};

// A zlib stream of `count` zero bytes in one block of its own Huffman codes,
// where only the literal 0 and the end of the block have codes, each
// `codeBits` long: 1 makes a complete code, 2 an incomplete one (half the
// code space unused), which zlib refuses.
Bytes ZerosWithTwoCodes(size_t count, int codeBits) {
  DeflateBits w;
  w.Put(1, 1);   // the last block,
  w.Put(2, 2);   // with codes of its own:
  w.Put(0, 5);   // 257 literal/length codes,
  w.Put(0, 5);   // one distance code,
  w.Put(15, 4);  // 19 code length codes, in the order deflate sends them:
  for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) {
    // 18 (a run of zeros) takes 1 bit, code 0; the lengths 0 and codeBits
    // take 2 bits, codes 10 and 11.
    w.Put(symbol == 18 ? 1 : symbol == 0 || symbol == codeBits ? 2 : 0, 3);
  }
  w.PutCode(0b11, 2);  // literal 0: codeBits long
  w.PutCode(0, 1);     // literals 1-138: unused
  w.Put(138 - 11, 7);
  w.PutCode(0, 1);  // literals 139-255: unused
  w.Put(117 - 11, 7);
  w.PutCode(0b11, 2);                                         // the end of the block: codeBits long
  w.PutCode(0b10, 2);                                         // the one distance code: unused
  for (size_t i = 0; i < count; ++i) w.PutCode(0, codeBits);  // literal 0
  w.PutCode(1, codeBits);                                     // the end of the block
  Bytes out = {0x78, 0x01};
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
  PutBE32(out, static_cast<uint32_t>(adler32(1, Bytes(count, 0).data(), static_cast<uInt>(count))));
  return out;
}

// zlib's header of `stream` replaced by CMF `cmf` and the flag bits `flags`
// (preset dictionary 0x20, level bits 0xC0), its check bits made to fit.
Bytes WithHeader(Bytes stream, uint8_t cmf, uint8_t flags) {
  stream[0] = cmf;
  stream[1] = static_cast<uint8_t>(flags + (31 - (cmf * 256 + flags) % 31) % 31);
  return stream;
}

// What decoding gives: "rows" when the held image is `rows` unfiltered
// (every filter byte 0), otherwise the failure's text.
std::string DecodeOutcome(const Bytes& png, const Bytes& rows, uint32_t width) {
  try {
    auto image = Decode(png);
    const TChunkIHDR* h = image->Header();
    for (uint32_t y = 0; y < h->Height; ++y) {
      if (std::memcmp(h->ScanLine(y), rows.data() + y * (width + 1) + 1, width) != 0)
        return "other rows";
    }
    return "rows";
  } catch (const std::exception& e) {
    return e.what();
  }
}

// The zlib wrapper and the deflate data of image data are read the way zlib
// reads them streaming row by row: its window size, its preset dictionary
// flag, its checksum (tested only when the stream reaches it with the chunk
// the rows end in), the stream ending early or running on, and Huffman codes
// it refuses. Each case is a 40 × 8 greyscale image.
TEST(PngDecode, ZlibWrapperAndCodesReadAsZlibStreamingDoes) {
  constexpr uint32_t kWidth = 40, kHeight = 8, kStride = kWidth + 1;
  // Noise rows, the last one a copy of the first: that copy reaches 287
  // bytes back.
  Bytes rows = NoiseRows(kWidth, kHeight, 11);
  std::copy(rows.begin(), rows.begin() + kStride, rows.end() - kStride);
  const Bytes packed = Compress(rows, 9);
  ASSERT_EQ(packed[0], 0x78);
  const Bytes zeros(kStride * kHeight, 0);
  const std::string dataError = EPNGZLIBError(Z_DATA_ERROR).what();
  const std::string missing = EPNGMissingMultipleIDAT::kText;

  Bytes badSum = packed;
  badSum.back() ^= 1;
  Bytes noSum(packed.begin(), packed.end() - 4);
  Bytes trailing = packed;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  Bytes twoStreams = Compress(Bytes(rows.begin(), rows.begin() + 4 * kStride), 9);
  const Bytes second = Compress(Bytes(rows.begin() + 4 * kStride, rows.end()), 9);
  twoStreams.insert(twoStreams.end(), second.begin(), second.end());
  Bytes more = rows;
  more.insert(more.end(), rows.begin(), rows.begin() + 100);
  Bytes badCheck = packed;
  badCheck[1] ^= 1;
  Bytes dictionary = WithHeader(packed, 0x78, 0x20);
  const uint8_t dictId[] = {0, 0, 0, 1};
  dictionary.insert(dictionary.begin() + 2, dictId, dictId + 4);

  struct Case {
    const char* Name;
    Bytes Data;
    std::vector<size_t> Pieces;  // IDAT chunk sizes (the last takes the rest)
    const Bytes& Rows;
    std::string Outcome;
  } cases[] = {
      {"as written", packed, {}, rows, "rows"},
      {"as written, in 1-byte chunks at first", packed, {1, 1, 1, 1}, rows, "rows"},
      {"window 32 KiB, level bits changed", WithHeader(packed, 0x78, 0xC0), {}, rows, "rows"},
      // zlib keeps its 32 KiB window whatever the header declares.
      {"window 256 bytes, data reaching 287 back", WithHeader(packed, 0x08, 0), {}, rows, "rows"},
      {"window 512 bytes, data reaching 287 back", WithHeader(packed, 0x18, 0), {}, rows, "rows"},
      {"window 64 KiB (no such size)", WithHeader(packed, 0x88, 0), {}, rows, dataError},
      {"header check bits wrong", badCheck, {}, rows, dataError},
      {"compression method 9", WithHeader(packed, 0x79, 0), {}, rows, dataError},
      {"preset dictionary", dictionary, {}, rows, dataError},
      {"checksum wrong, in the chunk the rows end in", badSum, {}, rows, dataError},
      {"checksum wrong, in a chunk of its own", badSum, {packed.size() - 4}, rows, "rows"},
      {"checksum missing", noSum, {}, rows, "rows"},
      {"bytes after the stream", trailing, {}, rows, "rows"},
      {"a second stream after a first with half the rows", twoStreams, {}, rows, missing},
      {"a stream of the rows and more", Compress(more, 9), {30}, rows, "rows"},
      {"complete two-symbol code", ZerosWithTwoCodes(zeros.size(), 1), {}, zeros, "rows"},
      // zlib refuses a Huffman code that leaves code space unused; ISA-L
      // reads it (deflate does not forbid it), and it inflates image data
      // with a usual header that can fill the image, as here.
      {"incomplete two-symbol code", ZerosWithTwoCodes(zeros.size(), 2), {}, zeros, "rows"},
      {"incomplete two-symbol code, window 16 KiB",
       WithHeader(ZerosWithTwoCodes(zeros.size(), 2), 0x68, 0),
       {},
       zeros,
       dataError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes png =
        PngBuilder().Ihdr(kWidth, kHeight, 8, 0).Idat(c.Data, c.Pieces).Iend().bytes();
    EXPECT_EQ(DecodeOutcome(png, c.Rows, kWidth), c.Outcome);
  }
}

// Undoing each filter gives what its definition gives byte by byte, for
// every pixel size and for rows of pixel counts around the 4-, 8- and
// 16-byte steps the vector code takes.
TEST(PngFilters, UndoingGivesWhatTheDefinitionGives) {
  std::mt19937 rng(5);
  for (size_t bpp : {1, 2, 3, 4, 6, 8}) {
    for (size_t pixels : {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 100}) {
      for (uint8_t type = 0; type <= 4; ++type) {
        const size_t n = pixels * bpp;
        Bytes prior(n), row(n);
        for (auto& b : prior) b = static_cast<uint8_t>(rng());
        for (auto& b : row) b = static_cast<uint8_t>(rng());
        Bytes expected = row;
        for (size_t i = 0; i < n; ++i) {
          const int a = i >= bpp ? expected[i - bpp] : 0, b = prior[i],
                    c = i >= bpp ? prior[i - bpp] : 0;
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          const int paeth = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          const int add[] = {0, a, b, (a + b) / 2, paeth};
          expected[i] = static_cast<uint8_t>(expected[i] + add[type]);
        }
        png::UnfilterRow(type, row.data(), prior.data(), n, bpp);
        EXPECT_EQ(row, expected) << "bpp " << bpp << ", " << pixels << " pixels, filter "
                                 << int{type};
      }
    }
  }
}

// ---------------------------------------------------------------------------
// What is kept and written back

TEST(PngChunks, DropsChromaticitiesAndKeepsOtherChunksInPlace) {
  Bytes phys = {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1};
  Bytes png = PngBuilder()
                  .Ihdr(4, 4, 8, 2)
                  .Chunk("gAMA", {0, 0, 0xB1, 0x8F})
                  .Chunk("cHRM", Bytes(32, 1))
                  .Chunk("pHYs", phys)
                  .Rows(NoiseRows(12, 4, 7))
                  .Chunk("tEXt", {'k', 0, 'v'})
                  .Chunk("prVt", {9, 8, 7})
                  .Iend()
                  .bytes();
  Bytes written = Encode(*Decode(png));
  EXPECT_EQ(ChunkNames(written),
            (std::vector<std::string>{"IHDR", "gAMA", "pHYs", "IDAT", "tEXt", "prVt", "IEND"}));
  auto chunks = SplitChunks(written);
  EXPECT_EQ(FindChunk(chunks, "pHYs")->Data, phys);
  EXPECT_EQ(FindChunk(chunks, "prVt")->Data, (Bytes{9, 8, 7}));
  EXPECT_EQ(FindChunk(chunks, "gAMA")->Data, (Bytes{0, 0, 0xB1, 0x8F}));
  EXPECT_TRUE(FindChunk(chunks, "IEND")->Data.empty());
}

TEST(PngChunks, SplitImageDataIsRejoinedIn65535ByteChunks) {
  const uint32_t w = 300, h = 300;
  Bytes rows = NoiseRows(3 * w, h, 8);
  Bytes packed = Compress(rows);
  ASSERT_GT(packed.size(), 2 * 65535u);
  Bytes png = PngBuilder()
                  .Ihdr(w, h, 8, 2)
                  .Idat(packed, {1000, 70000, 0, 5})
                  .Chunk("tEXt", {'k', 0, 'v'})
                  .Iend()
                  .bytes();
  auto img = Decode(png);
  Bytes written = Encode(*img);
  auto chunks = SplitChunks(written);
  std::vector<size_t> idatSizes;
  for (const auto& c : chunks) {
    if (c.Name == "IDAT") idatSizes.push_back(c.Data.size());
  }
  ASSERT_GE(idatSizes.size(), 2u);
  for (size_t i = 0; i + 1 < idatSizes.size(); ++i) EXPECT_EQ(idatSizes[i], 65535u);
  EXPECT_GT(idatSizes.back(), 0u);
  EXPECT_LT(idatSizes.back(), 65535u);

  // Every written row has filter byte 1, and undoing Sub gives the rows read.
  Bytes data = WrittenImageData(written);
  ASSERT_EQ(data.size(), rows.size());
  const size_t stride = 3 * w + 1;
  for (uint32_t y = 0; y < h; ++y) {
    ASSERT_EQ(data[y * stride], 1) << y;
    for (size_t i = 1; i < stride; ++i) {
      uint8_t left = i > 3 ? data[y * stride + i - 3] : 0;
      data[y * stride + i] = static_cast<uint8_t>(data[y * stride + i] + left);
    }
    data[y * stride] = 0;
  }
  EXPECT_EQ(data, rows);

  // A small image: a single, shorter IDAT chunk.
  auto small = SplitChunks(Encode(*Decode(Gray8Image(8, 8))));
  EXPECT_EQ(std::count_if(small.begin(), small.end(), [](auto& c) { return c.Name == "IDAT"; }), 1);
}

TEST(PngChunks, TwoBitImagesAreWrittenAsFourBit) {
  // One row of samples 0, 1, 2, 3.
  Bytes row = {0, 0b00011011};
  auto grey = Decode(PngBuilder().Ihdr(4, 1, 2, 0).Rows(row).Iend().bytes());
  EXPECT_EQ(grey->Header()->ScanLine(0)[0], 0b00011011);  // held as read
  Bytes written = Encode(*grey);
  EXPECT_EQ(SplitChunks(written)[0].Data[8], 4);
  EXPECT_EQ(grey->Header()->BitDepth, 2);  // writing changes nothing held
  // Filter Sub over 0x05, 0xAF.
  EXPECT_EQ(WrittenImageData(written), (Bytes{1, 0x05, 0xAA}));
  // Written as 4-bit, the samples read back as 0, 5, 10, 15.
  auto again = Decode(written);
  EXPECT_EQ(again->Header()->ScanLine(0)[0], 0x05);
  EXPECT_EQ(again->Header()->ScanLine(0)[1], 0xAF);

  Bytes palette = {0, 0, 0, 50, 50, 50, 100, 100, 100, 150, 150, 150};
  auto indexed =
      Decode(PngBuilder().Ihdr(4, 1, 2, 3).Chunk("PLTE", palette).Rows(row).Iend().bytes());
  Bytes indexedWritten = Encode(*indexed);
  EXPECT_EQ(SplitChunks(indexedWritten)[0].Data[8], 4);
  EXPECT_EQ(WrittenImageData(indexedWritten), (Bytes{1, 0x01, 0x22}));
  EXPECT_EQ(FindChunk(SplitChunks(indexedWritten), "PLTE")->Data, palette);
}

TEST(PngChunks, SixteenBitSamplesAreHeldAndWrittenWhole) {
  Bytes row = {0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  auto img = Decode(PngBuilder().Ihdr(1, 1, 16, 2).Rows(row).Iend().bytes());
  const uint8_t* held = img->Header()->ScanLine(0);
  EXPECT_EQ(Bytes(held, held + 6), Bytes(row.begin() + 1, row.end()));
  Bytes written = Encode(*img);
  EXPECT_EQ(SplitChunks(written)[0].Data[8], 16);
  // Sub with 6 bytes a pixel leaves a single pixel as it is.
  EXPECT_EQ(WrittenImageData(written), (Bytes{1, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
  // Drawing takes the high bytes.
  TRaster r = img->Draw();
  EXPECT_EQ(Bytes(r.Pixel(0, 0), r.Pixel(0, 0) + 4), (Bytes{0x12, 0x56, 0x9A, 255}));
}

TEST(PngChunks, TimeIsWrittenFromItsFields) {
  auto build = [](const Bytes& time) {
    return PngBuilder().Ihdr(1, 1, 8, 0).Chunk("tIME", time).Rows({0, 9}).Iend().bytes();
  };
  auto img = Decode(build({0x07, 0xD6, 5, 17, 13, 45, 59}));
  auto* time = img->Chunks().Find<TChunktIME>();
  ASSERT_NE(time, nullptr);
  EXPECT_EQ(time->Year, 2006);
  EXPECT_EQ(time->Second, 59);
  EXPECT_EQ(FindChunk(SplitChunks(Encode(*img)), "tIME")->Data,
            (Bytes{0x07, 0xD6, 5, 17, 13, 45, 59}));
  for (const Bytes& wrong : {Bytes{0x07, 0xD6, 5}, Bytes(8, 1)}) {
    EXPECT_EQ(FindChunk(SplitChunks(Encode(*Decode(build(wrong)))), "tIME")->Data, Bytes(7, 0));
  }
}

TEST(PngChunks, TextChunksKeepKeywordAndText) {
  struct Case {
    Bytes data, written;
    std::string keyword, text;
  } cases[] = {
      {{'A'}, {0}, "", ""},
      {{'A', 0}, {0}, "", ""},
      {{'T', 'i', 't', 'l', 'e', 0, 'x', 'y'},
       {'T', 'i', 't', 'l', 'e', 0, 'x', 'y'},
       "Title",
       "xy"},
      {{'K', 'e', 'y'}, {'K', 'e', 'y', 0}, "Key", ""},
      {{'K', 0, 0, 'b'}, {'K', 0, 0, 'b'}, "K", std::string("\0b", 2)},
  };
  for (const auto& c : cases) {
    auto img =
        Decode(PngBuilder().Ihdr(1, 1, 8, 0).Chunk("tEXt", c.data).Rows({0, 1}).Iend().bytes());
    auto* text = img->Chunks().Find<TChunktEXt>();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->Keyword, c.keyword);
    EXPECT_EQ(text->Text, c.text);
    EXPECT_EQ(FindChunk(SplitChunks(Encode(*img)), "tEXt")->Data, c.written);
  }
}

TEST(PngChunks, CompressedTextIsInflatedAndWrittenDeflated) {
  std::string message = "Software\0", text = "made by a test, repeated repeated repeated";
  Bytes data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
  Bytes packed = Compress(Bytes(text.begin(), text.end()));
  data.insert(data.end(), packed.begin(), packed.end());
  Bytes broken = {'B', 'a', 'd', 0, 0, 0x78, 0x9C, 0xFF, 0xFF};
  auto img = Decode(PngBuilder()
                        .Ihdr(1, 1, 8, 0)
                        .Chunk("zTXt", data)
                        .Chunk("zTXt", broken)
                        .Rows({0, 1})
                        .Iend()
                        .bytes());
  std::vector<const TChunkzTXt*> texts;
  for (const auto& c : img->Chunks()) {
    if (auto* z = dynamic_cast<const TChunkzTXt*>(c.get())) texts.push_back(z);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->Keyword, "Comment");
  EXPECT_EQ(texts[0]->Text, text);
  EXPECT_EQ(texts[1]->Keyword, "Bad");
  EXPECT_EQ(texts[1]->Text, "");

  std::vector<Bytes> written;
  for (const auto& c : SplitChunks(Encode(*img))) {
    if (c.Name == "zTXt") written.push_back(c.Data);
  }
  ASSERT_EQ(written.size(), 2u);
  ASSERT_EQ(written[0][7], 0);
  ASSERT_EQ(written[0][8], 0);
  EXPECT_EQ(Inflate(Bytes(written[0].begin() + 9, written[0].end())),
            Bytes(text.begin(), text.end()));
  // An empty text is compressed as a single space.
  EXPECT_EQ(Inflate(Bytes(written[1].begin() + 5, written[1].end())), Bytes{' '});
}

TEST(PngChunks, EndlessCompressedTextIsCutOff) {
  // 64 MiB of zeros deflate to about 64 KiB; the text stops at 1 MiB.
  Bytes zeros(64u << 20, 'z');
  Bytes packed = Compress(zeros, 9);
  zeros.clear();
  zeros.shrink_to_fit();
  Bytes data = {'B', 0, 0};
  data.insert(data.end(), packed.begin(), packed.end());
  auto img = Decode(PngBuilder().Ihdr(1, 1, 8, 0).Chunk("zTXt", data).Rows({0, 1}).Iend().bytes());
  auto* text = img->Chunks().Find<TChunkzTXt>();
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->Text.size(), memory::kMaxTextBytes);
  EXPECT_EQ(text->Text, std::string(memory::kMaxTextBytes, 'z'));
}

TEST(PngDecode, StopsAfterTheEndChunk) {
  Bytes png = Gray8Image(3, 3);
  const size_t length = png.size();
  png.insert(png.end(), {'j', 'u', 'n', 'k', 0, 0, 0});
  TMemoryStream in(png);
  TPNGObject img;
  img.DecodePayload(in);
  EXPECT_EQ(in.Position(), length);
  EXPECT_EQ(img.Width(), 3);
}

TEST(PngDecode, FailureLeavesTheGraphicEmpty) {
  TPNGObject img;
  TMemoryStream good(Gray8Image(3, 3));
  img.DecodePayload(good);
  ASSERT_FALSE(img.Empty());
  TMemoryStream bad(PngBuilder().Ihdr(3, 3, 8, 0).Iend().bytes());
  EXPECT_THROW(img.DecodePayload(bad), EPNGNoImageData);
  EXPECT_TRUE(img.Empty());
  EXPECT_EQ(img.Width(), 0);
  EXPECT_TRUE(img.Draw().Empty());
}

// ---------------------------------------------------------------------------
// Gamma in decoding and encoding

TEST(PngGamma, NeutralGammaWritesPixelsUnchanged) {
  Bytes rows = NoiseRows(12, 4, 9);
  for (const Bytes& gama : {Bytes{}, Bytes{0, 0, 0xB1, 0x8F}}) {
    PngBuilder b;
    b.Ihdr(4, 4, 8, 2);
    if (!gama.empty()) b.Chunk("gAMA", gama);
    Bytes data = WrittenImageData(Encode(*Decode(b.Rows(rows).Iend().bytes())));
    // Undo Sub and compare with the rows read.
    for (size_t y = 0; y < 4; ++y) {
      for (size_t i = 4; i < 13; ++i) data[13 * y + i] += data[13 * y + i - 3];
      data[13 * y] = 0;
    }
    EXPECT_EQ(data, rows);
  }
}

TEST(PngGamma, GammaOneBrightensDisplayAndSamplesAreHeldAsRead) {
  Bytes rows = {0, 128, 64, 255};
  auto img = Decode(
      PngBuilder().Ihdr(1, 1, 8, 2).Chunk("gAMA", {0, 1, 0x86, 0xA0}).Rows(rows).Iend().bytes());
  const uint8_t* held = img->Header()->ScanLine(0);
  EXPECT_EQ(held[0], 128);
  EXPECT_EQ(held[1], 64);
  TRaster r = img->Draw();
  EXPECT_EQ(r.Pixel(0, 0)[0], 186);  // red 128 through the table of gamma 1.0
  EXPECT_EQ(r.Pixel(0, 0)[1], png::BuildGammaTable(100000)[64]);
  EXPECT_EQ(r.Pixel(0, 0)[3], 255);
  // Sub leaves a single pixel as it is; the inverse table gives the samples read.
  EXPECT_EQ(WrittenImageData(Encode(*img)), (Bytes{1, 128, 64, 255}));
}

// ---------------------------------------------------------------------------
// Transparency and drawing

TEST(PngDraw, TransparencyModes) {
  Bytes palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
  struct Case {
    std::string label;
    Bytes png;
    TPNGTransparencyMode mode;
    std::vector<uint8_t> alphas;  // of the pixels of the one row
  } cases[] = {
      {"greyscale",
       PngBuilder().Ihdr(3, 1, 8, 0).Rows({0, 1, 2, 3}).Iend().bytes(),
       TPNGTransparencyMode::ptmNone,
       {255, 255, 255}},
      {"greyscale key",
       PngBuilder().Ihdr(3, 1, 8, 0).Chunk("tRNS", {0, 2}).Rows({0, 1, 2, 3}).Iend().bytes(),
       TPNGTransparencyMode::ptmBit,
       {255, 0, 255}},
      {"greyscale 2-bit key",
       PngBuilder().Ihdr(3, 1, 2, 0).Chunk("tRNS", {0, 1}).Rows({0, 0b00011000}).Iend().bytes(),
       TPNGTransparencyMode::ptmBit,
       {255, 0, 255}},
      {"truecolour key",
       PngBuilder()
           .Ihdr(2, 1, 8, 2)
           .Chunk("tRNS", {0, 1, 0, 2, 0, 3})
           .Rows({0, 1, 2, 3, 1, 2, 4})
           .Iend()
           .bytes(),
       TPNGTransparencyMode::ptmBit,
       {0, 255}},
      {"indexed one zero",
       PngBuilder()
           .Ihdr(3, 1, 8, 3)
           .Chunk("PLTE", palette)
           .Chunk("tRNS", {255, 0})
           .Rows({0, 0, 1, 2})
           .Iend()
           .bytes(),
       TPNGTransparencyMode::ptmBit,
       {255, 0, 255}},
      {"indexed partial",
       PngBuilder()
           .Ihdr(3, 1, 8, 3)
           .Chunk("PLTE", palette)
           .Chunk("tRNS", {7, 100})
           .Rows({0, 0, 1, 2})
           .Iend()
           .bytes(),
       TPNGTransparencyMode::ptmPartial,
       {7, 100, 255}},
      {"grey alpha",
       PngBuilder().Ihdr(2, 1, 8, 4).Rows({0, 50, 9, 60, 200}).Iend().bytes(),
       TPNGTransparencyMode::ptmPartial,
       {9, 200}},
      {"rgba 16",
       PngBuilder().Ihdr(1, 1, 16, 6).Rows({0, 1, 0, 2, 0, 3, 0, 0x80, 0xFF}).Iend().bytes(),
       TPNGTransparencyMode::ptmPartial,
       {0x80}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto img = Decode(c.png);
    EXPECT_EQ(img->TransparencyMode(), c.mode);
    EXPECT_EQ(img->Transparent(), c.mode != TPNGTransparencyMode::ptmNone);
    TRaster r = img->Draw();
    ASSERT_EQ(r.Width, static_cast<int32_t>(c.alphas.size()));
    for (int32_t x = 0; x < r.Width; ++x) EXPECT_EQ(r.Pixel(x, 0)[3], c.alphas[x]) << x;
  }
}

TEST(PngDraw, ColoursOfEveryKindOfImage) {
  Bytes palette = {10, 20, 30, 40, 50, 60};
  struct Case {
    std::string label;
    Bytes png;
    std::vector<uint8_t> rgb;  // pixels of the top row, then of the bottom row
  } cases[] = {
      {"1-bit grey",
       PngBuilder().Ihdr(2, 2, 1, 0).Rows({0, 0x80, 0, 0x40}).Iend().bytes(),
       {255, 255, 255, 0, 0, 0, 0, 0, 0, 255, 255, 255}},
      {"4-bit grey",
       PngBuilder().Ihdr(2, 2, 4, 0).Rows({0, 0x1F, 0, 0x20}).Iend().bytes(),
       {17, 17, 17, 255, 255, 255, 34, 34, 34, 0, 0, 0}},
      {"16-bit grey",
       PngBuilder().Ihdr(1, 2, 16, 0).Rows({0, 0xAB, 0xCD, 0, 0x01, 0xFF}).Iend().bytes(),
       {0xAB, 0xAB, 0xAB, 1, 1, 1}},
      {"1-bit indexed",
       PngBuilder().Ihdr(2, 2, 1, 3).Chunk("PLTE", palette).Rows({0, 0x40, 0, 0x80}).Iend().bytes(),
       {10, 20, 30, 40, 50, 60, 40, 50, 60, 10, 20, 30}},
      {"truecolour",
       PngBuilder().Ihdr(1, 2, 8, 2).Rows({0, 1, 2, 3, 0, 4, 5, 6}).Iend().bytes(),
       {1, 2, 3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    TRaster r = Decode(c.png)->Draw();
    std::vector<uint8_t> rgb;
    for (int32_t y = 0; y < r.Height; ++y) {
      for (int32_t x = 0; x < r.Width; ++x) rgb.insert(rgb.end(), r.Pixel(x, y), r.Pixel(x, y) + 3);
    }
    EXPECT_EQ(rgb, c.rgb);
  }
}

TEST(PngDraw, IndexedKeyWithoutPaletteEntryFails) {
  Bytes png = PngBuilder()
                  .Ihdr(2, 1, 8, 3)
                  .Chunk("PLTE", {1, 2, 3})
                  .Chunk("tRNS", {255, 255, 0})
                  .Rows({0, 0, 2})
                  .Iend()
                  .bytes();
  auto img = Decode(png);
  EXPECT_EQ(img->TransparencyMode(), TPNGTransparencyMode::ptmBit);
  try {
    img->Draw();
    ADD_FAILURE() << "drawn";
  } catch (const EPngError& e) {
    EXPECT_STREQ(e.what(), "There is no such palette entry.");
  }
}

// ---------------------------------------------------------------------------
// Every kind of image, interlaced or not, written back and read again

struct Kind {
  int colorType, depth;
};
constexpr Kind kKinds[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                           {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

// Forward filtering of one row, the way an encoder may choose: `row` holds
// the raw bytes and receives the filtered ones; `prior` is the previous raw row.
Bytes FilterRow(int type, const Bytes& row, const Bytes& prior, size_t bpp) {
  Bytes out(row.size());
  for (size_t i = 0; i < row.size(); ++i) {
    int a = i >= bpp ? row[i - bpp] : 0, b = prior[i], c = i >= bpp ? prior[i - bpp] : 0;
    int predictor = 0;
    if (type == 1) predictor = a;
    if (type == 2) predictor = b;
    if (type == 3) predictor = (a + b) / 2;
    if (type == 4) {
      int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
      predictor = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
    }
    out[i] = static_cast<uint8_t>(row[i] - predictor);
  }
  return out;
}

// An image of random samples of one colour type and depth, plain or
// interlaced: the same seed gives the same pixels either way. Rows use every
// filter type in turn.
Bytes KindImage(Kind k, int interlace, uint32_t w, uint32_t h) {
  const int channels = k.colorType == 2 ? 3 : k.colorType == 4 ? 2 : k.colorType == 6 ? 4 : 1;
  const size_t bits = static_cast<size_t>(channels) * k.depth;
  const size_t bpp = bits < 8 ? 1 : bits / 8;
  std::mt19937 rng(k.colorType * 100 + k.depth);
  // Pixel (x, y) as its packed bits, most significant first.
  std::vector<std::vector<uint8_t>> pixelBits(static_cast<size_t>(w) * h);
  for (auto& px : pixelBits) {
    for (size_t i = 0; i < bits; ++i) px.push_back(static_cast<uint8_t>(rng() & 1));
  }
  Bytes rows;
  int filter = 0;
  auto addRows = [&](uint32_t x0, uint32_t y0, uint32_t dx, uint32_t dy) {
    const uint32_t pw = w > x0 ? (w - x0 + dx - 1) / dx : 0,
                   ph = h > y0 ? (h - y0 + dy - 1) / dy : 0;
    if (pw == 0 || ph == 0) return;
    const size_t rowBytes = (pw * bits + 7) / 8;
    Bytes prior(rowBytes, 0);
    for (uint32_t r = 0; r < ph; ++r) {
      Bytes raw(rowBytes, 0);
      for (uint32_t i = 0; i < pw; ++i) {
        const auto& px = pixelBits[static_cast<size_t>(y0 + r * dy) * w + x0 + i * dx];
        for (size_t b = 0; b < bits; ++b) {
          size_t bit = i * bits + b;
          raw[bit / 8] |= static_cast<uint8_t>(px[b] << (7 - bit % 8));
        }
      }
      rows.push_back(static_cast<uint8_t>(filter));
      Bytes filtered = FilterRow(filter, raw, prior, bpp);
      rows.insert(rows.end(), filtered.begin(), filtered.end());
      filter = (filter + 1) % 5;
      prior = raw;
    }
  };
  if (interlace) {
    for (const auto& p : png::kAdam7) addRows(p.XStart, p.YStart, p.XStep, p.YStep);
  } else {
    addRows(0, 0, 1, 1);
  }
  PngBuilder b;
  b.Ihdr(w, h, k.depth, k.colorType, interlace);
  if (k.colorType == 3) {
    Bytes palette(3u << k.depth);
    for (auto& v : palette) v = static_cast<uint8_t>(rng());
    b.Chunk("PLTE", palette);
  }
  return b.Rows(rows).Chunk("tIME", {0x07, 0xE8, 1, 2, 3, 4, 5}).Iend().bytes();
}

void ExpectSameImage(const TPNGObject& a, const TPNGObject& b) {
  ASSERT_FALSE(a.Empty());
  ASSERT_FALSE(b.Empty());
  const TChunkIHDR& ha = *a.Header();
  const TChunkIHDR& hb = *b.Header();
  EXPECT_EQ(ha.Width, hb.Width);
  EXPECT_EQ(ha.Height, hb.Height);
  EXPECT_EQ(ha.ColorType, hb.ColorType);
  EXPECT_EQ(ha.WrittenBitDepth(), hb.BitDepth);
  if (ha.BitDepth == hb.BitDepth) {
    EXPECT_TRUE(ha.Image == hb.Image);
  } else {  // 2-bit rows were written as 4-bit
    Bytes wide(hb.Image.RowBytes());
    for (uint32_t y = 0; y < ha.Height; ++y) {
      png::TwoBitToFourBit(ha.ScanLine(y), wide.data(), ha.Width, ha.ColorType == 0);
      EXPECT_EQ(wide, Bytes(hb.ScanLine(y), hb.ScanLine(y) + wide.size())) << y;
    }
  }
  const TChunkPLTE* pa = a.Chunks().Find<TChunkPLTE>();
  const TChunkPLTE* pb = b.Chunks().Find<TChunkPLTE>();
  ASSERT_EQ(pa == nullptr, pb == nullptr);
  if (pa) {
    EXPECT_EQ(pa->Data(), pb->Data());
  }
  EXPECT_EQ(a.InterlaceMethod(), b.InterlaceMethod());
}

// With TESSARO_PNG_SEED_DIR set, the images of the round-trip tests are also
// written there: the PNG fuzzer's seeds come from here.
void MaybeWriteSeed(const std::string& name, const Bytes& png) {
  if (const char* dir = std::getenv("TESSARO_PNG_SEED_DIR")) {
    testing::WriteFileBytes(std::filesystem::path(dir) / name, png);
  }
}

TEST(PngRoundTrip, EveryColourTypeAndDepthInterlacedOrNot) {
  for (const Kind& k : kKinds) {
    for (int interlace : {0, 1}) {
      SCOPED_TRACE("colour type " + std::to_string(k.colorType) + ", depth " +
                   std::to_string(k.depth) + ", interlace " + std::to_string(interlace));
      Bytes png = KindImage(k, interlace, 11, 7);
      MaybeWriteSeed("kind" + std::to_string(k.colorType) + "_" + std::to_string(k.depth) + "_" +
                         std::to_string(interlace) + ".png",
                     png);
      auto first = Decode(png);
      Bytes written = Encode(*first);
      EXPECT_EQ(SplitChunks(written)[0].Data[12], interlace);
      auto second = Decode(written);
      ExpectSameImage(*first, *second);
      TRaster r1 = first->Draw(), r2 = second->Draw();
      EXPECT_EQ(r1.Pixels, r2.Pixels);
      // Written a second time, the bytes settle.
      EXPECT_EQ(Encode(*second), written);
    }
  }
}

TEST(PngRoundTrip, InterlacedAndPlainReadTheSamePixels) {
  for (const Kind& k : kKinds) {
    for (uint32_t size : {1u, 3u, 9u, 17u}) {
      SCOPED_TRACE(std::to_string(k.colorType) + "/" + std::to_string(k.depth) + " size " +
                   std::to_string(size));
      auto plain = Decode(KindImage(k, 0, size, size + 2));
      auto interlaced = Decode(KindImage(k, 1, size, size + 2));
      EXPECT_TRUE(plain->Header()->Image == interlaced->Header()->Image);
      EXPECT_EQ(plain->Draw().Pixels, interlaced->Draw().Pixels);
    }
  }
}

// ---------------------------------------------------------------------------
// Copies

TEST(PngCopy, PictureCopyWritesTheSameBlock) {
  TPicture picture, other;
  picture.SetGraphic(Decode(KindImage({6, 16}, 1, 7, 5)));
  other.CopyFrom(&picture);
  picture.SetGraphic(nullptr);  // the copy owns all it needs
  TMemoryStream a, b;
  TPicture again;
  again.SetGraphic(Decode(KindImage({6, 16}, 1, 7, 5)));
  again.WritePayload(a);
  other.WritePayload(b);
  EXPECT_EQ(a.Bytes(), b.Bytes());
}

TEST(PngCopy, CopyOfAnImageWithEveryChunkKind) {
  Bytes png = KindImage({3, 4}, 1, 9, 9);
  // Splice extra chunks in front of IEND.
  png.resize(png.size() - 12);
  Bytes tail = PngBuilder()
                   .Chunk("gAMA", {0, 1, 0x86, 0xA0})
                   .Chunk("tRNS", {0, 128, 255})
                   .Chunk("tEXt", {'a', 0, 'b'})
                   .Chunk("zTXt", {'k', 0, 0, 0x78, 0x9C, 0x4B, 0x04, 0x00, 0x00, 0x62, 0x00, 0x62})
                   .Chunk("sRGB", {0})
                   .Iend()
                   .bytes();
  png.insert(png.end(), tail.begin() + 8, tail.end());
  MaybeWriteSeed("chunks.png", png);
  auto original = Decode(png);
  Bytes expected = Encode(*original);
  TPNGObject copy;
  copy.CopyFrom(*original);
  original.reset();
  EXPECT_EQ(Encode(copy), expected);
  EXPECT_EQ(ChunkNames(expected),
            (std::vector<std::string>{"IHDR", "PLTE", "IDAT", "tIME", "gAMA", "tRNS", "tEXt",
                                      "zTXt", "sRGB", "IEND"}));
}

// ---------------------------------------------------------------------------
// Images that promise more than their data holds

#if defined(__SANITIZE_ADDRESS__)
#define TESSARO_ADDRESS_LIMITS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARO_ADDRESS_LIMITS 0
#endif
#endif
#ifndef TESSARO_ADDRESS_LIMITS
#define TESSARO_ADDRESS_LIMITS 1
#endif

#if TESSARO_ADDRESS_LIMITS
// Lets the address space of this process grow by at most `extra` bytes.
void LimitAddressSpaceGrowth(size_t extra) {
  long pages = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  const size_t now = static_cast<size_t>(pages) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
  rlimit limit{now + extra, now + extra};
  setrlimit(RLIMIT_AS, &limit);
}
#endif

// Decodes in a child process allowed `extraMiB` more address space; the child
// exits 0 when decoding fails with exception class E. (Under AddressSanitizer,
// which reserves terabytes of address space, only the failure is checked.)
template <class E>
void ExpectRefusedWithin(const Bytes& png, [[maybe_unused]] size_t extraMiB) {
#if TESSARO_ADDRESS_LIMITS
  EXPECT_EXIT(
      {
        LimitAddressSpaceGrowth(extraMiB << 20);
        try {
          Decode(png);
        } catch (const E&) {
          std::_Exit(0);
        } catch (const std::bad_alloc&) {
          std::_Exit(3);
        } catch (...) {
          std::_Exit(2);
        }
        std::_Exit(1);
      },
      ::testing::ExitedWithCode(0), "");
#else
  ExpectRefused<E>(png);
#endif
}

TEST(PngLimits, HugeHeaderWithFewBytesTakesNoMemory) {
  // 65535 × 65535 truecolour with alpha at 16 bits would hold 17 GB.
  Bytes few = Compress(Bytes(2000, 0));
  for (int interlace : {0, 1}) {
    SCOPED_TRACE(interlace);
    Bytes png = PngBuilder().Ihdr(65535, 65535, 16, 6, interlace).Idat(few).Iend().bytes();
    ExpectRefusedWithin<EPNGMissingMultipleIDAT>(png, 64);
  }
}

TEST(PngLimits, HugeHeaderTakesMemoryOnlyForTheRowsItReallyDecodes) {
  // About 26 MB of zero rows, deflated to about 26 KB, for an image of
  // 65535 × 65535 truecolour with alpha (17 GB held).
  const size_t rowBytes = 65535u * 4 + 1;
  const size_t rows = 100;
  Bytes raw(rowBytes * rows, 0);
  Bytes packed = Compress(raw, 9);
  raw.clear();
  raw.shrink_to_fit();
  for (int interlace : {0, 1}) {
    SCOPED_TRACE(interlace);
    Bytes png = PngBuilder().Ihdr(65535, 65535, 8, 6, interlace).Idat(packed).Iend().bytes();
    ExpectRefusedWithin<EPNGMissingMultipleIDAT>(png, 256);
  }
}

// ---------------------------------------------------------------------------
// Writing gives back what was read, and never changes what is drawn

// The samples of a written datastream's rows (each written with filter Sub),
// read here without the codec: inflated, Sub undone, filter bytes dropped.
Bytes WrittenSamples(const Bytes& png, size_t rowBytes, size_t bpp) {
  Bytes data = WrittenImageData(png);
  Bytes samples;
  for (size_t at = 0; at + rowBytes + 1 <= data.size(); at += rowBytes + 1) {
    EXPECT_EQ(data[at], 1);
    Bytes row(data.begin() + at + 1, data.begin() + at + 1 + rowBytes);
    for (size_t i = bpp; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
    samples.insert(samples.end(), row.begin(), row.end());
  }
  EXPECT_EQ(data.size() % (rowBytes + 1), 0u);
  return samples;
}

Bytes AlphaRow(const TRaster& r, int32_t y = 0) {
  Bytes alphas;
  for (int32_t x = 0; x < r.Width; ++x) alphas.push_back(r.Pixel(x, y)[3]);
  return alphas;
}

const Bytes kGammaOne = {0, 1, 0x86, 0xA0};

TEST(PngKeepsWhatWasRead, WritingLeavesTheHeldImageAsItWas) {
  // 2-bit greyscale, samples 0, 1, 2, 3, whose grey 1 is transparent.
  auto img = Decode(
      PngBuilder().Ihdr(4, 1, 2, 0).Chunk("tRNS", {0, 1}).Rows({0, 0b00011011}).Iend().bytes());
  const TRaster before = img->Draw();
  EXPECT_EQ(AlphaRow(before), (Bytes{255, 0, 255, 255}));
  const Bytes first = Encode(*img);
  EXPECT_EQ(img->Draw().Pixels, before.Pixels);
  EXPECT_EQ(Encode(*img), first);
}

TEST(PngKeepsWhatWasRead, TwoBitGreyKeyIsWrittenOnTheFourBitScale) {
  struct Case {
    Bytes key, writtenKey, alphas;
  } cases[] = {
      {{0, 1}, {0, 5}, {255, 0, 255, 255}},
      {{0, 3}, {0, 15}, {255, 255, 255, 0}},
      // A grey no 2-bit sample has stays one that no 4-bit sample has.
      {{0, 4}, {0, 20}, {255, 255, 255, 255}},
      {{0xFF, 0xFF}, {0xFF, 0xFF}, {255, 255, 255, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(int(c.key[1]));
    Bytes written = Encode(*Decode(
        PngBuilder().Ihdr(4, 1, 2, 0).Chunk("tRNS", c.key).Rows({0, 0b00011011}).Iend().bytes()));
    EXPECT_EQ(FindChunk(SplitChunks(written), "tRNS")->Data, c.writtenKey);
    EXPECT_EQ(AlphaRow(Decode(written)->Draw()), c.alphas);
  }
}

TEST(PngKeepsWhatWasRead, SingleColourTransparencyComparesTheSamplesAsStored) {
  const Bytes twins = {10, 20, 30, 10, 20, 30};  // two palette entries of one colour
  struct Case {
    std::string label;
    Bytes png;
    Bytes alphas;
  } cases[] = {
      {"truecolour 8-bit, gamma 1.0: 251 is not 250",
       PngBuilder()
           .Ihdr(3, 1, 8, 2)
           .Chunk("gAMA", kGammaOne)
           .Chunk("tRNS", {0, 250, 0, 250, 0, 250})
           .Rows({0, 250, 250, 250, 251, 251, 251, 250, 250, 251})
           .Iend()
           .bytes(),
       {0, 255, 255}},
      {"greyscale 8-bit, gamma 1.0",
       PngBuilder()
           .Ihdr(2, 1, 8, 0)
           .Chunk("gAMA", kGammaOne)
           .Chunk("tRNS", {0, 250})
           .Rows({0, 250, 251})
           .Iend()
           .bytes(),
       {0, 255}},
      {"greyscale 16-bit: the low byte counts",
       PngBuilder()
           .Ihdr(3, 1, 16, 0)
           .Chunk("tRNS", {0x12, 0x34})
           .Rows({0, 0x12, 0x34, 0x12, 0xFF, 0x12, 0x00})
           .Iend()
           .bytes(),
       {0, 255, 255}},
      {"truecolour 16-bit: the low bytes count",
       PngBuilder()
           .Ihdr(2, 1, 16, 2)
           .Chunk("tRNS", {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC})
           .Rows({0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0xFF, 0x56, 0x00, 0x9A, 0x00})
           .Iend()
           .bytes(),
       {0, 255}},
      {"indexed: the keyed index, not every index of its colour",
       PngBuilder()
           .Ihdr(2, 1, 8, 3)
           .Chunk("PLTE", twins)
           .Chunk("tRNS", {0})
           .Rows({0, 0, 1})
           .Iend()
           .bytes(),
       {0, 255}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto img = Decode(c.png);
    ASSERT_EQ(img->TransparencyMode(), TPNGTransparencyMode::ptmBit);
    EXPECT_EQ(AlphaRow(img->Draw()), c.alphas);
    // The same after the image has been written and read again.
    EXPECT_EQ(AlphaRow(Decode(Encode(*img))->Draw()), c.alphas);
  }
}

TEST(PngKeepsWhatWasRead, GammaChangesWhatIsDrawnButNotWhatIsWritten) {
  // Every level of a sample, as truecolour, greyscale and palette, with gAMA 1.0.
  Bytes rgb = {0}, grey = {0}, indices = {0}, palette;
  for (int v = 0; v < 256; ++v) {
    const uint8_t px[3] = {static_cast<uint8_t>(v), static_cast<uint8_t>(255 - v),
                           static_cast<uint8_t>(v ^ 0x55)};
    rgb.insert(rgb.end(), px, px + 3);
    palette.insert(palette.end(), px, px + 3);
    grey.push_back(static_cast<uint8_t>(v));
    indices.push_back(static_cast<uint8_t>(v));
  }
  const png::TGammaTable forward = png::BuildGammaTable(100000);
  struct Case {
    std::string label;
    Bytes png;
    size_t rowBytes, bpp;
    Bytes samples;
  } cases[] = {
      {"truecolour",
       PngBuilder().Ihdr(256, 1, 8, 2).Chunk("gAMA", kGammaOne).Rows(rgb).Iend().bytes(), 768, 3,
       Bytes(rgb.begin() + 1, rgb.end())},
      {"greyscale",
       PngBuilder().Ihdr(256, 1, 8, 0).Chunk("gAMA", kGammaOne).Rows(grey).Iend().bytes(), 256, 1,
       Bytes(grey.begin() + 1, grey.end())},
      {"indexed",
       PngBuilder()
           .Ihdr(256, 1, 8, 3)
           .Chunk("gAMA", kGammaOne)
           .Chunk("PLTE", palette)
           .Rows(indices)
           .Iend()
           .bytes(),
       256, 1, Bytes(indices.begin() + 1, indices.end())},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    auto img = Decode(c.png);
    const TRaster drawn = img->Draw();
    // Drawn through the table: level 128 of the red sample (or palette red) shows as 186.
    EXPECT_EQ(drawn.Pixel(128, 0)[0], forward[128]);
    const Bytes written = Encode(*img);
    EXPECT_EQ(WrittenSamples(written, c.rowBytes, c.bpp), c.samples);
    const auto chunks = SplitChunks(written);
    if (const ChunkView* plte = FindChunk(chunks, "PLTE")) {
      EXPECT_EQ(plte->Data, palette);
    }
    auto again = Decode(written);
    EXPECT_EQ(again->Draw().Pixels, drawn.Pixels);
    EXPECT_EQ(Encode(*again), written);
  }
}

TEST(PngKeepsWhatWasRead, SixteenBitSamplesSurviveWriting) {
  struct Case {
    std::string label;
    int colorType;
    uint32_t width;
    size_t bpp;
    Bytes samples;
  } cases[] = {
      {"greyscale", 0, 2, 2, {0x12, 0x34, 0xAB, 0xCD}},
      {"truecolour", 2, 2, 6, {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0x12, 0xFF, 0x56, 0, 0x9A, 0}},
      {"greyscale with alpha", 4, 1, 4, {0x01, 0x02, 0x80, 0x7F}},
      {"truecolour with alpha", 6, 1, 8, {1, 2, 3, 4, 5, 6, 0xFF, 0xFE}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Bytes rows = {0};
    rows.insert(rows.end(), c.samples.begin(), c.samples.end());
    auto img = Decode(PngBuilder().Ihdr(c.width, 1, 16, c.colorType).Rows(rows).Iend().bytes());
    const Bytes written = Encode(*img);
    EXPECT_EQ(WrittenSamples(written, c.samples.size(), c.bpp), c.samples);
    EXPECT_EQ(Decode(written)->Draw().Pixels, img->Draw().Pixels);
  }
}

// ---------------------------------------------------------------------------
// Registry, pictures and rasters

TEST(PngRegistry, StartupAddsThePngRowOnce) {
  RegisterStartupGraphicClasses();
  RegisterStartupGraphicClasses();
  const auto& rows = TFileFormatsList::Instance().Rows();
  int count = 0;
  for (const auto& row : rows) {
    if (row.Class.Name != "TPNGObject") continue;
    ++count;
    EXPECT_EQ(row.Extension, "png");
    EXPECT_EQ(row.Description, "Portable Network Graphics");
    EXPECT_EQ(row.Class.Create()->ClassName(), "TPNGObject");
  }
  EXPECT_EQ(count, 1);
  EXPECT_EQ(rows.back().Class.Name, "TPNGObject");
}

TEST(PngRegistry, PictureReadsAndWritesAPngBlock) {
  RegisterStartupGraphicClasses();
  Bytes png = Gray8Image(6, 5);
  Bytes block = {10, 'T', 'P', 'N', 'G', 'O', 'b', 'j', 'e', 'c', 't'};
  block.insert(block.end(), png.begin(), png.end());
  TMemoryStream in(block);
  TPicture picture;
  picture.ReadPayload(in);
  ASSERT_NE(picture.Graphic(), nullptr);
  EXPECT_EQ(picture.Graphic()->ClassName(), "TPNGObject");
  EXPECT_EQ(picture.Width(), 6);
  EXPECT_EQ(picture.Height(), 5);
  TMemoryStream out;
  picture.WritePayload(out);
  Bytes expected(block.begin(), block.begin() + 11);
  Bytes encoded = Encode(static_cast<const TPNGObject&>(*picture.Graphic()));
  expected.insert(expected.end(), encoded.begin(), encoded.end());
  EXPECT_EQ(out.Bytes(), expected);
}

TEST(PngRaster, RasterIsWrittenAsTruecolourWithAlpha) {
  TRaster raster(3, 2);
  for (size_t i = 0; i < raster.Pixels.size(); ++i) raster.Pixels[i] = static_cast<uint8_t>(i * 11);
  auto img = TPNGObject::FromRaster(raster);
  Bytes written = Encode(*img);
  auto header = SplitChunks(written)[0].Data;
  EXPECT_EQ(header[8], 8);
  EXPECT_EQ(header[9], 6);
  TRaster back = Decode(written)->Draw();
  EXPECT_EQ(back.Width, 3);
  EXPECT_EQ(back.Height, 2);
  EXPECT_EQ(back.Pixels, raster.Pixels);
  EXPECT_THROW(TPNGObject::FromRaster(TRaster(65536, 1)), EPNGSizeExceeds);
  EXPECT_THROW(TPNGObject::FromRaster(TRaster()), EPngInvalidIHDR);
}

}  // namespace
}  // namespace tessaro
