// TPNGObject: the graphic class whose payload is a PNG datastream. It keeps
// the chunks read, with the image's samples held exactly as the datastream
// stores them, and writes a picture back by encoding it again (filter Sub on
// every row, deflate level 7, IDAT chunks of 65535 bytes).
//
// This is the codec's one public header: the chunk classes, the decoder's
// state and the zlib and ISA-L code live under detail/ and are private to the
// library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Exception.h"
#include "Graphics.h"

namespace tessaro {

namespace png {

// The eight bytes every PNG datastream begins with; the one copy of this fact
// for everyone who needs to recognise a PNG file.
inline constexpr std::array<uint8_t, 8> kSignature{0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

// The decoded chunks, image and gamma of one TPNGObject (detail/pngstate.h).
struct TImageState;

}  // namespace png

class TPNGList;
class TChunkIHDR;

// ---- failures ----

// Base of every PNG failure; also raised itself when drawing meets an indexed
// image whose transparent index has no palette entry.
class EPngError : public Exception {
 public:
  using Exception::Exception;
};

inline constexpr const char* kPngNoSuchPaletteEntry = "There is no such palette entry.";

#define TESSARO_PNG_EXCEPTION(Name, Text)      \
  class Name : public EPngError {              \
   public:                                     \
    static constexpr const char* kText = Text; \
    Name() : EPngError(kText) {}               \
  }

TESSARO_PNG_EXCEPTION(EPNGInvalidFileHeader,
                      "The file being readed is not a valid \"Portable Network Graphics\" image "
                      "because it contains an invalid header. This file may be corruped, try "
                      "obtaining it again.");
TESSARO_PNG_EXCEPTION(EPngUnexpectedEnd,
                      "This \"Portable Network Graphics\" image is invalid because the decoder "
                      "found an unexpected end of the file.");
TESSARO_PNG_EXCEPTION(EPNGIHDRNotFirst,
                      "This \"Portable Network Graphics\" image is not supported or it might be "
                      "invalid.\r\n(IHDR chunk is not the first)");
TESSARO_PNG_EXCEPTION(EPNGUnknownCriticalChunk,
                      "This \"Portable Network Graphics\" image contains an unknown critical part "
                      "which could not be decoded.");
TESSARO_PNG_EXCEPTION(EPngInvalidCRC,
                      "This \"Portable Network Graphics\" image is not valid because it contains "
                      "invalid pieces of data (crc error)");
TESSARO_PNG_EXCEPTION(EPngInvalidIHDR,
                      "The \"Portable Network Graphics\" image could not be loaded because one of "
                      "its main piece of data (ihdr) might be corrupted");
TESSARO_PNG_EXCEPTION(EPNGSizeExceeds,
                      "This \"Portable Network Graphics\" image is not supported because either "
                      "it's width or height exceeds the maximum size, which is 65535 pixels "
                      "length.");
TESSARO_PNG_EXCEPTION(EPNGUnknownCompression,
                      "This \"Portable Network Graphics\" image is encoded with an unknown "
                      "compression scheme which could not be decoded.");
TESSARO_PNG_EXCEPTION(EPNGUnknownInterlace,
                      "This \"Portable Network Graphics\" image uses an unknown interlace scheme "
                      "which could not be decoded.");
TESSARO_PNG_EXCEPTION(EPNGInvalidPalette,
                      "The \"Portable Network Graphics\" image contains an invalid palette.");
TESSARO_PNG_EXCEPTION(EPNGMissingMultipleIDAT,
                      "This \"Portable Network Graphics\" image is invalid because it has missing "
                      "image parts.");
TESSARO_PNG_EXCEPTION(EPNGNoImageData,
                      "This \"Portable Network Graphics\" image contains no data.");
TESSARO_PNG_EXCEPTION(EPNGOutMemory,
                      "Some operation could not be performed because the system is out of "
                      "resources. Close some windows and try again.");

#undef TESSARO_PNG_EXCEPTION

// The decompressor reported an error in the image data. The text ends with the
// description of zlib's code, e.g. "data error (-3)".
class EPNGZLIBError : public EPngError {
 public:
  explicit EPNGZLIBError(int zlibCode);
  int Code() const { return code_; }
  // "file error (-1)" ... "incompatible version (-6)"; other codes are
  // described as "unknown error (N)".
  static std::string Describe(int zlibCode);

 private:
  int code_;
};

// ---- the graphic class ----

// How transparency is drawn: none; one colour left out (greyscale or
// truecolour with tRNS, indexed whose tRNS holds exactly one value below 255);
// partial (an alpha channel, or any other indexed tRNS).
enum class TPNGTransparencyMode { ptmNone, ptmBit, ptmPartial };

class TPNGObject : public TGraphic {
 public:
  static constexpr int kCompressionLevel = 7;
  static constexpr size_t kMaxIdatSize = 65535;

  TPNGObject();
  ~TPNGObject() override;
  TPNGObject(const TPNGObject&) = delete;
  TPNGObject& operator=(const TPNGObject&) = delete;

  // An image of colour type 6 and bit depth 8 holding the raster's pixels,
  // ready to be written. Raises EPNGSizeExceeds for a side above 65535 and
  // EPngInvalidIHDR for an empty raster.
  static std::unique_ptr<TPNGObject> FromRaster(const TRaster& raster);

  std::string ClassName() const override { return "TPNGObject"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  // Duplicates another TPNGObject entirely: nothing is shared.
  void CopyFrom(const TGraphic& source) override;
  // Reads one datastream through its IEND chunk; bytes after it are not read.
  // On failure the graphic is left empty and the failure goes on.
  void DecodePayload(TMemoryStream& in) override;
  // Writes the datastream again from what is held; the held image is not
  // changed, so writing never changes what is drawn.
  void EncodePayload(TMemoryStream& out) const override;

  bool Empty() const override;
  int32_t Width() const override;
  int32_t Height() const override;
  bool Transparent() const override { return TransparencyMode() != TPNGTransparencyMode::ptmNone; }
  // RGBA, straight alpha, with the gamma of the gAMA chunk applied to the
  // colours. Raises EPngError when an indexed image in bit mode has no
  // palette entry for its first fully transparent index.
  TRaster Draw() const override;

  // Empties the graphic: no chunks, identity gamma.
  void Clear();

  TPNGTransparencyMode TransparencyMode() const;
  // The interlace method every written datastream uses (set from the header).
  uint8_t InterlaceMethod() const;

  // The chunks and the header chunk (null when empty). Their classes are
  // private to the codec: only its own tests look inside them.
  const TPNGList& Chunks() const;
  const TChunkIHDR* Header() const;

 private:
  std::unique_ptr<png::TImageState> state_;
};

}  // namespace tessaro
