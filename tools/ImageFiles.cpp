/*
 * Wraps an image file as a picture's Data block: it asks the file-format registry which class
 * recognizes the bytes, then frames that class's payload. The other direction asks the graphic
 * itself for its standalone file.
 */
#include "ImageFiles.h"

#include "Graphics.h"
#include "MemoryStream.h"

namespace tessaro::oiltool {

std::optional<std::vector<uint8_t>> DataBlockForImageFile(const std::vector<uint8_t>& bytes) {
  const TGraphicClass* graphicClass = TFileFormatsList::Instance().FindClassForFile(bytes);
  if (!graphicClass) return std::nullopt;
  std::optional<std::vector<uint8_t>> payload = graphicClass->PayloadForFile(bytes);
  if (!payload) return std::nullopt;
  TMemoryStream block;
  block.WriteU8(static_cast<uint8_t>(graphicClass->Name.size()));
  block.WriteText(graphicClass->Name);
  block.Write(*payload);
  return std::move(block.Bytes());
}

std::optional<TImageFile> ImageFileOf(const TGraphic& graphic) { return graphic.StandaloneFile(); }

}  // namespace tessaro::oiltool
