// TIcon: an icon file kept whole as read. Its entries are looked at only when
// the icon is first drawn; from then on every graphic sharing the image
// reports the chosen entry's size.
//
// The icon library's one public header: the graphic class, the choice of the
// entry to display and the default application icon.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Graphics.h"
#include "SharedImage.h"

namespace tessaro {

namespace icons {

// One entry of an icon file's directory.
struct TIconDirEntry {
  uint8_t Width = 0;  // 0 stands for 256 in the file; kept as read
  uint8_t Height = 0;
  uint16_t ColorCount = 0;  // colour-count byte with the reserved byte as high byte; 0 unlimited
  uint16_t Planes = 0;
  uint16_t BitCount = 0;
  uint32_t BytesInRes = 0;
  uint32_t ImageOffset = 0;  // from the start of the icon file
};

// The entry to display for the requested size on a screen of `screenBitsPerPixel`:
// entry 0 first, a later one replacing it when it has no fewer colours than the
// screen allows and than the choice, and is at least as close in size.
size_t ChooseEntry(const std::vector<TIconDirEntry>& entries, int32_t requestedWidth,
                   int32_t requestedHeight, int32_t screenBitsPerPixel);

// The default application icon, shown for an icon file of type 0: a small
// window drawn in the standard icon size.
TRaster DefaultApplicationIcon();

}  // namespace icons

// What an icon's first drawing chose and made.
struct TIconDrawing {
  int32_t ChosenEntry = -1;  // -1 for the default application icon (type 0)
  uint8_t EntryWidth = 0;    // the chosen entry's width and height bytes
  uint8_t EntryHeight = 0;
  TRaster Drawable;
};

// The icon's first-drawing choice, remembered. The design has the first
// drawing of an icon choose its entry once, for every graphic that shares the
// image: their reported size changes with it. The choice is a function of the
// image's bytes alone, so it is held as a cache beside them: made once by
// whichever graphic draws first (under std::call_once, so graphics on several
// threads make it once), seen by the others only when complete, and not
// remembered when making it failed, so that the next drawing tries again.
class TIconDrawingCache {
 public:
  // The remembered drawing, or null before the first drawing.
  const TIconDrawing* Get() const {
    return made_.load(std::memory_order_acquire) ? drawing_.get() : nullptr;
  }
  // The remembered drawing, made by `make` when there is none yet.
  const TIconDrawing& GetOrMake(const std::function<TIconDrawing()>& make) {
    std::call_once(once_, [&] {
      drawing_ = std::make_unique<const TIconDrawing>(make());
      made_.store(true, std::memory_order_release);
    });
    return *drawing_;
  }

 private:
  std::once_flag once_;
  std::unique_ptr<const TIconDrawing> drawing_;
  std::atomic<bool> made_{false};
};

class TIconImage : public TSharedImage {
 public:
  TIconImage() = default;
  explicit TIconImage(std::vector<uint8_t> bytes) : Bytes(std::move(bytes)) {}

  const std::vector<uint8_t> Bytes{};  // the icon file, whole
  // Filled by the first drawing; the only part of the image that changes.
  mutable TIconDrawingCache FirstDrawing;
};

class TIcon : public TGraphic {
 public:
  TIcon();

  std::string ClassName() const override { return "TIcon"; }
  std::unique_ptr<TGraphic> NewEmpty() const override;
  void CopyFrom(const TGraphic& source) override;
  void DecodePayload(TMemoryStream& in) override;
  void EncodePayload(TMemoryStream& out) const override;
  std::optional<size_t> EncodedPayloadSize() const override;

  bool Empty() const override { return image_->Bytes.empty(); }
  int32_t Width() const override;
  int32_t Height() const override;
  bool Transparent() const override { return true; }
  // The first drawing chooses the entry and makes the drawable icon (see
  // TIconDrawingCache); later drawings give the remembered one.
  TRaster Draw() const override;

  const std::shared_ptr<const TIconImage>& Image() const { return image_; }

  // Standalone ICO files: reserved 0 and type 0 or 1, carried as the payload
  // unchanged.
  static TStandaloneFileFormat FileFormat();

 private:
  std::shared_ptr<const TIconImage> image_;
};

}  // namespace tessaro
