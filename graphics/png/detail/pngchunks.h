// The chunks of a PNG image as TPNGObject keeps them: every chunk keeps its
// four-letter name and data; the classes below keep more and write their data
// back from what they keep. Any other name is held by a plain TChunk, which
// writes its data back unchanged. While a datastream is read, each chunk takes
// what it needs from, and leaves what it found in, the one decoder state
// (png::TImageState) rather than in the graphic itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "detail/pngheldimage.h"

namespace tessaro {

namespace png {
struct TImageState;
}

class TChunk {
 public:
  explicit TChunk(std::string name) : name_(std::move(name)) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = default;
  TChunk& operator=(const TChunk&) = delete;

  const std::string& Name() const { return name_; }
  // The data bytes as read.
  const std::vector<uint8_t>& Data() const { return data_; }

  // Reads `length` data bytes and the CRC that follows them from `in`
  // (positioned just after the chunk's name), tests the CRC and takes what
  // the class keeps from the data.
  virtual void Load(TMemoryStream& in, uint32_t length, png::TImageState& state);
  // Appends the whole chunk: length, name, data, CRC.
  virtual void Save(TMemoryStream& out, const png::TImageState& state) const;
  // A new chunk of the same class holding the same content.
  virtual std::unique_ptr<TChunk> Clone() const { return CloneAs<TChunk>(); }

 protected:
  // Takes what the class keeps from data_, once its CRC has been tested.
  virtual void Decode(png::TImageState&) {}
  // The data the chunk writes.
  virtual std::vector<uint8_t> Encode(const png::TImageState&) const { return data_; }
  template <class T>
  std::unique_ptr<TChunk> CloneAs() const {
    return std::unique_ptr<TChunk>(new T(static_cast<const T&>(*this)));
  }

  std::vector<uint8_t> data_;

 private:
  std::string name_;
};

// IHDR: the header fields and the decoded image.
class TChunkIHDR : public TChunk {
 public:
  TChunkIHDR() : TChunk("IHDR") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunkIHDR>(); }

  uint32_t Width = 0;
  uint32_t Height = 0;
  uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
  // The rows: unfiltered samples at BitDepth, as the datastream stores them.
  png::TPNGRowStore Image;

  // Samples a pixel has (1 to 4) and bits a pixel takes in a held row.
  int Channels() const;
  int BitsPerPixel() const { return Channels() * BitDepth; }
  // The bit depth written: 2-bit images are written as 4-bit.
  uint8_t WrittenBitDepth() const { return BitDepth == 2 ? 4 : BitDepth; }
  // Sets up a blank image of the header's size (no memory is taken yet).
  void PrepareImage();
  const uint8_t* ScanLine(uint32_t y) const { return Image.Row(y); }

 protected:
  void Decode(png::TImageState& state) override;
  std::vector<uint8_t> Encode(const png::TImageState& state) const override;
};

// PLTE: the number of entries; written back as read.
class TChunkPLTE : public TChunk {
 public:
  TChunkPLTE() : TChunk("PLTE") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunkPLTE>(); }
  uint32_t Count = 0;
  // Entry k's red, green and blue as read.
  const uint8_t* Entry(uint32_t k) const { return data_.data() + 3 * k; }

 protected:
  void Decode(png::TImageState& state) override;
};

// IDAT: decoding reads the whole run of IDAT chunks into the header's image;
// writing writes the whole image again as a run of IDAT chunks.
class TChunkIDAT : public TChunk {
 public:
  TChunkIDAT() : TChunk("IDAT") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunkIDAT>(); }
  void Load(TMemoryStream& in, uint32_t length, png::TImageState& state) override;
  void Save(TMemoryStream& out, const png::TImageState& state) const override;
};

// IEND: keeps nothing and is written as an empty chunk.
class TChunkIEND : public TChunk {
 public:
  TChunkIEND() : TChunk("IEND") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunkIEND>(); }

 protected:
  std::vector<uint8_t> Encode(const png::TImageState&) const override { return {}; }
};

// gAMA: its data (gamma × 100000, big-endian), written back as held.
class TChunkgAMA : public TChunk {
 public:
  TChunkgAMA() : TChunk("gAMA") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunkgAMA>(); }
  // The gamma value; 0 unless the data is exactly 4 bytes.
  uint32_t Gamma() const;

 protected:
  void Decode(png::TImageState& state) override;
};

// tRNS: up to 256 transparency values, written back as many as read; the grey
// value of a 2-bit greyscale image is scaled like its samples when written.
class TChunktRNS : public TChunk {
 public:
  TChunktRNS() : TChunk("tRNS") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunktRNS>(); }
  std::vector<uint8_t> Values;
  // The value for palette index i: 255 past the values read.
  uint8_t AlphaOf(size_t index) const { return index < Values.size() ? Values[index] : 255; }

 protected:
  void Decode(png::TImageState& state) override;
  std::vector<uint8_t> Encode(const png::TImageState& state) const override;
};

// tIME: the time fields, all 0 unless the data is exactly 7 bytes.
class TChunktIME : public TChunk {
 public:
  TChunktIME() : TChunk("tIME") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunktIME>(); }
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;

 protected:
  void Decode(png::TImageState& state) override;
  std::vector<uint8_t> Encode(const png::TImageState& state) const override;
};

// tEXt: keyword and text, written as keyword, a zero byte, text. Data of
// fewer than 3 bytes leaves both empty; data without a zero byte is all
// keyword and no text.
class TChunktEXt : public TChunk {
 public:
  TChunktEXt() : TChunk("tEXt") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunktEXt>(); }
  std::string Keyword;
  std::string Text;

 protected:
  explicit TChunktEXt(std::string name) : TChunk(std::move(name)) {}
  void Decode(png::TImageState& state) override;
  std::vector<uint8_t> Encode(const png::TImageState& state) const override;
};

// zTXt: keyword and the inflated text; written with the text deflated again.
// Text that inflates past memory::kMaxTextBytes is cut off there.
class TChunkzTXt : public TChunktEXt {
 public:
  TChunkzTXt() : TChunktEXt("zTXt") {}
  std::unique_ptr<TChunk> Clone() const override { return CloneAs<TChunkzTXt>(); }

 protected:
  void Decode(png::TImageState& state) override;
  std::vector<uint8_t> Encode(const png::TImageState& state) const override;
};

// The chunks of an image in the order read; the first is the header.
class TPNGList {
 public:
  size_t Count() const { return items_.size(); }
  bool Empty() const { return items_.empty(); }
  TChunk& Item(size_t index) const { return *items_.at(index); }
  TChunk* Add(std::unique_ptr<TChunk> chunk) {
    items_.push_back(std::move(chunk));
    return items_.back().get();
  }
  void Clear() { items_.clear(); }
  // The first chunk of class T, or null.
  template <class T>
  T* Find() const {
    for (const auto& c : items_) {
      if (auto* t = dynamic_cast<T*>(c.get())) return t;
    }
    return nullptr;
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<TChunk>> items_;
};

// A new chunk of the class registered for `name` (exact case), or a plain
// TChunk for any other name.
std::unique_ptr<TChunk> CreateChunk(const std::string& name);

// Appends one chunk: big-endian length, name, data and CRC-32.
void WriteChunk(TMemoryStream& out, const char* name, const uint8_t* data, size_t size);

}  // namespace tessaro
