// The image data of a PNG datastream: reading a run of IDAT chunks into the
// header's held image, and writing the held image back as IDAT chunks.
#include <algorithm>
#include <cstring>
#include <vector>

#include "pngbytes.h"
#include "pngchunks.h"
#include "pngerrors.h"
#include "pngfilters.h"
#include "pngimage.h"
#include "pngpixels.h"
#include "pngzlib.h"

namespace tessaro {

namespace {

using png::kAdam7;

// Hands the compressed bytes of a run of IDAT chunks to zlib, at most 65535
// bytes at a time straight from the payload, and inflates rows from them.
class TIdatReader {
 public:
  // `in` is positioned at the data of the first IDAT chunk.
  TIdatReader(TMemoryStream& in, uint32_t length) : in_(in) { StartChunk(length); }

  // Inflates exactly `count` bytes into `out`.
  void Fill(uint8_t* out, size_t count) {
    z_stream& z = inflater_.Z();
    z.next_out = out;
    z.avail_out = static_cast<uInt>(count);
    while (z.avail_out > 0) {
      if (ended_) throw EPNGMissingMultipleIDAT();
      if (z.avail_in == 0) {
        if (fed_ == size_) NextChunk();
        size_t piece = std::min<size_t>(TPNGObject::kMaxIdatSize, size_ - fed_);
        z.next_in = const_cast<Bytef*>(data_ + fed_);
        z.avail_in = static_cast<uInt>(piece);
        fed_ += piece;
        if (piece == 0) continue;
      }
      int rc = inflate(&z, Z_NO_FLUSH);
      if (rc == Z_OK) continue;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        continue;
      }
      if (rc == Z_BUF_ERROR && z.avail_in == 0) continue;
      // A preset dictionary cannot occur in PNG image data: invalid data.
      throw EPNGZLIBError(rc == Z_NEED_DICT ? Z_DATA_ERROR : rc);
    }
  }

  // After the last row: tests the CRC of the chunk in which the data ended.
  // Whatever that chunk holds past the image data is not inflated.
  void Finish() { TestCrc(); }

 private:
  void StartChunk(uint32_t length) {
    if (length > in_.Remaining() || in_.Remaining() - length < 4) throw EPngUnexpectedEnd();
    data_ = in_.Current();
    size_ = length;
    fed_ = 0;
    in_.Skip(length);  // now at the chunk's CRC
  }

  void TestCrc() {
    uint32_t stored = png::LoadBE32(in_.ReadSpan(4).data());
    if (stored != png::ChunkCrc("IDAT", data_, size_)) throw EPngInvalidCRC();
  }

