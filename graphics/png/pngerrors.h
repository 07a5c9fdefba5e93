// The failures of the PNG codec. Each class carries its one fixed text; the
// zlib failure names the decompressor's code in its last words.
#pragma once

#include <string>

#include "Exception.h"

namespace tessaro {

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

}  // namespace tessaro
