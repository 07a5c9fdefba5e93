// zlib as the PNG codec uses it: the deflate settings every written stream
// shares, owners of inflate and deflate states, and whole-buffer helpers for
// compressed text.
#pragma once

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tessaro::png {

// Deflate settings of every stream the codec writes.
inline constexpr int kWindowBits = 15;
inline constexpr int kMemLevel = 8;

// An inflate state that lives as long as the object. Raises EPNGZLIBError when
// zlib cannot start one.
class TInflater {
 public:
  TInflater();
  ~TInflater();
  TInflater(const TInflater&) = delete;
  TInflater& operator=(const TInflater&) = delete;
  z_stream& Z() { return z_; }

 private:
  z_stream z_{};
};

// A deflate state at `level` with the window and memory level above.
class TDeflater {
 public:
  explicit TDeflater(int level);
  ~TDeflater();
  TDeflater(const TDeflater&) = delete;
  TDeflater& operator=(const TDeflater&) = delete;
  z_stream& Z() { return z_; }

 private:
  z_stream z_{};
};

// One complete zlib stream holding `data`.
std::vector<uint8_t> DeflateAll(std::span<const uint8_t> data, int level);

// Inflates one zlib stream. Output past `limit` bytes is cut off there (the
// rest of the stream is not inflated). Returns false, leaving `out` empty,
// when the data is not a complete, valid zlib stream.
bool InflateText(std::span<const uint8_t> data, size_t limit, std::string& out);

}  // namespace tessaro::png
