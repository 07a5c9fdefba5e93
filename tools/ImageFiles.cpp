#include "ImageFiles.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "Graphics.h"
#include "MemoryStream.h"

namespace tessaro::oiltool {
namespace {

constexpr std::array<uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::array<uint8_t, 4> kPlaceableKey = {0xD7, 0xCD, 0xC6, 0x9A};

bool StartsWith(const std::vector<uint8_t>& bytes, size_t offset, const uint8_t* prefix,
                size_t count) {
  return bytes.size() >= offset + count && std::memcmp(bytes.data() + offset, prefix, count) == 0;
}

template <size_t N>
bool StartsWith(const std::vector<uint8_t>& bytes, const std::array<uint8_t, N>& prefix) {
  return StartsWith(bytes, 0, prefix.data(), N);
}

uint16_t U16At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t U32At(const std::vector<uint8_t>& bytes, size_t offset) {
  return static_cast<uint32_t>(U16At(bytes, offset)) |
         static_cast<uint32_t>(U16At(bytes, offset + 2)) << 16;
}

bool IsEnhancedMetafile(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 44 && U32At(bytes, 0) == 1 &&
         StartsWith(bytes, 40, reinterpret_cast<const uint8_t*>(" EMF"), 4);
}

bool IsIconFile(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 4 && U16At(bytes, 0) == 0 && U16At(bytes, 2) <= 1;
}

// Payloads that begin with their length as a signed 32-bit integer.
enum class TLengthField { None, FileSize, PayloadSize };

std::optional<std::vector<uint8_t>> MakeBlock(const std::string& className, TLengthField field,
                                              const std::vector<uint8_t>& file) {
  // A file too large for the 32-bit length field cannot be a payload.
  constexpr size_t kMaxLength = 0x7FFFFFFF - 4;
  if (field != TLengthField::None && file.size() > kMaxLength) return std::nullopt;
  TMemoryStream block;
  block.WriteU8(static_cast<uint8_t>(className.size()));
  block.WriteText(className);
  if (field == TLengthField::FileSize) block.WriteI32(static_cast<int32_t>(file.size()));
  if (field == TLengthField::PayloadSize) block.WriteI32(static_cast<int32_t>(file.size() + 4));
  block.Write(file);
  return std::move(block.Bytes());
}

// The bytes after a payload's leading length field, or none when it says the
// payload holds nothing.
std::optional<std::vector<uint8_t>> AfterLengthField(const std::vector<uint8_t>& payload,
                                                     int32_t emptyUpTo, size_t lengthAdjust) {
  if (payload.size() < 4) return std::nullopt;
  const int32_t length = static_cast<int32_t>(U32At(payload, 0));
  if (length <= emptyUpTo) return std::nullopt;
  const size_t count = std::min(static_cast<size_t>(length) - lengthAdjust, payload.size() - 4);
  return std::vector<uint8_t>(payload.begin() + 4, payload.begin() + 4 + count);
}

}  // namespace

std::optional<std::vector<uint8_t>> DataBlockForImageFile(const std::vector<uint8_t>& bytes) {
  if (StartsWith(bytes, 0, reinterpret_cast<const uint8_t*>("BM"), 2))
    return MakeBlock("TBitmap", TLengthField::FileSize, bytes);
  if (StartsWith(bytes, kPngSignature)) return MakeBlock("TPNGObject", TLengthField::None, bytes);
  if (IsEnhancedMetafile(bytes) || StartsWith(bytes, kPlaceableKey))
    return MakeBlock("TMetafile", TLengthField::PayloadSize, bytes);
  if (IsIconFile(bytes)) return MakeBlock("TIcon", TLengthField::None, bytes);
  return std::nullopt;
}

std::optional<TImageFile> ImageFileOf(const TGraphic& graphic) {
  if (graphic.Empty()) return std::nullopt;
  TMemoryStream out;
  graphic.EncodePayload(out);
  std::vector<uint8_t>& payload = out.Bytes();
  const std::string className = graphic.ClassName();

  if (className == "TBitmap") {
    // S, the BMP file's length, then the file; S = 0 is an empty bitmap.
    auto file = AfterLengthField(payload, 0, 0);
    if (!file) return std::nullopt;
    return TImageFile{"bmp", std::move(*file)};
  }
  if (className == "TMetafile") {
    // L counts itself; 4 or less is an empty metafile.
    auto file = AfterLengthField(payload, 4, 4);
    if (!file) return std::nullopt;
    const char* extension = StartsWith(*file, kPlaceableKey) ? "wmf" : "emf";
    return TImageFile{extension, std::move(*file)};
  }
  if (payload.empty()) return std::nullopt;
  if (className == "TIcon") return TImageFile{"ico", std::move(payload)};
  if (className == "TPNGObject") return TImageFile{"png", std::move(payload)};
  return std::nullopt;
}

}  // namespace tessaro::oiltool
