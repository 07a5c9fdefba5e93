// The metafile record player: per record family a small metafile made here,
// drawn, with the colours expected at a few points; hostile records; and the
// shared corpus drawn whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Exception.h"
#include "Graphics.h"
#include "Metafile.h"
#include "MetafileService.h"
#include "PayloadFixtures.h"
#include "TestSupport.h"

namespace tessaro {
namespace {

using fixtures::Bytes;
using fixtures::Put16;
using fixtures::Put32;

// ---- building enhanced metafiles ----

Bytes Words(std::initializer_list<int32_t> values) {
  // Writes each value as 32 bits with Put32; a negative value goes in as its two's-complement
  // bits.
  Bytes b;
  for (int32_t v : values) Put32(b, static_cast<uint32_t>(v));
  return b;
}

// Writes the raw bit pattern of each float, copied with memcpy rather than through a pointer cast.
Bytes Floats(std::initializer_list<float> values) {
  Bytes b;
  for (float f : values) {
    uint32_t v;
    std::memcpy(&v, &f, 4);
    Put32(b, v);
  }
  return b;
}

// Joins byte blocks in the order given.
Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) fixtures::Append(b, p);
  return b;
}

// Widens each char to one 16-bit unit, which gives correct UTF-16 only for ASCII text.
Bytes Utf16(const std::string& ascii) {
  Bytes b;
  for (char c : ascii) Put16(b, static_cast<uint8_t>(c));
  return b;
}

// An enhanced metafile whose frame is 100 x 100 recording pixels (the
// recording device has 5 pixels per millimetre), so that it draws at 100 x
// 100 and one MM_TEXT unit is one pixel.
class TEmf {
 public:
  // Pads the payload to a multiple of 4, then writes the type and a size that counts its own 8
  // bytes of type and size; a 6-byte payload becomes 8 bytes with a size of 16.
  TEmf& Add(uint32_t type, const Bytes& payload = {}) {
    Bytes padded = payload;
    while (padded.size() % 4 != 0) padded.push_back(0);
    Put32(records_, type);
    Put32(records_, static_cast<uint32_t>(8 + padded.size()));
    fixtures::Append(records_, padded);
    return *this;
  }
  TEmf& Add(uint32_t type, std::initializer_list<int32_t> words) { return Add(type, Words(words)); }
  // A raw record whose size field says `size`.
  TEmf& Raw(const Bytes& bytes) {
    // Appended with no padding and no size, so a hostile record can carry a size that does not
    // match its bytes.
    fixtures::Append(records_, bytes);
    return *this;
  }

  Bytes File() const {
    Bytes b;
    // The header record: type 1 and size 88, which covers the fields up to and including the
    // device sizes (4+4+16+16+4+4+4+4+2+2+12+16 = 88).
    Put32(b, 1);
    Put32(b, 88);
    fixtures::Append(b, Words({0, 0, 99, 99}));
    fixtures::Append(b, Words({0, 0, 2000, 2000}));  // frame: 20 mm
    Put32(b, 0x464D4520);
    Put32(b, 0x10000);
    Put32(b, 0);  // total, below
    Put32(b, 0);
    // An object table of 16 slots; the hostile tests use indices beyond it.
    Put16(b, 16);  // handles
    Put16(b, 0);
    fixtures::Append(b, Words({0, 0, 0}));
    // 100 pixels over 20 mm is 5 pixels per millimetre, so the 20 mm frame draws at 100 x 100.
    fixtures::Append(b, Words({100, 100, 20, 20}));  // device pixels and millimetres
    fixtures::Append(b, records_);
    // The end record is 20 bytes, which the hostile tests cut off again.
    fixtures::Append(b, Words({14, 20, 0, 16, 20}));  // EMR_EOF
    const auto total = static_cast<uint32_t>(b.size());
    // Writes the file's total size, little-endian, over the zero placeholder at offset 48
    // (4+4+16+16+4+4).
    for (int i = 0; i < 4; ++i) b[48 + i] = static_cast<uint8_t>(total >> (8 * i));
    return b;
  }

 private:
  Bytes records_;
};

// EMF record types used below.
enum : uint32_t {
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetPixelV = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetRop2 = 20,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kLineTo = 54,
  kSetArcDirection = 57,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kComment = 70,
  kFillRgn = 71,
  kFrameRgn = 72,
  kPaintRgn = 74,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutW = 84,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kExtCreatePen = 95,
};
// Combined by OR with a stock index: the cases use 4 for the black brush, 5 for the null brush and
// 8 for the null pen.
constexpr int32_t kStock = static_cast<int32_t>(0x80000000);
// Colours are in COLORREF order, red in the low byte and blue in the third byte.
constexpr int32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kBlack = 0;

// The whole 100 x 100 picture, used as the bounds field that drawing records start with.
Bytes Bounds() { return Words({0, 0, 99, 99}); }

// A solid brush in slot `slot`, selected.
void SolidBrush(TEmf& emf, int32_t slot, int32_t color) {
  // The brush words are slot, style, colour and hatch; style 0 gives a solid brush, which is then
  // selected from the same slot.
  emf.Add(kCreateBrushIndirect, {slot, 0, color, 0}).Add(kSelectObject, {slot});
}
// Selects the stock null pen, so shapes are filled without an outline.
void NoPen(TEmf& emf) { emf.Add(kSelectObject, {kStock | 8}); }

// RGNDATA of one or more rectangles.
Bytes Region(std::initializer_list<std::array<int32_t, 4>> rects) {
  // An eight-word header of 32 bytes with the rectangle count third, then 16 bytes per rectangle;
  // one rectangle makes 48 bytes.
  Bytes b = Words({32, 1, static_cast<int32_t>(rects.size()), 0, 0, 0, 0, 0});
  for (const auto& r : rects) fixtures::Append(b, Words({r[0], r[1], r[2], r[3]}));
  return b;
}

// A 2 x 2 24-bit bitmap: bottom row red, green; top row blue, white.
Bytes TwoByTwoInfo() {
  // A 40-byte info header: width 2, height 2, one plane, 24 bits per pixel, and zeros for the
  // rest. A positive height stores the bottom row first.
  Bytes b = Words({40, 2, 2});
  Put16(b, 1);
  Put16(b, 24);
  fixtures::Append(b, Words({0, 0, 0, 0, 0, 0}));
  return b;
}
// Each row holds two 3-byte pixels and 2 bytes of padding, so a row is 8 bytes and both rows are
// 16.
Bytes TwoByTwoBits() { return {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}; }

Bytes LogFont(int32_t height, int32_t escapement, const std::string& face) {
  // Height, width, escapement, orientation and weight 400, followed by eight one-byte fields.
  Bytes b = Words({height, 0, escapement, 0, 400});
  b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  Bytes name = Utf16(face);
  // The face name takes exactly 64 bytes, zero-padded.
  name.resize(64, 0);
  fixtures::Append(b, name);
  return b;
}

// EMR_EXTTEXTOUTW of `text` at (x, y), with options and rectangle, and
// advances when `dx` is not empty.
Bytes TextOut(int32_t x, int32_t y, const std::string& text, int32_t options,
              std::array<int32_t, 4> rect, const std::vector<int32_t>& dx = {}) {
  const int32_t chars = static_cast<int32_t>(text.size());
  // The text starts 76 bytes from the record's start: 8 of type and size, 16 of bounds, 4 of mode,
  // 8 of scales, then 20 and 20 for the two word groups.
  const int32_t offString = 76;
  Bytes str = Utf16(text);
  while (str.size() % 4 != 0) str.push_back(0);
  // The advances follow the padded text; an offset of 0 says there are none.
  const int32_t offDx = dx.empty() ? 0 : offString + static_cast<int32_t>(str.size());
  // Graphics mode 1 and x and y scales of 1, then the text fields and the clip or opaque
  // rectangle.
  Bytes b = Cat({Bounds(), Words({1}), Floats({1, 1}), Words({x, y, chars, offString, options}),
                 Words({rect[0], rect[1], rect[2], rect[3], offDx}), str});
  // One 32-bit advance for each character.
  for (int32_t d : dx) Put32(b, static_cast<uint32_t>(d));
  return b;
}

