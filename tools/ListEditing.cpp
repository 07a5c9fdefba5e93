/*
 * Implements the helpers shared by the commands that change a list: resolving a user's index
 * against an item count, loading a list while refusing a damaged one, copying an item field by
 * field, and decoding image bytes into an item's picture. Each failure leaves as EUsageError or
 * ERefusedInput, so the exception's type decides the exit status the caller reports.
 */
#include "ListEditing.h"

#include <new>

#include "Arguments.h"
#include "Diagnostics.h"
#include "Exception.h"
#include "ImageFiles.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {

int32_t ResolveIndex(const std::string& text, int32_t count) {
  const int32_t given = ParseIndex(text);
  // The sum is formed in 64 bits so that a very negative index plus the count cannot overflow.
  // With count 5, "-1" gives 4 and "-6" gives -1, which is refused.
  const int64_t index = given < 0 ? int64_t{given} + count : given;
  if (index < 0 || index >= count)
    throw EUsageError("List index out of bounds (" + std::to_string(given) + ")");
  return static_cast<int32_t>(index);
}

void LoadListForEditing(const std::string& path, TOmegaImageList& list) {
  // The log exists before the load, and its Flush after the load decides whether the list may be
  // edited.
  TLoadFailureLog failures;
  list.ImageList().LoadFromFile(path);
  if (failures.Flush(path) != kExitSuccess)
    throw ERefusedInput(path + ": a damaged list is not edited; nothing was written");
}

void CopyItemAsLoaded(const TImageListItem& from, TImageListItem& to) {
  to.SetName(from.Name());
  to.Picture().CopyFrom(&from.Picture());
  to.SetTileHeight(from.TileHeight());
  to.SetTileWidth(from.TileWidth());
  to.SetTransparentColor(from.TransparentColor());
  to.SetTransparent(from.Transparent());
  to.SetFilepath(from.Filepath());
}

void SetPictureFromImageFile(TImageListItem& item, const std::string& path,
                             const std::vector<uint8_t>& bytes) {
  auto block = DataBlockForImageFile(bytes);
  if (!block) throw ERefusedInput("unknown image format: " + path);
  // Decoding failures are rethrown as ERefusedInput with the path in front, and std::bad_alloc
  // becomes a refusal with the out-of-memory message.
  try {
    TMemoryStream stream(std::move(*block));
    TPicture picture;
    picture.ReadPayload(stream);
    // A payload that reads without error but leaves the picture empty is refused too. This throw
    // is caught just below and gets the path prefixed.
    if (picture.Empty()) throw ERefusedInput("no graphic class is registered for this format");
    item.SetPicture(&picture);
  } catch (const Exception& failure) {
    throw ERefusedInput(path + ": " + failure.Message());
  } catch (const std::bad_alloc&) {
    throw ERefusedInput(path + ": " + kOutOfMemory);
  }
}

}  // namespace tessaro::oiltool
