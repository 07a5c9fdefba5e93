// The default application icon, shown for an icon file of type 0.
#include "Icon.h"
#include "Screen.h"

namespace tessaro::icons {

namespace {

void Fill(TRaster& r, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t red, uint8_t green,
          uint8_t blue) {
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      uint8_t* p = r.Pixel(x, y);
      p[0] = red;
      p[1] = green;
      p[2] = blue;
      p[3] = 255;
    }
}

}  // namespace

TRaster DefaultApplicationIcon() {
  const int32_t w = screen::kStandardIconWidth;
  const int32_t h = screen::kStandardIconHeight;
  TRaster icon(w, h);                                 // transparent around the window
  Fill(icon, 2, 4, w - 2, h - 4, 0x40, 0x40, 0x40);   // frame
  Fill(icon, 3, 5, w - 3, 11, 0x1C, 0x4E, 0xB0);      // title bar
  Fill(icon, 3, 11, w - 3, h - 5, 0xFF, 0xFF, 0xFF);  // client area
  Fill(icon, w - 9, 6, w - 5, 10, 0xE0, 0xE0, 0xE0);  // close box
  Fill(icon, 6, 14, w - 6, 16, 0xB8, 0xB8, 0xB8);     // lines of content
  Fill(icon, 6, 18, w - 10, 20, 0xB8, 0xB8, 0xB8);
  Fill(icon, 6, 22, w - 14, 24, 0xB8, 0xB8, 0xB8);
  return icon;
}

}  // namespace tessaro::icons