// ---- building Windows metafiles ----

class TWmf {
 public:
  // A record's size counts 16-bit words and includes 3 words for the size and function; the body
  // is padded to an even byte count. Four parameters give 3 + 4 = 7 words.
  TWmf& Add(uint16_t function, std::initializer_list<int16_t> words = {}, const Bytes& raw = {}) {
    Bytes body;
    for (int16_t w : words) Put16(body, static_cast<uint16_t>(w));
    fixtures::Append(body, raw);
    if (body.size() % 2 != 0) body.push_back(0);
    Put32(records_, static_cast<uint32_t>(3 + body.size() / 2));
    Put16(records_, function);
    fixtures::Append(records_, body);
    return *this;
  }
  Bytes Records() const {
    Bytes r;
    // The 18-byte header: type 1, a header size of 9 words, a version word, the total size in
    // words, room for 8 objects, the largest record size and no parameters.
    Put16(r, 1);
    Put16(r, 9);
    Put16(r, 0x0300);
    // The total covers the 18-byte header, the records and the 6-byte end record, halved to words.
    Put32(r, static_cast<uint32_t>((18 + records_.size() + 6) / 2));
    Put16(r, 8);
    Put32(r, 64);
    Put16(r, 0);
    fixtures::Append(r, records_);
    // The end record: a size of 3 words and function 0.
    Put32(r, 3);
    Put16(r, 0);
    return r;
  }
  // A placeable file whose box is drawn at 100 x 100 (96 units per inch).
  Bytes File(int16_t left = 0, int16_t top = 0) const {
    // The box spans 100 units at 96 units per inch.
    return fixtures::PlaceableFile(left, top, static_cast<int16_t>(left + 100),
                                   static_cast<int16_t>(top + 100), 96, Records());
  }

 private:
  Bytes records_;
};

enum : uint16_t {
  kWSetBkMode = 0x0102,
  kWSetPolyFillMode = 0x0106,
  kWSetRop2 = 0x0104,
  kWSetTextColor = 0x0209,
  kWSetWindowOrg = 0x020B,
  kWSetWindowExt = 0x020C,
  kWLineTo = 0x0213,
  kWMoveTo = 0x0214,
  kWIntersectClipRect = 0x0416,
  kWEllipse = 0x0418,
  kWPie = 0x081A,
  kWRectangle = 0x041B,
  kWSaveDc = 0x001E,
  kWSetPixel = 0x041F,
  kWTextOut = 0x0521,
  kWPolygon = 0x0324,
  kWPolyline = 0x0325,
  kWRestoreDc = 0x0127,
  kWSelectObject = 0x012D,
  kWPolyPolygon = 0x0538,
  kWStretchDib = 0x0F43,
  kWDeleteObject = 0x01F0,
  kWCreatePen = 0x02FA,
  kWCreateFont = 0x02FB,
  kWCreateBrush = 0x02FC,
  kWCreateRegion = 0x06FF,
  kWSelectClipRegion = 0x012C,
  kWFillRegion = 0x0228,
  kWEscape = 0x0626,
};

// META_CREATEBRUSHINDIRECT of a solid colour (COLORREF split into words).
TWmf& WBrush(TWmf& wmf, int32_t color) {
  // The brush words are style 0, the colour's low and high 16 bits, and a hatch of 0.
  return wmf.Add(kWCreateBrush,
                 {0, static_cast<int16_t>(color & 0xFFFF), static_cast<int16_t>(color >> 16), 0});
}
// A pen of style 5 with zero width and colour; the cases use it for shapes without an outline.
TWmf& WNullPen(TWmf& wmf) { return wmf.Add(kWCreatePen, {5, 0, 0, 0, 0}); }

// ---- drawing and looking ----

struct TRgba {
  int R, G, B, A;
};
// Fully transparent; Near treats any two pixels with alpha 0 as equal, whatever their colour.
constexpr TRgba kClear{0, 0, 0, 0};
constexpr TRgba kRedPx{255, 0, 0, 255};
constexpr TRgba kGreenPx{0, 255, 0, 255};
constexpr TRgba kBluePx{0, 0, 255, 255};
constexpr TRgba kBlackPx{0, 0, 0, 255};
constexpr TRgba kWhitePx{255, 255, 255, 255};

// Wraps the file as a TMetafile block's payload and loads it the way a stored picture is loaded.
std::unique_ptr<TPicture> LoadFile(const Bytes& file) {
  return fixtures::LoadBlock(fixtures::Block("TMetafile", fixtures::MetafilePayload(file)));
}

// The loaded picture is discarded once it has been drawn.
TRaster DrawFile(const Bytes& file) { return LoadFile(file)->Graphic()->Draw(); }

// Reads the four bytes of one pixel in R, G, B, A order.
TRgba At(const TRaster& r, int x, int y) {
  const uint8_t* p = r.Pixel(x, y);
  return {p[0], p[1], p[2], p[3]};
}

// The tolerance lets antialiased edges pass.
bool Near(TRgba a, TRgba b, int tolerance = 24) {
  if (a.A == 0 && b.A == 0) return true;
  return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
         std::abs(a.B - b.B) <= tolerance && std::abs(a.A - b.A) <= tolerance;
}

std::string Show(TRgba c) {
  return "(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + "," +
         std::to_string(c.A) + ")";
}

struct TProbe {
  int X, Y;
  TRgba Expected;
};

struct TCase {
  const char* Name;
  std::function<Bytes()> File;
  std::vector<TProbe> Probes;
};

// Builds and draws each case's file and probes its pixels. A raster that is not 100 x 100 makes
// the ASSERT return from the function, which skips all later cases.
void CheckCases(const std::vector<TCase>& cases) {
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TRaster r = DrawFile(c.File());
    ASSERT_EQ(r.Width, 100);
    ASSERT_EQ(r.Height, 100);
    for (const TProbe& p : c.Probes) {
      const TRgba got = At(r, p.X, p.Y);
      EXPECT_TRUE(Near(got, p.Expected))
          << "at " << p.X << "," << p.Y << ": " << Show(got) << " expected " << Show(p.Expected);
    }
  }
}

// Pixels in the rectangle whose alpha is not 0.
int Covered(const TRaster& r, int x0, int y0, int x1, int y1) {
  // Counts pixels in the half-open range x0..x1 by y0..y1.
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += r.Pixel(x, y)[3] != 0;
  return n;
}

// ---- enhanced metafiles, per record family ----

