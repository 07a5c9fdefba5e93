// The image data of a PNG datastream: reading a run of IDAT chunks into the
// header's held rows, and writing the held rows back as IDAT chunks.
//
// Reading has two ways that give the same image and the same failures:
//  - the whole-buffer way, for a plain (not interlaced) image whose run of
//    IDAT chunks is intact and either one chunk or well compressed: the
//    run's data is inflated by libdeflate in one call straight into the
//    image's own memory and unfiltered there;
//  - the streaming way, for everything else: zlib inflates the data piece by
//    piece, at most 65535 input bytes at a time straight from the payload,
//    into two row buffers, and each row (or Adam7 pass row) is put into place.
// Whenever the whole-buffer way meets anything unusual (a CRC that does not
// match, data that is not exactly one complete stream of the image's size, a
// stream declaring a window below 32 KiB) it gives up and the streaming way
// decides, so which failure is raised, and when, never depends on the way.
#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "MemoryPolicy.h"
#include "detail/pngbytes.h"
#include "detail/pngchunks.h"
#include "detail/pngfilters.h"
#include "detail/pngpixels.h"
#include "detail/pngstate.h"
#include "detail/pngzlib.h"
#include "pngimage.h"

namespace tessaro {

namespace {

using png::kAdam7;

// Deflate turns each input byte into at most 1032 bytes of output (a
// property of the format): a stream cannot justify more memory than that.
constexpr uint64_t kDeflateExpansion = 1032;

// The whole-buffer way joins the data of several IDAT chunks only when it is
// at most this fraction of the image it inflates to (see InflateWhole).
constexpr uint64_t kJoinAtMost = 2;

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

// Undoes the filters of a plain image's rows where they were inflated: row y
// at y × (rowBytes + 1), its filter byte first.
void UnfilterInPlace(uint8_t* rows, const TChunkIHDR& h, size_t rowBytes, size_t bpp) {
  const size_t stride = rowBytes + 1;
  const std::vector<uint8_t> zero(rowBytes, 0);
  const uint8_t* prior = zero.data();
  for (uint32_t y = 0; y < h.Height; ++y) {
    uint8_t* row = rows + y * stride;
    png::UnfilterRow(row[0], row + 1, prior, rowBytes, bpp);
    prior = row + 1;
  }
}

// The data bytes of the run of IDAT chunks starting at `in` (positioned at
// the first one's data), as far as their lengths fit in the payload.
uint64_t RunBytes(const TMemoryStream& in, uint32_t firstLength) {
  const uint8_t* at = in.Current();
  size_t left = in.Remaining();
  uint64_t total = 0;
  uint32_t length = firstLength;
  for (;;) {
    if (length > left || left - length < 4) return total;
    total += length;
    at += length + 4;
    left -= length + 4;
    if (left < 8 || std::memcmp(at + 4, "IDAT", 4) != 0) return total;
    length = png::LoadBE32(at);
    at += 8;
    left -= 8;
  }
}

// Reads every row of the image into the header's held rows with two row
// buffers: the current row and the previous row of the same pass. Adam7 pass
// rows go straight to their pixels' places in the held rows. `store` false:
// the data cannot fill the image (see TChunkIDAT::Load), so the rows are only
// inflated, to find the failure that ends the decoding, and not kept.
// `whole`: the data can fill a plain image, which then takes its memory at once.
void StreamRows(TIdatReader& reader, TChunkIHDR& h, bool store, bool whole) {
  const int bits = h.BitsPerPixel();
  const size_t bpp = png::FilterBytesPerPixel(h.Channels(), h.BitDepth);
  const size_t rowBytes = png::RawRowBytes(h.Width, bits);
  std::vector<uint8_t> cur(rowBytes + 1), prev(rowBytes + 1);

  if (h.InterlaceMethod == 0 && whole) {
    // The data can fill the image: inflate it all at once into the image's
    // own memory and unfilter it there, as the whole-buffer way does.
    const size_t stride = rowBytes + 1;
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(stride * h.Height);
    reader.Fill(buffer.get(), stride * h.Height);
    UnfilterInPlace(buffer.get(), h, rowBytes, bpp);
    h.Image.Adopt(std::move(buffer), stride, 1);
    return;
  }
  if (h.InterlaceMethod == 0) {
    for (uint32_t y = 0; y < h.Height; ++y) {
      reader.Fill(cur.data(), rowBytes + 1);
      png::UnfilterRow(cur[0], cur.data() + 1, prev.data() + 1, rowBytes, bpp);
      std::memcpy(h.Image.RowForWrite(y), cur.data() + 1, rowBytes);
      cur.swap(prev);
    }
    return;
  }
  for (const auto& pass : kAdam7) {
    const uint32_t pw = pass.Width(h.Width), ph = pass.Height(h.Height);
    if (pw == 0 || ph == 0) continue;
    const size_t n = png::RawRowBytes(pw, bits);
    std::fill(prev.begin(), prev.end(), 0);
    for (uint32_t r = 0; r < ph; ++r) {
      reader.Fill(cur.data(), n + 1);
      png::UnfilterRow(cur[0], cur.data() + 1, prev.data() + 1, n, bpp);
      if (store) {
        png::ScatterPassRow(cur.data() + 1, pw, h.Image.RowForWrite(pass.YStart + r * pass.YStep),
                            pass.XStart, pass.XStep, bits);
      }
      cur.swap(prev);
    }
  }
}

// The whole-buffer way (see the top of this file). Returns false, with `in`
// where it was, whenever the streaming way must decide.
bool InflateWhole(TMemoryStream& in, uint32_t firstLength, TChunkIHDR& h) {
  if (h.InterlaceMethod != 0) return false;
  const size_t start = in.Position();
  struct Piece {
    const uint8_t* Data;
    size_t Size;
  };
  std::vector<Piece> run;
  size_t total = 0;
  // The run of IDAT chunks: each with its data and CRC present and matching.
  {
    uint32_t length = firstLength;
    for (;;) {
      if (length > in.Remaining() || in.Remaining() - length < 4) break;
      const uint8_t* data = in.Current();
      in.Skip(length);
      const uint32_t stored = png::LoadBE32(in.ReadSpan(4).data());
      if (stored != png::ChunkCrc("IDAT", data, length)) {
        in.SetPosition(start);
        return false;
      }
      run.push_back({data, length});
      total += length;
      if (in.Remaining() < 8 || std::memcmp(in.Current() + 4, "IDAT", 4) != 0) break;
      length = png::LoadBE32(in.ReadSpan(8).data());
    }
  }
  const size_t end = in.Position();
  in.SetPosition(start);
  if (run.empty()) return false;

  const size_t rowBytes = png::RawRowBytes(h.Width, h.BitsPerPixel());
  const uint64_t wanted = (static_cast<uint64_t>(rowBytes) + 1) * h.Height;
  if (!memory::Justified(wanted, total, kDeflateExpansion)) return false;

  // Data spread over several chunks is joined into one buffer first. That
  // copy is worth its memory only when the data is well compressed (then the
  // copy is small and libdeflate's lead over zlib large); data that hardly
  // compresses inflates about as fast with zlib, without the copy.
  if (run.size() > 1 && total > wanted / kJoinAtMost) return false;
  std::vector<uint8_t> joined;
  const uint8_t* input = run[0].Data;
  if (run.size() > 1) {
    joined.reserve(total);
    for (const Piece& p : run) joined.insert(joined.end(), p.Data, p.Data + p.Size);
    input = joined.data();
  }
  // zlib (the streaming way) honours a window below 32 KiB that the stream
  // declares; libdeflate does not look at it.
  if (total < 2 || (input[0] & 0x0F) != 8 || (input[0] >> 4) != 7) return false;

  auto buffer = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(wanted));
  struct TDecompressor {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    ~TDecompressor() { libdeflate_free_decompressor(d); }
  } decompressor;
  if (!decompressor.d) throw std::bad_alloc();
  // Exactly one complete stream of exactly the image's size, or the streaming
  // way decides.
  if (libdeflate_zlib_decompress(decompressor.d, input, total, buffer.get(),
                                 static_cast<size_t>(wanted), nullptr) != LIBDEFLATE_SUCCESS) {
    return false;
  }
  UnfilterInPlace(buffer.get(), h, rowBytes, png::FilterBytesPerPixel(h.Channels(), h.BitDepth));
  h.Image.Adopt(std::move(buffer), rowBytes + 1, 1);
  in.SetPosition(end);
  return true;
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

void TChunkIDAT::Load(TMemoryStream& in, uint32_t length, png::TImageState& state) {
  TChunkIHDR& h = *state.Header();
  state.ImageGamma = state.Gamma;
  if (length > in.Remaining() || in.Remaining() - length < 4) throw EPngUnexpectedEnd();
  if (!InflateWhole(in, length, h)) {
    // Adam7 passes touch every part of the image from the first pass on, so
    // the held rows are taken only when the data can fill them: deflate
    // cannot expand more than kDeflateExpansion times. (Plain rows are taken
    // one by one as they arrive.)
    const uint64_t held = (static_cast<uint64_t>(h.Image.RowBytes()) + 1) * h.Height;
    const bool fits = memory::Justified(held, RunBytes(in, length), kDeflateExpansion);
    TIdatReader reader(in, length);
    StreamRows(reader, h, h.InterlaceMethod == 0 || fits, fits);
    reader.Finish();
  }
  state.ImageDecoded = true;
}

void TChunkIDAT::Save(TMemoryStream& out, const png::TImageState& state) const {
  const TChunkIHDR& h = *state.Header();
  const uint8_t depth = h.WrittenBitDepth();
  const int bits = h.Channels() * depth;
  const size_t bpp = png::FilterBytesPerPixel(h.Channels(), depth);
  const bool widen = depth != h.BitDepth;  // 2-bit rows are written as 4-bit
  const bool grey = h.ColorType == 0;

  const size_t rowBytes = png::RawRowBytes(h.Width, bits);
  std::vector<uint8_t> wide(widen ? rowBytes : 0), pass(rowBytes), filtered(rowBytes + 1);
  filtered[0] = 1;  // every row is written with filter Sub
  auto rowToWrite = [&](uint32_t y) {
    if (!widen) return h.ScanLine(y);
    png::TwoBitToFourBit(h.ScanLine(y), wide.data(), h.Width, grey);
    return static_cast<const uint8_t*>(wide.data());
  };
  TIdatWriter writer(out, TPNGObject::kCompressionLevel);

  if (state.InterlaceMethod == 0) {
    for (uint32_t y = 0; y < h.Height; ++y) {
      png::SubFilterRow(rowToWrite(y), filtered.data() + 1, rowBytes, bpp);
      writer.Write(filtered.data(), rowBytes + 1);
    }
  } else {
    for (const auto& p : kAdam7) {
      const uint32_t pw = p.Width(h.Width), ph = p.Height(h.Height);
      if (pw == 0 || ph == 0) continue;
      const size_t n = png::RawRowBytes(pw, bits);
      for (uint32_t r = 0; r < ph; ++r) {
        png::GatherPassRow(rowToWrite(p.YStart + r * p.YStep), pass.data(), pw, p.XStart, p.XStep,
                           bits);
        png::SubFilterRow(pass.data(), filtered.data() + 1, n, bpp);
        writer.Write(filtered.data(), n + 1);
      }
    }
  }
  writer.Finish();
}

}  // namespace tessaro