  // The data of the current chunk is used up and zlib wants more: the chunk's
  // CRC is tested and the next chunk must be another IDAT.
  void NextChunk() {
    TestCrc();
    if (in_.Remaining() < 8) throw EPNGMissingMultipleIDAT();
    auto head = in_.ReadSpan(8);
    if (std::memcmp(head.data() + 4, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT();
    StartChunk(png::LoadBE32(head.data()));
  }

  TMemoryStream& in_;
  png::TInflater inflater_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t fed_ = 0;
  bool ended_ = false;
};

// Reads every row of the image into the header's held rows. Only the current
// and the previous row are held besides the image; an interlaced image keeps
// its unfiltered passes until the last one has arrived, then builds its rows.
void DecodeRows(TIdatReader& reader, TChunkIHDR& h, const uint8_t* gamma) {
  const png::TRowLayout layout{h.ColorType, h.BitDepth, h.Width};
  const int rawBits = png::RawBitsPerPixel(h.ColorType, h.BitDepth);
  const size_t bpp = png::FilterBytesPerPixel(png::ChannelCount(h.ColorType), h.BitDepth);
  const bool alpha = png::HasAlphaPlane(h.ColorType);
  const size_t rowBytes = png::RawRowBytes(h.Width, rawBits);
  std::vector<uint8_t> cur(rowBytes + 1), prev(rowBytes + 1);

  if (h.InterlaceMethod == 0) {
    for (uint32_t y = 0; y < h.Height; ++y) {
      reader.Fill(cur.data(), rowBytes + 1);
      png::UnfilterRow(cur[0], cur.data() + 1, prev.data() + 1, rowBytes, bpp);
      png::RawToHeld(layout, cur.data() + 1, h.ScanLineForWrite(y),
                     alpha ? h.AlphaScanLineForWrite(y) : nullptr, gamma);
      cur.swap(prev);
    }
    return;
  }

  std::vector<uint8_t> passes;  // grows only as the data really arrives
  size_t passStart[7] = {}, passRowBytes[7] = {};
  for (int p = 0; p < 7; ++p) {
    const uint32_t pw = kAdam7[p].Width(h.Width), ph = kAdam7[p].Height(h.Height);
    passStart[p] = passes.size();
    if (pw == 0 || ph == 0) continue;
    const size_t n = png::RawRowBytes(pw, rawBits);
    passRowBytes[p] = n;
    std::fill(prev.begin(), prev.end(), 0);
    for (uint32_t r = 0; r < ph; ++r) {
      reader.Fill(cur.data(), n + 1);
      png::UnfilterRow(cur[0], cur.data() + 1, prev.data() + 1, n, bpp);
      passes.insert(passes.end(), cur.begin() + 1, cur.begin() + 1 + n);
      cur.swap(prev);
    }
  }
  std::vector<uint8_t> full(rowBytes);
  for (uint32_t y = 0; y < h.Height; ++y) {
    std::fill(full.begin(), full.end(), 0);
    for (int p = 0; p < 7; ++p) {
      const auto& pass = kAdam7[p];
      if (y < pass.YStart || (y - pass.YStart) % pass.YStep != 0) continue;
      const uint32_t pw = pass.Width(h.Width);
      if (pw == 0) continue;
      const size_t r = (y - pass.YStart) / pass.YStep;
      png::ScatterPassRow(passes.data() + passStart[p] + r * passRowBytes[p], pw, full.data(),
                          pass.XStart, pass.XStep, rawBits);
    }
    png::RawToHeld(layout, full.data(), h.ScanLineForWrite(y),
                   alpha ? h.AlphaScanLineForWrite(y) : nullptr, gamma);
  }
}

// Gathers deflated bytes and writes them as IDAT chunks of kMaxIdatSize bytes,
// the last one shorter.
class TIdatWriter {
 public:
  TIdatWriter(TMemoryStream& out, int level)
      : out_(out), deflater_(level), buffer_(TPNGObject::kMaxIdatSize) {
    z_stream& z = deflater_.Z();
    z.next_out = buffer_.data();
    z.avail_out = static_cast<uInt>(buffer_.size());
  }

  void Write(const uint8_t* data, size_t size) { Run(data, size, Z_NO_FLUSH); }
  void Finish() {
    Run(nullptr, 0, Z_FINISH);
    size_t used = buffer_.size() - deflater_.Z().avail_out;
    if (used > 0) WriteChunk(out_, "IDAT", buffer_.data(), used);
  }

 private:
  void Run(const uint8_t* data, size_t size, int flush) {
    z_stream& z = deflater_.Z();
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
      int rc = deflate(&z, flush);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw EPNGZLIBError(rc);
      if (z.avail_out == 0) {
        WriteChunk(out_, "IDAT", buffer_.data(), buffer_.size());
        z.next_out = buffer_.data();
        z.avail_out = static_cast<uInt>(buffer_.size());
        continue;
      }
      if (flush == Z_FINISH ? rc == Z_STREAM_END : z.avail_in == 0) return;
    }
  }

  TMemoryStream& out_;
  png::TDeflater deflater_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

void TChunkIDAT::LoadFromStream(TMemoryStream& in, uint32_t length) {
  TPNGObject& owner = Owner();
  TChunkIHDR& h = *owner.Header();
  if (h.ColorType == 0 || h.ColorType == 4) h.BuildGreyRamp();
  const auto& forward = owner.GammaForward();
  TIdatReader reader(in, length);
  DecodeRows(reader, h, png::IsIdentity(forward) ? nullptr : forward.data());
  reader.Finish();
  owner.imageDecoded_ = true;
}

void TChunkIDAT::SaveToStream(TMemoryStream& out) const {
  const TChunkIHDR& h = *Owner().Header();
  const int depth = h.BitDepth == 2 ? 4 : h.BitDepth;
  const png::TRowLayout layout{h.ColorType, depth, h.Width};
  const int rawBits = png::RawBitsPerPixel(h.ColorType, depth);
  const size_t bpp = png::FilterBytesPerPixel(png::ChannelCount(h.ColorType), depth);
  const bool alpha = png::HasAlphaPlane(h.ColorType);
  const auto& inverse = Owner().GammaInverse();
  const uint8_t* inv = png::IsIdentity(inverse) ? nullptr : inverse.data();

  const size_t rowBytes = png::RawRowBytes(h.Width, rawBits);
  std::vector<uint8_t> raw(rowBytes), pass(rowBytes), filtered(rowBytes + 1);
  filtered[0] = 1;  // every row is written with filter Sub
  TIdatWriter writer(out, TPNGObject::kCompressionLevel);

  if (Owner().InterlaceMethod() == 0) {
    for (uint32_t y = 0; y < h.Height; ++y) {
      png::HeldToRaw(layout, h.ScanLine(y), alpha ? h.AlphaScanLine(y) : nullptr, raw.data(), inv);
      png::SubFilterRow(raw.data(), filtered.data() + 1, rowBytes, bpp);
      writer.Write(filtered.data(), rowBytes + 1);
    }
  } else {
    for (const auto& p : kAdam7) {
      const uint32_t pw = p.Width(h.Width), ph = p.Height(h.Height);
      if (pw == 0 || ph == 0) continue;
      const size_t n = png::RawRowBytes(pw, rawBits);
      for (uint32_t r = 0; r < ph; ++r) {
        const uint32_t y = p.YStart + r * p.YStep;
        png::HeldToRaw(layout, h.ScanLine(y), alpha ? h.AlphaScanLine(y) : nullptr, raw.data(),
                       inv);
        png::GatherPassRow(raw.data(), pass.data(), pw, p.XStart, p.XStep, rawBits);
        png::SubFilterRow(pass.data(), filtered.data() + 1, n, bpp);
        writer.Write(filtered.data(), n + 1);
      }
    }
  }
  writer.Finish();
}

}  // namespace tessaro