TEST(EnhancedPlayer, ShapesPensBrushesAndStockObjects) {
  std::vector<TCase> cases = {
      {"rectangle with brush and default pen",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         // The default pen draws a black outline along x 10, and the red fill stops at 50.
         e.Add(kRectangle, {10, 10, 50, 50});
         return e.File();
       },
       {{30, 30, kRedPx}, {10, 30, kBlackPx}, {5, 5, kClear}, {70, 70, kClear}}},
      {"stock black brush and null pen",
       [] {
         TEmf e;
         // The stock black brush fills the square right up to its corner.
         e.Add(kSelectObject, {kStock | 4});
         NoPen(e);
         e.Add(kRectangle, {0, 0, 40, 40});
         return e.File();
       },
       {{20, 20, kBlackPx}, {1, 1, kBlackPx}, {60, 60, kClear}}},
      {"null brush leaves the inside",
       [] {
         TEmf e;
         // The pen words are slot, style 0, width 6, an unused second width and the colour.
         e.Add(kSelectObject, {kStock | 5}).Add(kCreatePen, {1, 0, 6, 0, kBlue});
         e.Add(kSelectObject, {1}).Add(kRectangle, {10, 10, 90, 90});
         return e.File();
       },
       {{50, 50, kClear}, {10, 50, kBluePx}, {50, 90, kBluePx}}},
      {"ellipse",
       [] {
         TEmf e;
         SolidBrush(e, 1, kGreen);
         NoPen(e);
         // The ellipse fills the whole picture: (50, 3) lies just inside the top, and both corners
         // lie outside.
         e.Add(kEllipse, {0, 0, 100, 100});
         return e.File();
       },
       {{50, 50, kGreenPx}, {50, 3, kGreenPx}, {5, 5, kClear}, {95, 95, kClear}}},
      {"round rectangle cuts its corners",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Corner sizes of 60 x 60 leave the point (3, 3) outside.
         e.Add(kRoundRect, {0, 0, 100, 100, 60, 60});
         return e.File();
       },
       {{50, 50, kRedPx}, {50, 2, kRedPx}, {3, 3, kClear}}},
      {"16-bit polygon",
       [] {
         TEmf e;
         SolidBrush(e, 1, kBlue);
         NoPen(e);
         // Bounds, a count of 3, then 16-bit x and y pairs: (10, 90), (50, 10), (90, 90).
         Bytes p = Cat({Bounds(), Words({3})});
         for (int16_t v : {10, 90, 50, 10, 90, 90}) Put16(p, static_cast<uint16_t>(v));
         e.Add(kPolygon16, p);
         return e.File();
       },
       {{50, 60, kBluePx}, {15, 20, kClear}}},
      {"wide pen polyline and line to",
       [] {
         TEmf e;
         e.Add(kCreatePen, {1, 0, 8, 0, kGreen}).Add(kSelectObject, {1});
         e.Add(kPolyline, Cat({Bounds(), Words({2, 10, 20, 90, 20})}));
         e.Add(kMoveToEx, {10, 70}).Add(kLineTo, {90, 70});
         return e.File();
       },
       {{50, 20, kGreenPx}, {50, 70, kGreenPx}, {50, 45, kClear}, {50, 30, kClear}}},
      {"geometric pen with flat caps",
       [] {
         TEmf e;
         // PS_GEOMETRIC | PS_ENDCAP_FLAT, width 10, solid red brush style.
         e.Add(kExtCreatePen, {1, 0, 0, 0, 0, 0x00010200, 10, 0, kRed, 0, 0});
         e.Add(kSelectObject, {1});
         // Half of the width 10 reaches y 53, while the flat ends stop at x 20 and 80, so 16 and
         // 84 stay clear.
         e.Add(kMoveToEx, {20, 50}).Add(kLineTo, {80, 50});
         return e.File();
       },
       {{50, 50, kRedPx}, {50, 53, kRedPx}, {16, 50, kClear}, {84, 50, kClear}}},
      {"Bezier curve",
       [] {
         TEmf e;
         e.Add(kCreatePen, {1, 0, 6, 0, kBlue}).Add(kSelectObject, {1});
         // A start point, two control points and an end point: (10, 90), (10, 10), (90, 10), (90,
         // 90). The curve rises to about y 30 at its middle.
         e.Add(kPolyBezier, Cat({Bounds(), Words({4, 10, 90, 10, 10, 90, 10, 90, 90})}));
         return e.File();
       },
       {{50, 30, kBluePx}, {50, 60, kClear}, {50, 15, kClear}}},
      {"alternate fill leaves the overlap, winding fills it",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Two polygons of 4 points each, the squares 0..60 and 40..100, which overlap in 40..60.
         Bytes p = Cat({Bounds(), Words({2, 8, 4, 4}),
                        Words({0, 0, 60, 0, 60, 60, 0, 60, 40, 40, 100, 40, 100, 100, 40, 100})});
         e.Add(kPolyPolygon, p);
         // Setting the winding mode and a transform after the polygon leaves what is already drawn
         // as it was.
         e.Add(kSetPolyFillMode, {2}).Add(kSetWorldTransform, Floats({1, 0, 0, 1, 0, 0}));
         return e.File();
       },
       {{20, 20, kRedPx}, {50, 50, kClear}, {80, 80, kRedPx}}},
      {"winding fill",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Winding mode set before the polygon, so the overlap is filled too.
         e.Add(kSetPolyFillMode, {2});
         e.Add(kPolyPolygon,
               Cat({Bounds(), Words({2, 8, 4, 4}),
                    Words({0, 0, 60, 0, 60, 60, 0, 60, 40, 40, 100, 40, 100, 100, 40, 100})}));
         return e.File();
       },
       {{20, 20, kRedPx}, {50, 50, kRedPx}, {80, 80, kRedPx}}},
      {"pie, chord and arc direction",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Counterclockwise from the right to the left: the upper half.
         e.Add(kPie, {0, 0, 100, 100, 100, 50, 0, 50});
         SolidBrush(e, 2, kBlue);
         e.Add(kSetArcDirection, {2});  // clockwise: the lower half
         // The blue chord covers 20..80, and clockwise from right to left it takes the lower half,
         // reaching y 70 but not 90.
         e.Add(kChord, {20, 20, 80, 80, 80, 50, 20, 50});
         return e.File();
       },
       {{50, 25, kRedPx}, {50, 70, kBluePx}, {50, 90, kClear}}},
      {"arc is outline only",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         e.Add(kCreatePen, {2, 0, 4, 0, kBlack}).Add(kSelectObject, {2});
         // A black pen 4 wide traces the upper arc through (50, 1); the inside stays clear even
         // though a red brush is selected.
         e.Add(kArc, {0, 0, 100, 100, 100, 50, 0, 50});
         return e.File();
       },
       {{50, 25, kClear}, {50, 1, kBlackPx}, {50, 99, kClear}}},
      {"set pixel",
       [] {
         TEmf e;
         // Only the single pixel at (7, 9) is set.
         e.Add(kSetPixelV, {7, 9, kGreen});
         return e.File();
       },
       {{7, 9, kGreenPx}, {8, 9, kClear}}},
      {"deleted brush is gone; selecting its slot changes nothing",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Slot 2 is created and then deleted, so selecting it leaves the red brush in place.
         e.Add(kCreateBrushIndirect, {2, 0, kBlue, 0}).Add(kDeleteObject, {2});
         e.Add(kSelectObject, {2}).Add(kRectangle, {0, 0, 50, 50});
         return e.File();
       },
       {{25, 25, kRedPx}}},
  };
  CheckCases(cases);
}

