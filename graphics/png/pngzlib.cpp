/*
 * Reports zlib failures as EPNGZLIBError with a readable description. It wraps inflate and deflate
 * streams so their end call runs on scope exit, and offers a one-shot compressor and a bounded
 * text decompressor.
 */
#include "detail/pngzlib.h"

#include "pngimage.h"

namespace tessaro {

std::string EPNGZLIBError::Describe(int zlibCode) {
  switch (zlibCode) {
    case Z_ERRNO:
      return "file error (-1)";
    case Z_STREAM_ERROR:
      return "stream error (-2)";
    case Z_DATA_ERROR:
      return "data error (-3)";
    case Z_MEM_ERROR:
      return "insufficient memory (-4)";
    case Z_BUF_ERROR:
      return "buffer error (-5)";
    case Z_VERSION_ERROR:
      return "incompatible version (-6)";
    default:
      return "unknown error (" + std::to_string(zlibCode) + ")";
  }
}

EPNGZLIBError::EPNGZLIBError(int zlibCode)
    : EPngError(
          "Could not decompress the image because it contains invalid compressed data.\r\n"
          " Description: " +
          Describe(zlibCode)),
      code_(zlibCode) {}

namespace png {

TInflater::TInflater() {
  int rc = inflateInit(&z_);
  // Throwing from a constructor skips the destructor, so inflateEnd only runs on a stream that was
  // initialised.
  if (rc != Z_OK) throw EPNGZLIBError(rc);
}

TInflater::~TInflater() { inflateEnd(&z_); }

TDeflater::TDeflater(int level) {
  int rc = deflateInit2(&z_, level, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY);
  if (rc != Z_OK) throw EPNGZLIBError(rc);
}

TDeflater::~TDeflater() { deflateEnd(&z_); }

std::vector<uint8_t> DeflateAll(std::span<const uint8_t> data, int level) {
  TDeflater deflater(level);
  z_stream& z = deflater.Z();
  std::vector<uint8_t> out(deflateBound(&z, data.size()));
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // deflateBound leaves room for the whole stream, so one call finishes it.
  int rc = deflate(&z, Z_FINISH);
  if (rc != Z_STREAM_END) throw EPNGZLIBError(rc);
  // total_out is the real compressed length; the unused rest of the bound is dropped.
  out.resize(z.total_out);
  return out;
}

bool InflateText(std::span<const uint8_t> data, size_t limit, std::string& out) {
  out.clear();
  TInflater inflater;
  z_stream& z = inflater.Z();
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  uint8_t piece[16384];
  for (;;) {
    z.next_out = piece;
    z.avail_out = sizeof piece;
    int rc = inflate(&z, Z_NO_FLUSH);
    size_t produced = sizeof piece - z.avail_out;
    // Z_BUF_ERROR counts as success only when this call still produced output; any other code
    // clears out and fails.
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && produced > 0)) {
      out.clear();
      return false;
    }
    size_t room = limit - out.size();
    out.append(reinterpret_cast<const char*>(piece), produced < room ? produced : room);
    // Reaching the limit is a success with the text cut there: limit 20000 takes the first
    // 16384-byte piece and 3616 bytes of the next. Limit 0 returns true and empty after the first
    // call.
    if (rc == Z_STREAM_END || out.size() >= limit) return true;
    if (produced == 0 && z.avail_in == 0) {  // the stream stops short of its end
      out.clear();
      return false;
    }
  }
}

}  // namespace png
}  // namespace tessaro
