// The chunks of a PNG image as TPNGObject keeps them: every chunk keeps its
// four-letter name and data; the classes below keep more and write their data
// back from what they keep. Any other name is held by a plain TChunk, which
// writes its data back unchanged.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MemoryStream.h"
#include "pngheldimage.h"

namespace tessaro {

class TPNGObject;

class TChunk {
 public:
  TChunk(TPNGObject& owner, std::string name) : owner_(&owner), name_(std::move(name)) {}
  virtual ~TChunk() = default;
  TChunk(const TChunk&) = default;
  TChunk& operator=(const TChunk&) = delete;

  const std::string& Name() const { return name_; }
  // The data bytes as read.
  const std::vector<uint8_t>& Data() const { return data_; }
  TPNGObject& Owner() const { return *owner_; }

  // Reads `length` data bytes and the CRC that follows them from `in`
  // (positioned just after the chunk's name), tests the CRC and takes what
  // the class keeps from the data.
  virtual void LoadFromStream(TMemoryStream& in, uint32_t length);
  // Appends the whole chunk: length, name, data, CRC.
  virtual void SaveToStream(TMemoryStream& out) const;
  // A new chunk of the same class holding the same content, owned by `owner`.
  virtual std::unique_ptr<TChunk> Clone(TPNGObject& owner) const;

 protected:
  // Takes what the class keeps from data_, once its CRC has been tested.
  virtual void DecodeData() {}
  // The data the chunk writes.
  virtual std::vector<uint8_t> EncodeData() const { return data_; }
  template <class T>
  std::unique_ptr<TChunk> CloneAs(TPNGObject& owner) const {
    auto copy = std::make_unique<T>(static_cast<const T&>(*this));
    copy->owner_ = &owner;
    return copy;
  }

  std::vector<uint8_t> data_;

 private:
  TPNGObject* owner_;
  std::string name_;
};

// IHDR: the header fields and the decoded image.
class TChunkIHDR : public TChunk {
 public:
  explicit TChunkIHDR(TPNGObject& owner) : TChunk(owner, "IHDR") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunkIHDR>(owner);
  }

  uint32_t Width = 0;
  uint32_t Height = 0;
  // A 2-bit image is written as 4-bit, and its header says 4 once written.
  mutable uint8_t BitDepth = 0;
  uint8_t ColorType = 0;
  uint8_t CompressionMethod = 0;
  uint8_t FilterMethod = 0;
  uint8_t InterlaceMethod = 0;
  png::TPNGHeldImage Image;

  // Bits a pixel takes in the held rows.
  int HeldBits() const { return png::HeldBitsPerPixel(ColorType, BitDepth); }
  // Sets up a blank image of the header's size (no memory is taken yet).
  void PrepareImage();
  // Held row y (0 is the top row) and its alpha values (colour types 4 and 6).
  const uint8_t* ScanLine(uint32_t y) const { return Image.Rows.Row(y); }
  uint8_t* ScanLineForWrite(uint32_t y) { return Image.Rows.RowForWrite(y); }
  const uint8_t* AlphaScanLine(uint32_t y) const { return Image.Alpha.Row(y); }
  uint8_t* AlphaScanLineForWrite(uint32_t y) { return Image.Alpha.RowForWrite(y); }
  // Fills the colour table with the grey ramp of a greyscale image, through
  // the owner's forward gamma table.
  void BuildGreyRamp();

 protected:
  void DecodeData() override;
  std::vector<uint8_t> EncodeData() const override;
};

// PLTE: the number of entries; the entries live in the header's colour table.
class TChunkPLTE : public TChunk {
 public:
  explicit TChunkPLTE(TPNGObject& owner) : TChunk(owner, "PLTE") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunkPLTE>(owner);
  }
  uint32_t Count = 0;

 protected:
  void DecodeData() override;
  std::vector<uint8_t> EncodeData() const override;
};

// IDAT: decoding reads the whole run of IDAT chunks into the header's image;
// writing writes the whole image again as a run of IDAT chunks.
class TChunkIDAT : public TChunk {
 public:
  explicit TChunkIDAT(TPNGObject& owner) : TChunk(owner, "IDAT") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunkIDAT>(owner);
  }
  void LoadFromStream(TMemoryStream& in, uint32_t length) override;
  void SaveToStream(TMemoryStream& out) const override;
};

// IEND: keeps nothing and is written as an empty chunk.
class TChunkIEND : public TChunk {
 public:
  explicit TChunkIEND(TPNGObject& owner) : TChunk(owner, "IEND") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunkIEND>(owner);
  }

 protected:
  std::vector<uint8_t> EncodeData() const override { return {}; }
};

// gAMA: its data (gamma × 100000, big-endian), written back as held.
class TChunkgAMA : public TChunk {
 public:
  explicit TChunkgAMA(TPNGObject& owner) : TChunk(owner, "gAMA") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunkgAMA>(owner);
  }
  // The gamma value; 0 unless the data is exactly 4 bytes.
  uint32_t Gamma() const;

 protected:
  void DecodeData() override;
};

// tRNS: up to 256 transparency values, written back as many as read.
class TChunktRNS : public TChunk {
 public:
  explicit TChunktRNS(TPNGObject& owner) : TChunk(owner, "tRNS") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunktRNS>(owner);
  }
  std::vector<uint8_t> Values;
  // The value for palette index i: 255 past the values read.
  uint8_t AlphaOf(size_t index) const { return index < Values.size() ? Values[index] : 255; }

 protected:
  void DecodeData() override;
  std::vector<uint8_t> EncodeData() const override { return Values; }
};

// tIME: the time fields, all 0 unless the data is exactly 7 bytes.
class TChunktIME : public TChunk {
 public:
  explicit TChunktIME(TPNGObject& owner) : TChunk(owner, "tIME") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunktIME>(owner);
  }
  uint16_t Year = 0;
  uint8_t Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;

 protected:
  void DecodeData() override;
  std::vector<uint8_t> EncodeData() const override;
};

// tEXt: keyword and text, written as keyword, a zero byte, text. Data of
// fewer than 3 bytes leaves both empty; data without a zero byte is all
// keyword and no text.
class TChunktEXt : public TChunk {
 public:
  explicit TChunktEXt(TPNGObject& owner) : TChunktEXt(owner, "tEXt") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunktEXt>(owner);
  }
  std::string Keyword;
  std::string Text;

 protected:
  TChunktEXt(TPNGObject& owner, std::string name) : TChunk(owner, std::move(name)) {}
  void DecodeData() override;
  std::vector<uint8_t> EncodeData() const override;
};

// zTXt: keyword and the inflated text; written with the text deflated again.
// Text that inflates past kTextLimit bytes is cut off there.
class TChunkzTXt : public TChunktEXt {
 public:
  static constexpr size_t kTextLimit = size_t{1} << 20;
  explicit TChunkzTXt(TPNGObject& owner) : TChunktEXt(owner, "zTXt") {}
  std::unique_ptr<TChunk> Clone(TPNGObject& owner) const override {
    return CloneAs<TChunkzTXt>(owner);
  }

 protected:
  void DecodeData() override;
  std::vector<uint8_t> EncodeData() const override;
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
std::unique_ptr<TChunk> CreateChunk(TPNGObject& owner, const std::string& name);

// Appends one chunk: big-endian length, name, data and CRC-32.
void WriteChunk(TMemoryStream& out, const char* name, const uint8_t* data, size_t size);

}  // namespace tessaro
