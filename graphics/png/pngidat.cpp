// The image data of a PNG datastream: reading a run of IDAT chunks into the
// header's held rows, and writing the held rows back as IDAT chunks.
//
// Reading walks the run of IDAT chunks one after another, testing each
// chunk's CRC when its data is used up, and inflates the data straight from
// the payload (no joined copy) into the image's own memory (a plain image
// whose data can fill it) or into two row buffers (rows taken one by one,
// Adam7 passes). Two inflaters can do it and give the same image and the
// same failures (with one exception, below):
//  - ISA-L, the fast one, for image data that can fill the image and starts
//    with the usual zlib header (32 KiB window, no preset dictionary). It
//    must see one complete stream, checksum included, of exactly the
//    image's size in CRC-valid chunks; on anything else (damaged data, a
//    stream that ends early or runs long, a bad checksum or CRC, a missing
//    chunk) it gives up and zlib reads the run again from its start;
//  - zlib, which decides every unusual case: it inflates at most 65535
//    input bytes at a time, only as far as the rows need, and its errors
//    are the ones reported.
// Images whose data cannot fill them go to zlib at once (they can only fail).
// The exception: a block whose Huffman code leaves part of the code space
// unused (which no encoder writes) is refused by zlib, but read by ISA-L as
// long as the data uses only the codes that exist.
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "MemoryPolicy.h"
#include "detail/pngbytes.h"
#include "detail/pngchunks.h"
#include "detail/pngfilters.h"
#include "detail/pngheldimage.h"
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

// The data of a run of IDAT chunks, handed out piece by piece straight from
// the payload. A chunk's CRC is tested once its data is used up and more is
// asked for, or at the end (Finish).
class TIdatChunks {
 public:
  // `in` is positioned at the data of the first IDAT chunk.
  TIdatChunks(TMemoryStream& in, uint32_t length) : in_(in) { StartChunk(length); }

  // The next at most `most` bytes of data; empty for an empty chunk. Raises
  // EPNGMissingMultipleIDAT when the run has no more chunks.
  std::span<const uint8_t> Next(size_t most) {
    if (fed_ == size_) NextChunk();
    const size_t piece = std::min(most, size_ - fed_);
    const uint8_t* at = data_ + fed_;
    fed_ += piece;
    return {at, piece};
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

  // The data of the current chunk is used up and more is wanted: the chunk's
  // CRC is tested and the next chunk must be another IDAT.
  void NextChunk() {
    TestCrc();
    if (in_.Remaining() < 8) throw EPNGMissingMultipleIDAT();
    auto head = in_.ReadSpan(8);
    if (std::memcmp(head.data() + 4, "IDAT", 4) != 0) throw EPNGMissingMultipleIDAT();
    StartChunk(png::LoadBE32(head.data()));
  }

  TMemoryStream& in_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  size_t fed_ = 0;
};

// zlib's reading: the decisive one (see the top of this file).
class TZlibRows {
 public:
  TZlibRows(TMemoryStream& in, uint32_t length) : chunks_(in, length) {}