TEST(EnhancedPlayer, HatchedBrushDrawsLinesWithGapsInTransparentMode) {
  TEmf e;
  e.Add(kCreateBrushIndirect, {1, 2, kBlack, 0}).Add(kSelectObject, {1});  // HS_HORIZONTAL
  // Mode 1 leaves the gaps between the hatch lines clear.
  e.Add(kSetBkMode, {1});
  NoPen(e);
  e.Add(kRectangle, {0, 0, 100, 100});
  const TRaster r = DrawFile(e.File());
  const int covered = Covered(r, 10, 10, 90, 90);
  // The covered area lies between 400 and 2133 pixels, a sixteenth and a third of the 80 x 80
  // area.
  EXPECT_GT(covered, 80 * 80 / 16);
  EXPECT_LT(covered, 80 * 80 / 3);
  // Horizontal lines: whole rows covered, others clear.
  int fullRows = 0;
  // Counts rows covered across all 80 pixels, which only horizontal lines can give.
  for (int y = 10; y < 90; ++y) fullRows += Covered(r, 10, y, 90, y + 1) == 80;
  EXPECT_GE(fullRows, 8);

  // Opaque background mode: the gaps take the background colour.
  TEmf o;
  o.Add(kCreateBrushIndirect, {1, 2, kBlack, 4}).Add(kSelectObject, {1});  // HS_CROSS
  // The gaps of the cross hatch take this colour because the background mode stays opaque.
  o.Add(kSetBkColor, {kGreen});
  NoPen(o);
  o.Add(kRectangle, {0, 0, 100, 100});
  const TRaster opaque = DrawFile(o.File());
  int green = 0, black = 0;
  for (int y = 10; y < 90; ++y)
    for (int x = 10; x < 90; ++x) {
      green += Near(At(opaque, x, y), kGreenPx);
      black += Near(At(opaque, x, y), kBlackPx);
    }
  // Every pixel is close to green or to black, so none is clear or of another colour.
  EXPECT_EQ(green + black, 80 * 80);
  EXPECT_GT(green, black);
  EXPECT_GT(black, 80 * 80 / 16);
}

TEST(EnhancedPlayer, MappingModesWindowsViewportsAndWorldTransforms) {
  std::vector<TCase> cases = {
      {"anisotropic window and viewport",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Mode 8 maps a window of 1000 onto a viewport of 100, a scale of 1/10, so the rectangle
         // 100..500 lands on 10..50.
         e.Add(kSetMapMode, {8}).Add(kSetWindowExtEx, {1000, 1000});
         e.Add(kSetViewportExtEx, {100, 100}).Add(kRectangle, {100, 100, 500, 500});
         return e.File();
       },
       {{30, 30, kRedPx}, {70, 70, kClear}, {5, 5, kClear}}},
      {"window origin moves the drawing",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // With the window origin at -50, logical 0 falls on pixel 50, so 0..40 lands on 50..90 in
         // x.
         e.Add(kSetWindowOrgEx, {-50, 0}).Add(kRectangle, {0, 0, 40, 40});
         return e.File();
       },
       {{70, 20, kRedPx}, {20, 20, kClear}}},
      {"isotropic keeps the aspect ratio",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // Mode 7 maps a 100 x 50 window into 100 x 100 with one scale for both axes, 1, so 0..50
         // fills only the top half.
         e.Add(kSetMapMode, {7}).Add(kSetWindowExtEx, {100, 50});
         e.Add(kSetViewportExtEx, {100, 100}).Add(kRectangle, {0, 0, 100, 50});
         return e.File();
       },
       {{50, 25, kRedPx}, {50, 75, kClear}}},
      {"low metric units point up",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // 0.1 mm units at 5 pixels per mm: 100 units are 50 pixels; y grows upwards.
         e.Add(kSetMapMode, {2}).Add(kRectangle, {0, 0, 100, -100});
         return e.File();
       },
       {{25, 25, kRedPx}, {75, 25, kClear}, {25, 75, kClear}}},
      {"world transform: set, then scaled by a left multiplication",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // A shift of 50 in x; the left multiplication applies the scale of 2 before it, so 0..20
         // becomes 0..40 and then 50..90 in x, and 0..40 in y.
         e.Add(kSetWorldTransform, Floats({1, 0, 0, 1, 50, 0}));
         e.Add(kModifyWorldTransform, Cat({Floats({2, 0, 0, 2, 0, 0}), Words({2})}));
         e.Add(kRectangle, {0, 0, 20, 20});
         return e.File();
       },
       {{70, 30, kRedPx}, {30, 30, kClear}, {70, 60, kClear}}},
      {"world transform reset to identity",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         e.Add(kSetWorldTransform, Floats({1, 0, 0, 1, 50, 50}));
         // Mode 1 resets to identity and ignores the matrix given.
         e.Add(kModifyWorldTransform, Cat({Floats({0, 0, 0, 0, 0, 0}), Words({1})}));
         e.Add(kRectangle, {0, 0, 20, 20});
         return e.File();
       },
       {{10, 10, kRedPx}, {60, 60, kClear}}},
      {"save and restore, relative and absolute",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // The first save keeps the red brush; the blue brush is made and selected after it.
         e.Add(kSaveDc).Add(kCreateBrushIndirect, {2, 0, kBlue, 0}).Add(kSelectObject, {2});
         e.Add(kSaveDc).Add(kSetWindowOrgEx, {-50, -50});
         e.Add(kRestoreDc, {-1}).Add(kRectangle, {0, 0, 20, 20});   // blue, origin back
         // An absolute restore to level 1 goes back to the first saved state and its red brush.
         e.Add(kRestoreDc, {1}).Add(kRectangle, {50, 50, 70, 70});  // red
         return e.File();
       },
       {{10, 10, kBluePx}, {60, 60, kRedPx}}},
  };
  CheckCases(cases);
}

