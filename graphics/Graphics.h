// Pictures and graphics: the picture container of an image-list item, the
// graphic base that bitmaps, icons, metafiles and PNG images derive from, and
// the process-wide registry in which a payload's class name finds its class.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ComponentStream.h"
#include "MemoryStream.h"
#include "Raster.h"

namespace tessaro {

// A standalone image file: what a picture's payload holds, as it stands on
// disk ("bmp", "ico", "emf", "wmf" or "png", and the file's bytes).
struct TImageFile {
  std::string Extension;
  std::vector<uint8_t> Bytes;
};

// The largest standalone file a payload carries behind a signed 32-bit length
// field (which may count itself too).
inline constexpr size_t kMaxFramedFileSize = 0x7FFFFFFF - 4;

// How a graphic class's payload relates to a standalone image file. Each
// class knows its own payload's framing (a leading length field or none), so
// no caller re-derives it. A member left empty stands for "never".
struct TStandaloneFileFormat {
  // Whether `file` is of this class's format, judged by its signature.
  std::function<bool(std::span<const uint8_t> file)> Recognizes;
  // The payload that carries `file`; none when the payload cannot hold it
  // (too large for its length field).
  std::function<std::optional<std::vector<uint8_t>>(std::span<const uint8_t> file)> PayloadFor;
  // The file that a payload of this class holds (as EncodePayload writes
  // it); none when it holds no image (an empty graphic).
  std::function<std::optional<TImageFile>(std::span<const uint8_t> payload)> FileFor;
};

// One drawable image of some class. Bitmaps, icons and metafiles keep their
// content in a reference-counted shared image, so a copy never copies pixels;
// a PNG image duplicates its content.
class TGraphic {
 public:
  virtual ~TGraphic() = default;

  // The class name stored in a picture's Data block ("TBitmap", "TIcon", ...).
  virtual std::string ClassName() const = 0;
  // A new, empty graphic of the same class.
  virtual std::unique_ptr<TGraphic> NewEmpty() const = 0;
  // Makes this graphic a copy of `source`, which is of the same class.
  virtual void CopyFrom(const TGraphic& source) = 0;
  // Reads the class's payload from the stream's position to the end of the
  // block and takes it as this graphic's content; raises on a bad payload.
  virtual void DecodePayload(TMemoryStream& in) = 0;
  // Appends the class's payload at the stream's position.
  virtual void EncodePayload(TMemoryStream& out) const = 0;
  // The exact number of bytes EncodePayload writes, when the graphic knows it
  // without encoding (a copy of bytes it holds); none when only encoding tells.
  // A writer then has the payload encoded straight into its place.
  virtual std::optional<size_t> EncodedPayloadSize() const { return std::nullopt; }

  virtual bool Empty() const = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual bool Transparent() const = 0;

  // Draws the graphic at the size it reports after drawing into an RGBA
  // raster; pixels it leaves uncovered have alpha 0. An empty graphic draws an
  // empty raster. Drawing may change what an icon reports (its first drawing).
  virtual TRaster Draw() const = 0;

  // The standalone image file that this graphic's payload holds, through its
  // registered class's file format; none for an empty graphic or a class
  // without one.
  std::optional<TImageFile> StandaloneFile() const;
};

// How the registry knows a class: its name, how to make an empty one, and how
// its payload carries a standalone image file.
struct TGraphicClass {
  std::string Name;
  std::function<std::unique_ptr<TGraphic>()> Create;
  TStandaloneFileFormat Files;

  bool RecognizesFile(std::span<const uint8_t> file) const {
    return Files.Recognizes && Files.Recognizes(file);
  }
  std::optional<std::vector<uint8_t>> PayloadForFile(std::span<const uint8_t> file) const {
    if (!Files.PayloadFor) return std::nullopt;
    return Files.PayloadFor(file);
  }
  std::optional<TImageFile> FileForPayload(std::span<const uint8_t> payload) const {
    if (!Files.FileFor) return std::nullopt;
    return Files.FileFor(payload);
  }
};

// The ordered list of graphic classes, one per process. Its rows (metafile,
// icon, bitmap, then PNG) are added by RegisterStartupGraphicClasses(), which
// every program calls before it reads a file; reaching the list before that
// ends the program with a message, so a forgotten call cannot silently turn
// every picture into an unknown class.
class TFileFormatsList {
 public:
  struct Row {
    std::string Extension;  // lower case
    std::string Description;
    TGraphicClass Class;
  };

  // The registry; aborts when the start-up classes were never registered.
  static TFileFormatsList& Instance();

  void RegisterGraphicClass(const std::string& extension, const std::string& description,
                            TGraphicClass graphicClass);
  // Removes every row of the class named `className`.
  void UnregisterGraphicClass(const std::string& className);
  // The class of the last row whose class name equals `className` exactly.
  const TGraphicClass* FindGraphicClass(const std::string& className) const;
  // The class of the first row that recognizes the standalone image file.
  const TGraphicClass* FindClassForFile(std::span<const uint8_t> file) const;
  const std::vector<Row>& Rows() const { return rows_; }

 private:
  friend void RegisterStartupGraphicClasses();
  TFileFormatsList() = default;
  static TFileFormatsList& Storage();
  bool started_ = false;
  std::vector<Row> rows_;
};

// Adds the graphic classes every program knows (graphics/Startup.cpp).
void RegisterStartupGraphicClasses();

// Holds no graphic or one, which it owns. Streams itself as the byte-block
// extra property "Data", written only when it holds a graphic.
class TPicture : public TStreamObject {
 public:
  TPicture() = default;
  ~TPicture() override = default;
  TPicture(const TPicture&) = delete;
  TPicture& operator=(const TPicture&) = delete;

  const TGraphic* Graphic() const { return graphic_.get(); }
  TGraphic* Graphic() { return graphic_.get(); }
  void SetGraphic(std::unique_ptr<TGraphic> graphic) { graphic_ = std::move(graphic); }
  bool Empty() const { return graphic_ == nullptr; }

  // The graphic's size; 0 and 0 when the picture is empty.
  int32_t Width() const;
  int32_t Height() const;

  // Replaces the content with what one Data block describes. An unknown class
  // name empties the picture; a payload that fails to decode raises and leaves
  // the picture as it was.
  void ReadPayload(TMemoryStream& block);
  // Writes the Data block: class name length, class name, payload.
  void WritePayload(TMemoryStream& block) const;
  // The number of bytes WritePayload writes, when the graphic knows its
  // payload's size without encoding it.
  std::optional<size_t> PayloadSize() const;
  // True when the picture holds a graphic, even an empty one.
  bool HasPayload() const { return graphic_ != nullptr; }

  // Copies a picture (null: becomes empty) or a graphic.
  void CopyFrom(const TPicture* source);
  void CopyFrom(const TGraphic& source);

  // Streaming: no published properties, the extra property "Data".
  std::string ClassName() const override { return "TPicture"; }
  const std::vector<TPropertyDescriptor>& Properties() const override;
  const std::vector<TExtraProperty>& ExtraProperties() const override;

 private:
  std::unique_ptr<TGraphic> graphic_;
};

}  // namespace tessaro
