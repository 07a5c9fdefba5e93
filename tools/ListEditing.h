// What the commands that change a list share: item indexes as the user gives
// them, loading a list that is to be edited, copying an item as a load would
// make it, and giving an item the picture of an image file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OmegaImageList.h"

namespace tessaro::oiltool {

// The item index that `text` names in a list of `count` items: a decimal
// number counting from 0, or from the end when negative (-1 the last item).
// Raises EUsageError "List index out of bounds (%d)", the number as given,
// when it names no item.
int32_t ResolveIndex(const std::string& text, int32_t count);

// Loads the .oil file at `path` into `list` for editing. A damaged file is
// reported with its name and refused (ERefusedInput): an edit would silently
// drop what lay beyond the damage. Raises EFOpenError when it cannot be opened.
void LoadListForEditing(const std::string& path, TOmegaImageList& list);

// Gives `to`, a new item, the values of `from` the way a load of `from`'s
// saved bytes would: the picture's content copied without the Picture setter,
// the tile sizes through their setters, the rest stored. `to` is thus saved
// with the same bytes as `from`.
void CopyItemAsLoaded(const TImageListItem& from, TImageListItem& to);

// Decodes the image file `bytes`, read from `path`, and assigns it to `item`
// through the Picture property, so that the item records its pixel size with
// tiles covering the whole picture. Raises ERefusedInput naming `path` for an
// unknown format or a picture that fails to decode or has no size.
void SetPictureFromImageFile(TImageListItem& item, const std::string& path,
                             const std::vector<uint8_t>& bytes);
}  // namespace tessaro::oiltool