TEST(EnhancedPlayer, ClippingRectanglesRegionsAndPaths) {
  auto fillAll = [](TEmf& e) {
    // Slot 15 is the last of the 16 slots.
    SolidBrush(e, 15, kRed);
    NoPen(e);
    e.Add(kRectangle, {0, 0, 100, 100});
  };
  std::vector<TCase> cases = {
      {"intersect",
       [&] {
         TEmf e;
         e.Add(kIntersectClipRect, {0, 0, 50, 100});
         fillAll(e);
         return e.File();
       },
       {{25, 50, kRedPx}, {75, 50, kClear}}},
      {"exclude",
       [&] {
         TEmf e;
         e.Add(kExcludeClipRect, {0, 0, 50, 100});
         fillAll(e);
         return e.File();
       },
       {{25, 50, kClear}, {75, 50, kRedPx}}},
      {"region copy then or",
       [&] {
         TEmf e;
         // The words are the region's size in bytes, 48, and the mode: 5 copies, and 2 joins the
         // region to the clip.
         e.Add(kExtSelectClipRgn, Cat({Words({48, 5}), Region({{0, 0, 50, 50}})}));
         e.Add(kExtSelectClipRgn, Cat({Words({48, 2}), Region({{50, 50, 100, 100}})}));
         fillAll(e);
         return e.File();
       },
       {{25, 25, kRedPx}, {75, 75, kRedPx}, {75, 25, kClear}, {25, 75, kClear}}},
      {"region and",
       [&] {
         TEmf e;
         e.Add(kExtSelectClipRgn, Cat({Words({48, 5}), Region({{0, 0, 60, 60}})}));
         // Mode 1 keeps only the overlap, 40..60.
         e.Add(kExtSelectClipRgn, Cat({Words({48, 1}), Region({{40, 40, 100, 100}})}));
         fillAll(e);
         return e.File();
       },
       {{50, 50, kRedPx}, {20, 20, kClear}, {80, 80, kClear}}},
      {"region xor",
       [&] {
         TEmf e;
         e.Add(kExtSelectClipRgn, Cat({Words({48, 5}), Region({{0, 0, 60, 60}})}));
         // Mode 3 keeps both squares but removes their overlap.
         e.Add(kExtSelectClipRgn, Cat({Words({48, 3}), Region({{40, 40, 100, 100}})}));
         fillAll(e);
         return e.File();
       },
       {{50, 50, kClear}, {20, 20, kRedPx}, {80, 80, kRedPx}}},
      {"region diff",
       [&] {
         TEmf e;
         e.Add(kExtSelectClipRgn, Cat({Words({48, 5}), Region({{0, 0, 60, 60}})}));
         // Mode 4 keeps the first square without the overlap.
         e.Add(kExtSelectClipRgn, Cat({Words({48, 4}), Region({{40, 40, 100, 100}})}));
         fillAll(e);
         return e.File();
       },
       {{50, 50, kClear}, {20, 20, kRedPx}, {80, 80, kClear}}},
      {"copy with no region resets the clip",
       [&] {
         TEmf e;
         // A region size of 0 in copy mode removes the clip.
         e.Add(kIntersectClipRect, {0, 0, 10, 10}).Add(kExtSelectClipRgn, {0, 5});
         fillAll(e);
         return e.File();
       },
       {{50, 50, kRedPx}}},
      {"clip restored with the state",
       [&] {
         TEmf e;
         // The clip is saved with the state, so restoring removes it.
         e.Add(kSaveDc).Add(kIntersectClipRect, {0, 0, 10, 10}).Add(kRestoreDc, {-1});
         fillAll(e);
         return e.File();
       },
       {{50, 50, kRedPx}}},
      {"path filled",
       [] {
         TEmf e;
         SolidBrush(e, 1, kBlue);
         e.Add(kBeginPath).Add(kMoveToEx, {10, 10}).Add(kLineTo, {90, 10}).Add(kLineTo, {90, 90});
         // FillPath fills the closed triangle above its diagonal from (10, 10) to (90, 90).
         e.Add(kCloseFigure).Add(kEndPath).Add(kFillPath, Bounds());
         return e.File();
       },
       {{80, 30, kBluePx}, {20, 80, kClear}}},
      {"path stroked only",
       [] {
         TEmf e;
         SolidBrush(e, 1, kBlue);
         e.Add(kCreatePen, {2, 0, 6, 0, kRed}).Add(kSelectObject, {2});
         // A stroked path draws only the line, not the selected blue brush.
         e.Add(kBeginPath).Add(kMoveToEx, {10, 50}).Add(kLineTo, {90, 50}).Add(kEndPath);
         e.Add(kStrokePath, Bounds());
         return e.File();
       },
       {{50, 50, kRedPx}, {50, 30, kClear}}},
      {"aborted path draws nothing",
       [] {
         TEmf e;
         SolidBrush(e, 1, kBlue);
         // Shapes in an aborted path stay undrawn, even after FillPath.
         e.Add(kBeginPath).Add(kRectangle, {0, 0, 100, 100}).Add(kAbortPath);
         e.Add(kFillPath, Bounds());
         return e.File();
       },
       {{50, 50, kClear}}},
      {"path as clip",
       [&] {
         TEmf e;
         e.Add(kBeginPath).Add(kEllipse, {0, 0, 100, 100}).Add(kEndPath);
         // Mode 5 makes the ellipse the clip, which cuts off the corners.
         e.Add(kSelectClipPath, {5});
         fillAll(e);
         return e.File();
       },
       {{50, 50, kRedPx}, {3, 3, kClear}, {97, 97, kClear}}},
      {"regions filled, painted and framed",
       [] {
         TEmf e;
         e.Add(kCreateBrushIndirect, {1, 0, kBlue, 0});
         // The words are bounds, a region size of 48 and brush slot 1, a slot created but never
         // selected.
         e.Add(kFillRgn, Cat({Bounds(), Words({48, 1}), Region({{0, 0, 30, 30}})}));
         SolidBrush(e, 2, kRed);
         // PaintRgn uses the selected brush, the red one in slot 2.
         e.Add(kPaintRgn, Cat({Bounds(), Words({48}), Region({{40, 0, 70, 30}})}));
         // FrameRgn with brush slot 1 and a frame 3 by 3: the edge at x 1 turns blue and the
         // inside stays clear.
         e.Add(kFrameRgn, Cat({Bounds(), Words({48, 1, 3, 3}), Region({{0, 50, 50, 100}})}));
         return e.File();
       },
       {{15, 15, kBluePx}, {55, 15, kRedPx}, {1, 75, kBluePx}, {25, 75, kClear}}},
  };
  CheckCases(cases);
}

TEST(EnhancedPlayer, RasterOperations) {
  std::vector<TCase> cases = {
      {"R2_NOT inverts what is under the shape",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // With mode 6 the red under the left half becomes (0, 255, 255).
         e.Add(kRectangle, {0, 0, 100, 100}).Add(kSetRop2, {6});
         e.Add(kRectangle, {0, 0, 50, 100});
         return e.File();
       },
       {{25, 50, {0, 255, 255, 255}}, {75, 50, kRedPx}}},
      {"R2_NOP draws nothing",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // With mode 11 no pixel is touched.
         e.Add(kSetRop2, {11}).Add(kRectangle, {0, 0, 100, 100});
         return e.File();
       },
       {{50, 50, kClear}}},
      {"R2_XORPEN",
       [] {
         TEmf e;
         SolidBrush(e, 1, kRed);
         NoPen(e);
         // XOR of red with a white brush also gives (0, 255, 255) on the left half.
         e.Add(kRectangle, {0, 0, 100, 100}).Add(kSetRop2, {7});
         SolidBrush(e, 2, 0xFFFFFF);
         e.Add(kRectangle, {0, 0, 50, 100});
         return e.File();
       },
       {{25, 50, {0, 255, 255, 255}}, {75, 50, kRedPx}}},
  };
  CheckCases(cases);
}

TEST(EnhancedPlayer, Bitmaps) {
  std::vector<TCase> cases = {
      {"StretchDIBits enlarges with sharp pixels, bottom row first",
       [] {
         TEmf e;
         const Bytes info = TwoByTwoInfo(), bits = TwoByTwoBits();
         // The info header follows the 80-byte fixed part: 8 bytes of type and size, 16 of bounds
         // and 14 words, then the bits follow the info header.
         const int32_t offInfo = 80, offBits = 80 + static_cast<int32_t>(info.size());
         // The words are the destination at 10, 10, the source at 0, 0 of size 2 x 2, offsets and
         // sizes, usage 0, a raster operation, and a destination of 80 x 80. Each source pixel
         // covers 40 x 40, split at 50.
         e.Add(kStretchDiBits,
               Cat({Bounds(),
                    Words({10, 10, 0, 0, 2, 2, offInfo, static_cast<int32_t>(info.size()), offBits,
                           static_cast<int32_t>(bits.size()), 0, 0x00CC0020, 80, 80}),
                    info, bits}));
         return e.File();
       },
       {{20, 20, kBluePx},
        {80, 20, kWhitePx},
        {20, 80, kRedPx},
        {80, 80, kGreenPx},
        {5, 5, kClear},
        {49, 49, kBluePx},
        {51, 51, kGreenPx}}},
      {"BitBlt without a bitmap paints the brush",
       [] {
         TEmf e;
         SolidBrush(e, 1, kGreen);
         // The destination is 0, 0 by 50 x 50, followed by the transform and six zero words, so
         // there is no bitmap and the green brush paints the area.
         Bytes b = Cat({Bounds(), Words({0, 0, 50, 50, 0x00F00021, 0, 0}),
                        Floats({1, 0, 0, 1, 0, 0}), Words({0, 0, 0, 0, 0, 0})});
         e.Add(kBitBlt, b);
         return e.File();
       },
       {{25, 25, kGreenPx}, {75, 75, kClear}}},
  };
  CheckCases(cases);
}

TEST(EnhancedPlayer, CommentsAndUnknownRecordsAreSkipped) {
  TEmf e;
  Bytes plus = Words({0x2B464D45, 16});  // "EMF+" then data
  fixtures::Append(plus, Words({0x4001, 12, 0}));
  // Type 250 is not in the list above; the player skips it together with the comment.
  e.Add(kComment, plus).Add(250, {1, 2, 3});
  SolidBrush(e, 1, kRed);
  NoPen(e);
  e.Add(kRectangle, {0, 0, 100, 100});
  const TRaster r = DrawFile(e.File());
  EXPECT_TRUE(Near(At(r, 50, 50), kRedPx));
}

