// The common base of the images that bitmaps, icons and metafiles share by
// reference count: a copy of a graphic holds the same image, never a copy of
// its pixels or bytes.
#pragma once

namespace tessaro {

class TSharedImage {
 public:
  TSharedImage() = default;
  virtual ~TSharedImage() = default;
  TSharedImage(const TSharedImage&) = delete;
  TSharedImage& operator=(const TSharedImage&) = delete;
};

}  // namespace tessaro