  // Inflates exactly `count` bytes into `out`.
  void Fill(uint8_t* out, size_t count) {
    z_stream& z = inflater_.Z();
    z.next_out = out;
    z.avail_out = static_cast<uInt>(count);
    while (z.avail_out > 0) {
      if (ended_) throw EPNGMissingMultipleIDAT();
      if (z.avail_in == 0) {
        auto piece = chunks_.Next(TPNGObject::kMaxIdatSize);
        z.next_in = const_cast<Bytef*>(piece.data());
        z.avail_in = static_cast<uInt>(piece.size());
        if (piece.empty()) continue;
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

  void Finish() { chunks_.Finish(); }

 private:
  TIdatChunks chunks_;
  png::TInflater inflater_;
  bool ended_ = false;
};

// Raised by TIsalRows for anything but a plain, complete, valid stream of
// exactly the image's size: zlib then reads the data again and decides.
struct TLeaveToZlib {};

// ISA-L's reading: the fast one (see the top of this file). It inflates
// straight into what it is given, a row or the whole image alike (ISA-L keeps
// the window of the last 32 KiB itself).
class TIsalRows {
 public:
  TIsalRows(TMemoryStream& in, uint32_t length)
      : chunks_(in, length), state_(std::make_unique_for_overwrite<inflate_state>()) {
    // ISA-L sets up what it reads; its buffers (most of the state's 87 KiB)
    // are not cleared, so their pages are taken only if ISA-L uses them.
    isal_inflate_init(state_.get());
    state_->crc_flag = ISAL_ZLIB;
  }

  // Whether the image data starts with the usual zlib header, which ISA-L
  // reads the way zlib does: deflate, a 32 KiB window, no preset dictionary.
  // (zlib keeps its 32 KiB window for a header declaring a smaller one;
  // such rare headers are simply left to it.)
  static bool Suits(const TMemoryStream& in, uint32_t length) {
    if (length < 2 || in.Remaining() < 2) return false;
    const uint8_t cmf = in.Current()[0], flg = in.Current()[1];
    return cmf == 0x78 && (cmf * 256 + flg) % 31 == 0 && (flg & 0x20) == 0;
  }

  // Inflates exactly `count` bytes into `out`.
  void Fill(uint8_t* out, size_t count) {
    if (Inflate(out, count) != count) throw TLeaveToZlib();  // the stream ends early
  }

  // After the last row: the stream must end here, its checksum matching.
  void Finish() {
    uint8_t more;
    if (Inflate(&more, 1) != 0) throw TLeaveToZlib();  // the stream runs long
    chunks_.Finish();
  }

 private:
  // Inflates up to `count` bytes into `out`; fewer only where the stream ends.
  size_t Inflate(uint8_t* out, size_t count) {
    inflate_state& s = *state_;
    size_t done = 0;
    bool starved = false;  // the last call took all input and gave nothing
    while (done < count && s.block_state != ISAL_BLOCK_FINISH) {
      const uint32_t room = static_cast<uint32_t>(std::min<size_t>(count - done, 1u << 30));
      s.next_out = out + done;
      s.avail_out = room;
      // ISA-L may still hold output or bits of input of its own: new input
      // is handed over only when it gave nothing without it.
      if (s.avail_in == 0 && starved) {
        auto piece = chunks_.Next(1u << 30);
        s.next_in = const_cast<uint8_t*>(piece.data());
        s.avail_in = static_cast<uint32_t>(piece.size());
        if (piece.empty()) continue;
      }
      const uint32_t before = s.avail_in;
      if (isal_inflate(&s) != ISAL_DECOMP_OK) throw TLeaveToZlib();
      done += room - s.avail_out;
      const bool progress = s.avail_in != before || s.avail_out != room;
      starved = !progress && s.avail_in == 0;
      // Input left and room left, yet nothing taken or given: stuck.
      if (!progress && s.avail_in != 0 && s.block_state != ISAL_BLOCK_FINISH) throw TLeaveToZlib();
    }
    return done;
  }

  TIdatChunks chunks_;
  std::unique_ptr<inflate_state> state_;
};

// Undoes the filters of a plain image's rows where they were inflated: row y
// at y × (rowBytes + 1), its filter byte first.
void UnfilterInPlace(uint8_t* rows, const TChunkIHDR& h, size_t rowBytes, size_t bpp) {
  const size_t stride = rowBytes + 1;
  const uint8_t* prior = png::ZeroRow();  // rowBytes <= kMaxRowBytes (width <= 65535)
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
// `whole`: the data can fill a plain image, which then takes its memory at
// once, is inflated in place and unfiltered there.
template <class Reader>
void StreamRows(Reader& reader, TChunkIHDR& h, bool store, bool whole) {
  const int bits = h.BitsPerPixel();
  const size_t bpp = png::FilterBytesPerPixel(h.Channels(), h.BitDepth);
  const size_t rowBytes = png::RawRowBytes(h.Width, bits);

  if (h.InterlaceMethod == 0 && whole) {
    const size_t stride = rowBytes + 1;
    auto buffer = png::TakeRowMemory(stride * h.Height);
    reader.Fill(buffer.get(), stride * h.Height);
    UnfilterInPlace(buffer.get(), h, rowBytes, bpp);
    h.Image.Adopt(std::move(buffer), stride, 1);
    return;
  }
  std::vector<uint8_t> cur(rowBytes + 1), prev(rowBytes + 1);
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
  // The held rows are taken at once (a plain image) or from the first Adam7
  // pass on only when the data can fill them: deflate cannot expand more
  // than kDeflateExpansion times. Otherwise plain rows are taken one by one
  // as they arrive, and Adam7 rows are only inflated to find the failure.
  const uint64_t held = (static_cast<uint64_t>(h.Image.RowBytes()) + 1) * h.Height;
  const bool fits = memory::Justified(held, RunBytes(in, length), kDeflateExpansion);
  const size_t start = in.Position();
  if (fits && TIsalRows::Suits(in, length)) {
    try {
      TIsalRows reader(in, length);
      StreamRows(reader, h, true, true);
      reader.Finish();
      state.ImageDecoded = true;
      return;
    } catch (const TLeaveToZlib&) {
    } catch (const EPngError&) {
      // A chunk missing, cut off or with a bad CRC: zlib finds it again,
      // where it would have found it alone.
    }
    in.SetPosition(start);
  }
  TZlibRows reader(in, length);
  StreamRows(reader, h, h.InterlaceMethod == 0 || fits, fits);
  reader.Finish();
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