TEST(EnhancedPlayer, TextIsDrawnWhereItsAlignmentPutsIt) {
  auto textFile = [](int32_t align, int32_t escapement) {
    TEmf e;
    // Height -30 asks for characters 30 units tall.
    e.Add(kExtCreateFontIndirectW, Cat({Words({1}), LogFont(-30, escapement, "Arial")}));
    e.Add(kSelectObject, {1}).Add(kSetBkMode, {1}).Add(kSetTextAlign, {align});
    e.Add(kExtTextOutW, TextOut(50, 50, "HHH", 0, {0, 0, 0, 0}));
    return e.File();
  };
  // Left and top: the text lies right of and below the point.
  TRaster r = DrawFile(textFile(0, 0));
  // Ink lies right of and below the point (50, 50); the small margins in the zero checks allow for
  // antialiasing.
  EXPECT_GT(Covered(r, 50, 50, 100, 85), 100);
  EXPECT_EQ(Covered(r, 0, 0, 48, 100), 0);
  EXPECT_EQ(Covered(r, 0, 0, 100, 47), 0);
  // Right and baseline: left of and above the point.
  r = DrawFile(textFile(2 | 24, 0));
  EXPECT_GT(Covered(r, 0, 20, 50, 50), 100);
  EXPECT_EQ(Covered(r, 52, 0, 100, 100), 0);
  EXPECT_EQ(Covered(r, 0, 53, 100, 100), 0);
  // Centred, escapement 90 degrees: the text runs upwards from the point.
  r = DrawFile(textFile(24, 900));
  EXPECT_GT(Covered(r, 20, 0, 52, 50), 100);
  EXPECT_EQ(Covered(r, 0, 53, 100, 100), 0);
  EXPECT_EQ(Covered(r, 55, 0, 100, 100), 0);
}

TEST(EnhancedPlayer, TextAdvancesOpaqueRectangleAndColours) {
  TEmf e;
  e.Add(kExtCreateFontIndirectW, Cat({Words({1}), LogFont(-20, 0, "Courier New")}));
  e.Add(kSelectObject, {1}).Add(kSetBkMode, {1}).Add(kSetTextColor, {kBlue});
  e.Add(kSetBkColor, {kGreen});
  // ETO_OPAQUE: the rectangle is filled with the background colour.
  e.Add(kExtTextOutW, TextOut(0, 0, "", 2, {0, 60, 100, 100}));
  // Two characters 80 units apart.
  e.Add(kExtTextOutW, TextOut(5, 5, "II", 0, {0, 0, 0, 0}, {80, 10}));
  const TRaster r = DrawFile(e.File());
  EXPECT_TRUE(Near(At(r, 50, 80), kGreenPx));
  EXPECT_GT(Covered(r, 0, 0, 25, 30), 10);
  EXPECT_GT(Covered(r, 80, 0, 100, 30), 10);
  EXPECT_EQ(Covered(r, 30, 0, 75, 30), 0);
  // Text pixels are the text colour.
  bool blue = false;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 25; ++x) blue |= Near(At(r, x, y), kBluePx, 40);
  EXPECT_TRUE(blue);
}

// ---- Windows metafiles ----

TEST(WindowsPlayer, RecordFamilies) {
  std::vector<TCase> cases = {
      {"new objects take the lowest free slot",
       [] {
         TWmf w;
         WBrush(w, kRed);   // slot 0
         WBrush(w, kBlue);  // slot 1
         w.Add(kWDeleteObject, {0});
         WBrush(w, kGreen);  // slot 0 again
         WNullPen(w);        // slot 2
         // The rectangle's words run bottom, right, top, left, so {50, 50, 0, 0} covers 0..50.
         w.Add(kWSelectObject, {0}).Add(kWSelectObject, {2}).Add(kWRectangle, {50, 50, 0, 0});
         w.Add(kWSelectObject, {1}).Add(kWRectangle, {100, 100, 50, 50});
         return w.File();
       },
       {{25, 25, kGreenPx}, {75, 75, kBluePx}, {75, 25, kClear}}},
      {"window origin and extent map onto the box",
       [] {
         TWmf w;
         WBrush(w, kRed);
         WNullPen(w);
         w.Add(kWSelectObject, {0}).Add(kWSelectObject, {1});
         // A window extent of 1000 over the 100-wide box gives a scale of 1/10: 100..500 lands on
         // 10..50.
         w.Add(kWSetWindowOrg, {0, 0}).Add(kWSetWindowExt, {1000, 1000});
         w.Add(kWRectangle, {500, 500, 100, 100});
         return w.File();
       },
       {{30, 30, kRedPx}, {70, 70, kClear}}},
      {"box not starting at 0",
       [] {
         TWmf w;
         WBrush(w, kRed);
         WNullPen(w);
         w.Add(kWSelectObject, {0}).Add(kWSelectObject, {1});
         w.Add(kWRectangle, {-750, -950, -800, -1000});  // bottom, right, top, left
         // The box starts at x -1000 and y -800, so left -1000, top -800, right -950, bottom -750
         // covers 0..50 on both axes.
         return w.File(-1000, -800);
       },
       {{25, 25, kRedPx}, {75, 75, kClear}}},
      {"polygon, ellipse and pie",
       [] {
         TWmf w;
         WBrush(w, kBlue);
         WNullPen(w);
         w.Add(kWSelectObject, {0}).Add(kWSelectObject, {1});
         // A count of 3, then the points (0, 0), (40, 0), (0, 40).
         w.Add(kWPolygon, {3, 0, 0, 40, 0, 0, 40});
         // An ellipse over 60..100 on both axes.
         w.Add(kWEllipse, {100, 100, 60, 60});
         // From (100, 25) to (50, 25) around the box 50..100 x 0..50: its upper half.
         w.Add(kWPie, {25, 50, 25, 100, 50, 100, 0, 50});
         return w.File();
       },
       {{10, 10, kBluePx},
        {35, 35, kClear},
        {80, 80, kBluePx},
        {75, 15, kBluePx},
        {75, 40, kClear}}},
      {"poly-polygon and polyline with a pen",
       [] {
         TWmf w;
         WBrush(w, kRed);
         // Style 0, width 6, an unused word, then the colour in two words: 0x00FF and 0 give red.
         w.Add(kWCreatePen, {0, 6, 0, 0x00FF, 0});  // red, 6 wide
         w.Add(kWSelectObject, {0});
         // Two polygons of 3 points each: triangles in opposite corners.
         w.Add(kWPolyPolygon, {2, 3, 3, 0, 0, 30, 0, 0, 30, 100, 100, 70, 100, 100, 70});
         // Slot 1 holds the pen; the line runs across y 50 at full width.
         w.Add(kWSelectObject, {1}).Add(kWPolyline, {2, 0, 50, 100, 50});
         return w.File();
       },
       {{8, 8, kRedPx}, {92, 92, kRedPx}, {50, 50, {255, 0, 0, 255}}, {50, 30, kClear}}},
      {"save, clip and restore",
       [] {
         TWmf w;
         WBrush(w, kRed);
         WNullPen(w);
         w.Add(kWSelectObject, {0}).Add(kWSelectObject, {1});
         // The clip keeps x 0..50 by y 0..100.
         w.Add(kWSaveDc).Add(kWIntersectClipRect, {100, 50, 0, 0});
         w.Add(kWRectangle, {50, 100, 0, 0});  // top half: clipped to the left
         // Restoring removes the clip, so the bottom-right rectangle is drawn whole.
         w.Add(kWRestoreDc, {-1}).Add(kWRectangle, {100, 100, 50, 0});
         return w.File();
       },
       {{25, 25, kRedPx}, {75, 25, kClear}, {75, 75, kRedPx}}},
      {"set pixel and raster operation",
       [] {
         TWmf w;
         w.Add(kWSetPixel, {0x00FF, 0, 20, 10});  // red at (10, 20)
         WBrush(w, kRed);
         WNullPen(w);
         w.Add(kWSelectObject, {0}).Add(kWSelectObject, {1});
         // From here on, mode 6 inverts the lower right corner from x 50, so at x 90 the red turns
         // (0, 255, 255).
         w.Add(kWRectangle, {100, 100, 50, 50}).Add(kWSetRop2, {6});
         w.Add(kWRectangle, {100, 100, 50, 75});
         return w.File();
       },
       {{10, 20, kRedPx}, {60, 75, kRedPx}, {90, 75, {0, 255, 255, 255}}}},
      {"stretched bitmap",
       [] {
         TWmf w;
         Bytes raw = Cat({TwoByTwoInfo(), TwoByTwoBits()});
         // rop, colour use, source h, w, y, x, destination h, w, y, x.
         w.Add(kWStretchDib, {0x0020, 0x00CC, 0, 2, 2, 0, 0, 100, 100, 0, 0}, raw);
         return w.File();
       },
       {{25, 25, kBluePx}, {75, 25, kWhitePx}, {25, 75, kRedPx}, {75, 75, kGreenPx}}},
      {"region selected as clip, region filled; escapes skipped",
       [] {
         TWmf w;
         Bytes region;
         for (int16_t v : {0, 6, 0, 0, 0, 1, 0, 0, 0, 50, 100})
           Put16(region, static_cast<uint16_t>(v));
         for (int16_t v : {2, 0, 100, 0, 50, 2}) Put16(region, static_cast<uint16_t>(v));
         // An escape record, which the player skips.
         w.Add(kWEscape, {15, 2, 0});
         w.Add(kWCreateRegion, {}, region);  // slot 0: x 0..50, y 0..100
         WBrush(w, kRed);                    // slot 1
         WNullPen(w);                        // slot 2
         w.Add(kWSelectClipRegion, {0}).Add(kWSelectObject, {1}).Add(kWSelectObject, {2});
         w.Add(kWRectangle, {100, 100, 0, 0});
         return w.File();
       },
       {{25, 50, kRedPx}, {75, 50, kClear}}},
  };
  CheckCases(cases);
}

TEST(WindowsPlayer, TextOut) {
  TWmf w;
  Bytes font;
  // Height -30, weight 700, then eight one-byte fields and a zero-terminated face name in single
  // bytes.
  for (int16_t v : {-30, 0, 0, 0, 700}) Put16(font, static_cast<uint16_t>(v));
  font.insert(font.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  for (char c : std::string("Times New Roman")) font.push_back(static_cast<uint8_t>(c));
  font.push_back(0);
  w.Add(kWCreateFont, {}, font).Add(kWSelectObject, {0}).Add(kWSetBkMode, {1});
  // Three characters padded to an even length, then y and then x.
  Bytes text = {'W', 'W', 'W', 0};
  Put16(text, 50);  // y
  Put16(text, 10);  // x
  w.Add(kWTextOut, {3}, text);
  const TRaster r = DrawFile(w.File());
  EXPECT_GT(Covered(r, 10, 50, 100, 85), 100);
  EXPECT_EQ(Covered(r, 0, 0, 100, 47), 0);
  EXPECT_EQ(Covered(r, 0, 0, 8, 100), 0);
}

// ---- hostile records ----

// Draws bytes straight through the player, as the payload checks would not let
// them through TMetafile.
TRaster PlayDirect(const Bytes& bytes, metafiles::TMetafileKind kind, int32_t size = 100) {
  // Bypasses TMetafile and hands the bytes straight to the current player, with a box of 100 x
  // 100.
  metafiles::TPlayRequest request;
  request.Bytes = bytes;
  request.Kind = kind;
  request.Width = size;
  request.Height = size;
  request.BoxRight = 100;
  request.BoxBottom = 100;
  const metafiles::TMetafilePlayer player = metafiles::CurrentMetafilePlayer();
  // EXPECT rather than ASSERT, since this function returns a value; an empty raster comes back
  // when no player is set.
  EXPECT_NE(player, nullptr);
  return player != nullptr ? player(request) : TRaster{};
}

TEST(HostileRecords, OverrunStopsDrawingAndKeepsWhatWasDrawn) {
  struct Case {
    const char* name;
    Bytes record;
  };
  // Each record is appended raw, with sizes and counts that do not fit its bytes.
  const Case cases[] = {
      {"record size past the end", Words({kRectangle, 4000, 50, 50, 100, 100})},
      {"point count past the record",
       Cat({Words({kPolygon, 36}), Bounds(), Words({0x7FFFFFFF, 1, 2})})},
      {"polygon counts past the points",
       Cat({Words({kPolyPolygon, 52}), Bounds(), Words({2, 3, 2, 0x7FFFFFF0, 0, 0, 50})})},
      {"text longer than its record",
       Cat({Words({kExtTextOutW, 80}), Bounds(), Words({1, 0, 0, 0, 0, 0x10000000, 76, 0}),
            Words({0, 0, 0, 0, 0, 0})})},
      {"region count past its bytes",
       Cat({Words({kExtSelectClipRgn, 56, 40, 5}), Words({32, 1, 0x0FFFFFFF, 0, 0, 0, 0, 0}),
            Words({0, 0})})},
      {"record size not a multiple of 4", Words({kRectangle, 22, 50, 50, 100, 100})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TEmf e;
    SolidBrush(e, 1, kRed);
    NoPen(e);
    e.Add(kRectangle, {0, 0, 50, 50});
    // The hostile record sits between the two rectangles.
    e.Raw(c.record);
    e.Add(kRectangle, {50, 50, 100, 100});  // never reached
    Bytes file = e.File();
    // With the end record gone, nothing but the hostile record stands between the first and the
    // last rectangle.
    file.resize(file.size() - 20);  // without EMR_EOF
    const TRaster r = PlayDirect(file, metafiles::TMetafileKind::Enhanced);
    ASSERT_EQ(r.Width, 100);
    EXPECT_TRUE(Near(At(r, 25, 25), kRedPx));
    EXPECT_TRUE(Near(At(r, 75, 75), kClear));
  }
}

TEST(HostileRecords, OutOfRangeObjectsBoundedStateAndFarCoordinates) {
  TEmf e;
  SolidBrush(e, 1, kRed);
  NoPen(e);
  // Objects outside the table (16 handles) are neither made nor selected.
  e.Add(kCreateBrushIndirect, {5000, 0, kBlue, 0}).Add(kSelectObject, {5000});
  e.Add(kSelectObject, {0x7FFFFFFF}).Add(kDeleteObject, {-1});
  // Far more saves than any picture needs, and restores past them.
  for (int i = 0; i < 5000; ++i) e.Add(kSaveDc);
  // Restores past the saves: relative -100000, 0, and absolute 1 << 30.
  e.Add(kRestoreDc, {-100000}).Add(kRestoreDc, {0}).Add(kRestoreDc, {1 << 30});
  // Coordinates far outside the picture, with a dashed pen and a huge ellipse.
  e.Add(kCreatePen, {2, 1, 1, 0, kBlack}).Add(kSelectObject, {2});
  e.Add(kPolyline, Cat({Bounds(), Words({2, -2000000000, 5, 2000000000, 5})}));
  e.Add(kEllipse, {-2000000000, -2000000000, 2000000000, 2000000000});
  e.Add(kSetWorldTransform, Floats({1e30f, 0, 0, 1e30f, 0, 0}));
  e.Add(kExtCreateFontIndirectW, Cat({Words({3}), LogFont(-2000000000, 0, "Arial")}));
  e.Add(kSelectObject, {3}).Add(kExtTextOutW, TextOut(0, 0, "Big", 0, {0, 0, 0, 0}));
  // A viewport extent of 0x7FFFFFFF over a window extent of 1 makes an extreme scale for the text
  // that follows.
  e.Add(kSetMapMode, {8}).Add(kSetWindowExtEx, {1, 1}).Add(kSetViewportExtEx, {0x7FFFFFFF, 1});
  e.Add(kExtTextOutW, TextOut(0, 0, "Wide", 0, {0, 0, 0, 0}));
  // Back to plain units: drawing goes on with the red brush, which the
  // out-of-range records left selected.
  e.Add(kModifyWorldTransform, Cat({Floats({0, 0, 0, 0, 0, 0}), Words({1})}));
  // Map mode 1 and the stock null pen are set before the check rectangle.
  e.Add(kSetMapMode, {1}).Add(kSelectObject, {kStock | 8}).Add(kRectangle, {40, 40, 60, 60});
  const TRaster r = DrawFile(e.File());
  ASSERT_EQ(r.Width, 100);
  EXPECT_TRUE(Near(At(r, 50, 50), kRedPx));
}

TEST(HostileRecords, WindowsRecordsThatOverrunOrNameMissingObjects) {
  TWmf w;
  WBrush(w, kRed);
  WNullPen(w);
  // Slot 300 lies far past the 8 objects in the header.
  w.Add(kWSelectObject, {0}).Add(kWSelectObject, {1}).Add(kWSelectObject, {300});
  w.Add(kWDeleteObject, {-1}).Add(kWRectangle, {50, 50, 0, 0});
  // 30000 points claimed in a record that holds none.
  w.Add(kWPolygon, {30000, 0, 0});  // more points than the record holds: drawing stops
  w.Add(kWRectangle, {100, 100, 50, 50});
  const Bytes records = w.Records();
  const TRaster r = PlayDirect(records, metafiles::TMetafileKind::Windows);
  EXPECT_TRUE(Near(At(r, 25, 25), kRedPx));
  EXPECT_TRUE(Near(At(r, 75, 75), kClear));
  // Cut in the middle of a record: what came before stays.
  Bytes cut(records.begin(), records.end() - 12);
  EXPECT_TRUE(Near(At(PlayDirect(cut, metafiles::TMetafileKind::Windows), 25, 25), kRedPx));
  // Nothing but a header, or less: an empty drawing of the right size.
  for (size_t size : {0, 5, 18}) {
    const TRaster empty = PlayDirect(Bytes(records.begin(), records.begin() + size),
                                     metafiles::TMetafileKind::Windows, 7);
    EXPECT_EQ(empty.Width, 7);
    EXPECT_EQ(Covered(empty, 0, 0, 7, 7), 0);
  }
}

// ---- drawing leaves the payload alone; the corpus draws ----

TEST(MetafileDrawing, DrawingDoesNotChangeTheWrittenPayload) {
  TEmf e;
  SolidBrush(e, 1, kRed);
  e.Add(kRectangle, {0, 0, 50, 50});
  TWmf w;
  WBrush(w, kRed);
  // The rectangle runs from -30 to 20 in x and from 20 to 70 in y, inside the box that starts at
  // (-30, 20).
  w.Add(kWSelectObject, {0}).Add(kWRectangle, {70, 20, 20, -30});  // the box's top-left half
  for (const Bytes& file : {e.File(), w.File(-30, 20)}) {
    auto picture = LoadFile(file);
    // The block is written before and after drawing; the two must match byte for byte.
    const Bytes before = fixtures::WriteBlock(*picture);
    const TRaster r = picture->Graphic()->Draw();
    EXPECT_TRUE(Near(At(r, 25, 25), kRedPx));
    EXPECT_EQ(fixtures::WriteBlock(*picture), before);
  }
}

TEST(MetafileDrawing, ReportedSizeBeyondTheBudgetDrawsScaledKeepingItsShape) {
  // A frame of 14031 x 9921 recording pixels.
  TEmf e;
  SolidBrush(e, 1, kRed);
  NoPen(e);
  e.Add(kRectangle, {0, 0, 50, 100});
  Bytes file = e.File();
  // Overwrites the frame's right and bottom at offsets 32 and 36; 20 units per recording pixel
  // matches the 5 pixels per millimetre.
  for (auto [at, v] : {std::pair{32, 14031 * 20}, std::pair{36, 9921 * 20}})
    for (int i = 0; i < 4; ++i) file[at + i] = static_cast<uint8_t>(v >> (8 * i));
  auto picture = LoadFile(file);
  EXPECT_EQ(picture->Width(), 14031);
  EXPECT_EQ(picture->Height(), 9921);
  const TRaster r = picture->Graphic()->Draw();
  // Both sides shrink by the same factor, about 0.1735, so 2435 / 1722 keeps the ratio 14031 /
  // 9921 of about 1.414.
  EXPECT_EQ(r.Width, 2435);
  EXPECT_EQ(r.Height, 1722);
  // 50 x 100 recording pixels become about 8.7 x 17.4 pixels.
  EXPECT_TRUE(Near(At(r, 4, 8), kRedPx));
  EXPECT_TRUE(Near(At(r, 12, 8), kClear));
}

// Nothing drawn: no pixel covered.
bool Blank(const TRaster& r) {
  // Checks every fourth byte, starting at 3: the alpha of each pixel.
  for (size_t i = 3; i < r.Pixels.size(); i += 4)
    if (r.Pixels[i] != 0) return false;
  return true;
}

TEST(MetafileCorpus, EveryEnhancedAndPlaceableMetafileDrawsSomething) {
  TESSARO_REQUIRE_CORPUS();
  int drawn = 0;
  for (const std::string folder : {"emf", "wmf"}) {
    for (const auto& path : testing::CorpusFiles(folder)) {
      const Bytes file = testing::ReadFileBytes(path);
      // The first 32-bit value marks placeable files; other files in the wmf folder are skipped.
      const bool placeable = file.size() > 4 && fixtures::Get32(file, 0) == 0x9AC6CDD7;
      if (folder == "wmf" && !placeable) continue;  // not a picture payload
      SCOPED_TRACE(path.string());
      auto picture = LoadFile(file);
      const Bytes before = fixtures::WriteBlock(*picture);
      const TRaster r = picture->Graphic()->Draw();
      EXPECT_FALSE(Blank(r));
      EXPECT_EQ(fixtures::WriteBlock(*picture), before);
      ++drawn;
    }
  }
  // More than 60 files must be drawn, so an empty or missing corpus folder fails the test.
  EXPECT_GT(drawn, 60);
}

TEST(MetafileCorpus, DamagedEnhancedMetafilesDrawOrStopCleanly) {
  TESSARO_REQUIRE_CORPUS();
  for (const auto& path : testing::CorpusFiles("emf-corrupted")) {
    if (path.extension() != ".emf") continue;
    SCOPED_TRACE(path.string());
    const Bytes file = testing::ReadFileBytes(path);
    try {
      auto picture = LoadFile(file);
      const TRaster r = picture->Graphic()->Draw();
      // Whatever is drawn, the raster holds exactly 4 bytes for each pixel.
      EXPECT_EQ(r.Pixels.size(), static_cast<size_t>(r.Width) * r.Height * 4);
    } catch (const Exception&) {
      // Refused as a payload: nothing to draw.
    }
    // The player itself, given the bytes whatever the payload checks say.
    const TRaster direct = PlayDirect(file, metafiles::TMetafileKind::Enhanced, 64);
    EXPECT_EQ(direct.Width, 64);
  }
}

}  // namespace
}  // namespace tessaro
