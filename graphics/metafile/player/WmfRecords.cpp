// Windows metafile records (after the placeable header). Coordinates are
// 16-bit; parameters are stored in reverse order of the call's arguments;
// created objects take the lowest free slot of the object table.
#include <QPolygonF>
#include <QRegion>
#include <optional>
#include <set>
#include <vector>

#include "DibAdapter.h"
#include "GdiContext.h"
#include "LittleEndian.h"
#include "Players.h"

namespace tessaro::metafiles::player {

namespace {

// Function numbers as stored in each record's function word; a record whose number is not listed
// here reaches the default case of Record and is skipped without stopping playback.
enum : uint16_t {
  kEof = 0x0000,
  kSetBkColor = 0x0201,
  kSetBkMode = 0x0102,
  kSetMapMode = 0x0103,
  kSetRop2 = 0x0104,
  kSetPolyFillMode = 0x0106,
  kSetTextColor = 0x0209,
  kSetWindowOrg = 0x020B,
  kSetWindowExt = 0x020C,
  kOffsetWindowOrg = 0x020F,
  kScaleWindowExt = 0x0410,
  kLineTo = 0x0213,
  kMoveTo = 0x0214,
  kExcludeClipRect = 0x0415,
  kIntersectClipRect = 0x0416,
  kArc = 0x0817,
  kEllipse = 0x0418,
  kPie = 0x081A,
  kRectangle = 0x041B,
  kRoundRect = 0x061C,
  kPatBlt = 0x061D,
  kSaveDc = 0x001E,
  kSetPixel = 0x041F,
  kOffsetClipRgn = 0x0220,
  kTextOut = 0x0521,
  kPolygon = 0x0324,
  kPolyline = 0x0325,
  kRestoreDc = 0x0127,
  kFillRegion = 0x0228,
  kFrameRegion = 0x0429,
  kInvertRegion = 0x012A,
  kPaintRegion = 0x012B,
  kSelectClipRegion = 0x012C,
  kSelectObject = 0x012D,
  kSetTextAlign = 0x012E,
  kChord = 0x0830,
  kExtTextOut = 0x0A32,
  kSetDibToDev = 0x0D33,
  kPolyPolygon = 0x0538,
  kDibBitBlt = 0x0940,
  kDibStretchBlt = 0x0B41,
  kDibCreatePatternBrush = 0x0142,
  kStretchDib = 0x0F43,
  kDeleteObject = 0x01F0,
  kCreatePalette = 0x00F7,
  kCreatePatternBrush = 0x01F9,
  kCreatePenIndirect = 0x02FA,
  kCreateFontIndirect = 0x02FB,
  kCreateBrushIndirect = 0x02FC,
  kCreateRegion = 0x06FF,
};

// Play never reads the bytes before this offset: a shorter buffer draws nothing, and the first
// record is taken from here.
constexpr size_t kHeaderSize = 18;
// Caps growth of the object table in AddObject; once it is reached, new objects are dropped, so
// every slot index fits the 16-bit index words that later records carry.
constexpr size_t kMaxObjects = 65535;

// One record's parameters (after its size and function); every read is
// checked against them.
class TParams {
 public:
  explicit TParams(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  size_t Words() const { return bytes_.size() / 2; }
  // Compares without forming at + n, so large values cannot wrap: with 10 bytes, at 8 and n 4 fail
  // because 4 > 10 - 8.
  bool Has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
  // Arguments are word indexes, so word k starts at byte 2k; W is the signed reading used for
  // coordinates, U the unsigned one used for counts and indexes.
  int16_t W(size_t word) const { return static_cast<int16_t>(Le16(bytes_, word * 2)); }
  uint16_t U(size_t word) const { return Le16(bytes_, word * 2); }
  // A 32-bit value taking words `word` and `word + 1`, as colours and raster operations are
  // stored.
  uint32_t U32(size_t word) const { return Le32(bytes_, word * 2); }
  // Unlike W and U, `at` here is a byte offset.
  uint8_t Byte(size_t at) const { return bytes_[at]; }
  // `at` must not pass Size(); Packed checks this with Has(at, 0) before calling.
  std::span<const uint8_t> From(size_t at) const { return bytes_.subspan(at); }

 private:
  std::span<const uint8_t> bytes_;
};

// A rectangle stored as bottom, right, top, left from word `at`.
QRectF ReversedRect(const TParams& p, size_t at) {
  // QRectF is built from two corners, so its width is right - left exactly. Words bottom 40, right
  // 30, top 10, left 5 give (5, 10) to (30, 40).
  return QRectF(QPointF(p.W(at + 3), p.W(at + 2)), QPointF(p.W(at + 1), p.W(at)));
}

// Walks the records and turns each into calls on a TGdiContext. That context lives on Play's stack
// and gdi_ points to it only while Play runs, so Record, AddObject, DeleteObject and the lookups
// must not be called outside Play.
class TWmfPlayer {
 public:
  TWmfPlayer(std::span<const uint8_t> records, QRect box, QImage& image)
      : records_(records), box_(box), image_(image) {}

  void Play() {
    // Too short to reach the first record: the image is left as it was given.
    if (records_.size() < kHeaderSize) return;
    // An identity device transform makes the recording device's pixels the image's pixels.
    TGdiContext gdi(image_, QTransform(), 96 / 25.4);
    gdi_ = &gdi;
    // The placeable box is the window; the whole raster is the viewport.
    TDcState& dc = gdi.Dc();
    // Mode 8 is the anisotropic mode that the SetMapMode case also keeps. It lets the window and
    // viewport scale independently, so the whole box stretches over the whole raster.
    dc.MapMode = 8;
    dc.WindowOrg = QPointF(box_.left(), box_.top());
    // A zero box side is replaced by 1, so the window extent never starts at zero.
    dc.WindowExt =
        QSizeF(box_.width() != 0 ? box_.width() : 1, box_.height() != 0 ? box_.height() : 1);
    // The viewport origin stays at the default (0, 0).
    dc.ViewportExt = QSizeF(image_.width(), image_.height());
    // The table starts empty and grows one slot at a time in AddObject.
    gdi.ResizeObjects(0);

    size_t at = kHeaderSize;
    // Six bytes are the 32-bit size in words plus the 16-bit function. `at` never passes the end,
    // because it only advances by a size checked against what remains, so the subtraction cannot
    // wrap.
    while (records_.size() - at >= 6) {
      // Widened before doubling so a huge word count cannot overflow; a size of 5 words is 10
      // bytes: 6 of header and 2 parameter words.
      const uint64_t size = uint64_t{Le32(records_, at)} * 2;
      const uint16_t function = Le16(records_, at + 4);
      // A size under 6 would never advance `at`, and one past the end would read beyond the
      // buffer; either ends playback.
      if (size < 6 || size > records_.size() - at) break;
      const TParams params(records_.subspan(at + 6, static_cast<size_t>(size - 6)));
      // Checked only after the size is validated, so a truncated end record stops the loop the
      // same way.
      if (function == kEof) break;
      // False means the record was too short for the parameters its function needs; playback
      // stops, and what is already drawn stays.
      if (!Record(function, params)) break;
      at += static_cast<size_t>(size);
    }
    gdi_ = nullptr;
  }

 private:
  // The lowest free slot of the object table, or none when it is full.
  void AddObject(TGdiObject object) {
    // free_ is ordered, so its first element is the lowest freed slot. Every freed slot lies below
    // ObjectCount, so reusing it before growing always gives the lowest free slot of the table.
    size_t slot;
    if (!free_.empty()) {
      slot = *free_.begin();
      free_.erase(free_.begin());
    } else if (gdi_->ObjectCount() < kMaxObjects) {
      slot = gdi_->ObjectCount();
      gdi_->ResizeObjects(slot + 1);
    } else {
      // Table full: the object is dropped, and its would-be index refers to nothing.
      return;
    }
    gdi_->PutObject(slot, std::move(object));
  }

  void DeleteObject(size_t slot) {
    // Out-of-range indexes and slots whose Object is null are ignored, so only slots that held an
    // object go back into free_.
    if (slot >= gdi_->ObjectCount() || gdi_->Object(slot) == nullptr) return;
    gdi_->DeleteObject(slot);
    free_.insert(slot);
  }

  // A packed bitmap from byte `at` of the parameters to their end.
  static QImage Packed(const TParams& p, size_t at) {
    // Past the end of the parameters the result is a null image, which the callers treat as no
    // bitmap.
    if (!p.Has(at, 0)) return {};
    return PackedDibToImage(p.From(at));
  }

  static std::optional<QPolygonF> Points(const TParams& p, size_t word, size_t count) {
    // Each point is x then y (not reversed). Word 1 with count 3 needs 7 words; the first test
    // keeps count * 2 from wrapping.
    if (count > p.Words() || word + count * 2 > p.Words()) return {};
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(count));
    for (size_t i = 0; i < count; ++i) points << QPointF(p.W(word + i * 2), p.W(word + i * 2 + 1));
    return points;
  }

  // A region object: header, bounding box, then scans of left-right pairs.
  static std::optional<QRegion> Region(const TParams& p) {
    // Eleven words come before the first scan; word 5 holds the scan count.
    if (p.Words() < 11) return {};
    const size_t scans = p.U(5);
    std::vector<QRegion> parts;
    size_t word = 11;
    for (size_t s = 0; s < scans; ++s) {
      if (word + 3 > p.Words()) return {};
      // A scan is its value count, top and bottom, that many left/right values, then one more word
      // that is skipped.
      const size_t count = p.U(word);
      const int top = p.W(word + 1), bottom = p.W(word + 2);
      // This check also covers the trailing word, so every word read for the scan is in range.
      if (word + 3 + count + 1 > p.Words()) return {};
      // Values are taken in pairs; an odd count leaves the last one unused.
      for (size_t i = 0; i + 1 < count; i += 2) {
        const int left = p.W(word + 3 + i), right = p.W(word + 3 + i + 1);
        // Empty or inverted spans are dropped. Right and bottom are exclusive: left 2, right 5
        // gives QRect columns 2 to 4.
        if (right > left && bottom > top)
          parts.emplace_back(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
      }
      word += 3 + count + 1;
    }
    // Unites neighbours pairwise, halving the list each pass (5 parts become 3, then 2, then 1)
    // instead of adding each part to one growing region.
    while (parts.size() > 1) {
      std::vector<QRegion> next;
      for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i] | parts[i + 1]);
      if (parts.size() % 2 != 0) next.push_back(parts.back());
      parts.swap(next);
    }
    // A region with no scans, or only empty spans, is an empty QRegion.
    return parts.empty() ? QRegion() : parts.front();
  }

  // Null when the slot is empty or out of range, or holds an object of another kind; callers then
  // skip the drawing.
  const TLogRegion* RegionAt(size_t slot) const {
    const TGdiObject* o = gdi_->Object(slot);
    return o ? std::get_if<TLogRegion>(o) : nullptr;
  }
  const TLogBrush* BrushAt(size_t slot) const {
    const TGdiObject* o = gdi_->Object(slot);
    return o ? std::get_if<TLogBrush>(o) : nullptr;
  }

  // Each byte becomes the character with the same code (Latin-1); the font's character set is not
  // consulted.
  static QString Latin1(std::span<const uint8_t> bytes) {
    QString text;
    text.reserve(static_cast<qsizetype>(bytes.size()));
    for (uint8_t b : bytes) text += QChar(static_cast<char16_t>(b));
    return text;
  }

  bool Record(uint16_t function, const TParams& p) {
    TGdiContext& g = *gdi_;
    TDcState& dc = g.Dc();
    // Records shorter than their fixed parameters make Record return false, which ends playback.
    auto need = [&](size_t words) { return p.Words() >= words; };
    switch (function) {
      case kSetBkColor:
      case kSetTextColor:
        if (!need(2)) return false;
        (function == kSetBkColor ? dc.BkColor : dc.TextColor) = ColorRef(p.U32(0));
        return true;
      case kSetBkMode:
      case kSetRop2:
      case kSetPolyFillMode:
      case kSetTextAlign:
      case kSetMapMode:
        if (!need(1)) return false;
        if (function == kSetBkMode) dc.BkMode = p.U(0);
        if (function == kSetRop2) dc.Rop2 = p.U(0);
        if (function == kSetPolyFillMode) dc.PolyFillMode = p.U(0);
        if (function == kSetTextAlign) dc.TextAlign = p.U(0);
        // The mapping mode stays anisotropic: the box is mapped onto the raster.
        return true;
      case kSetWindowOrg:
      case kSetWindowExt:
      case kOffsetWindowOrg: {
        if (!need(2)) return false;
        // Parameters are reversed: y is in word 0 and x in word 1.
        const double y = p.W(0), x = p.W(1);
        if (function == kSetWindowOrg) dc.WindowOrg = QPointF(x, y);
        if (function == kOffsetWindowOrg) dc.WindowOrg += QPointF(x, y);
        // A zero extent is ignored, so the window extent stays non-zero.
        if (function == kSetWindowExt && x != 0 && y != 0) dc.WindowExt = QSizeF(x, y);
        return true;
      }
      case kScaleWindowExt: {
        if (!need(4)) return false;
        // Stored as y denominator, y numerator, x denominator, x numerator; a width of 100 with xn
        // 3 and xd 2 becomes 150. Any zero leaves the extent unchanged.
        const double yd = p.W(0), yn = p.W(1), xd = p.W(2), xn = p.W(3);
        if (xd != 0 && yd != 0 && xn != 0 && yn != 0)
          dc.WindowExt = QSizeF(dc.WindowExt.width() * xn / xd, dc.WindowExt.height() * yn / yd);
        return true;
      }
      case kLineTo:
      case kMoveTo:
        if (!need(2)) return false;
        if (function == kLineTo) {
          // As with every point here, y is in word 0 and x in word 1.
          g.LineTo(QPointF(p.W(1), p.W(0)));
        } else {
          g.MoveTo(QPointF(p.W(1), p.W(0)));
        }
        return true;
      case kExcludeClipRect:
      case kIntersectClipRect:
        if (!need(4)) return false;
        if (function == kExcludeClipRect) {
          g.ExcludeClipRect(ReversedRect(p, 0));
        } else {
          g.IntersectClipRect(ReversedRect(p, 0));
        }
        return true;
      case kOffsetClipRgn:
        if (!need(2)) return false;
        g.OffsetClip(QPointF(p.W(1), p.W(0)));
        return true;
      case kArc:
      case kPie:
      case kChord: {
        if (!need(8)) return false;
        // End point in words 0 and 1, start point in words 2 and 3, bounding box from word 4.
        const QPointF end(p.W(1), p.W(0)), start(p.W(3), p.W(2));
        const TGdiContext::TArc kind = function == kArc   ? TGdiContext::TArc::Arc
                                       : function == kPie ? TGdiContext::TArc::Pie
                                                          : TGdiContext::TArc::Chord;
        g.Arc(kind, ReversedRect(p, 4), start, end);
        return true;
      }
      case kEllipse:
      case kRectangle:
        if (!need(4)) return false;
        if (function == kEllipse) {
          g.Ellipse(ReversedRect(p, 0));
        } else {
          g.Rectangle(ReversedRect(p, 0));
        }
        return true;
      case kRoundRect:
        if (!need(6)) return false;
        // Corner height is in word 0 and width in word 1; the box follows from word 2.
        g.RoundRect(ReversedRect(p, 2), QSizeF(p.W(1), p.W(0)));
        return true;
      case kPatBlt:
        if (!need(6)) return false;
        // The 32-bit operation takes words 0 and 1, then height, width, y and x.
        g.PatBlt(QRectF(p.W(5), p.W(4), p.W(3), p.W(2)), p.U32(0));
        return true;
      case kSaveDc:
        g.SaveDc();
        return true;
      case kRestoreDc:
        if (!need(1)) return false;
        g.RestoreDc(p.W(0));
        return true;
      case kSetPixel:
        if (!need(4)) return false;
        g.SetPixel(QPointF(p.W(3), p.W(2)), ColorRef(p.U32(0)));
        return true;
      case kTextOut: {
        if (!need(1)) return false;
        const size_t length = p.U(0);
        // The string is padded to whole words: length 5 takes 3 words, so y is in word 4 and x in
        // word 5.
        const size_t padded = (length + 1) / 2;
        if (!need(1 + padded + 2)) return false;
        // The characters start at byte 2, right after the length word; need() above keeps the
        // subspan in range.
        const QString text = Latin1(p.From(2).subspan(0, length));
        const QPointF at(p.W(1 + padded + 1), p.W(1 + padded));
        g.Text(at, text, {}, 0, std::nullopt);
        return true;
      }
      case kExtTextOut: {
        if (!need(4)) return false;
        // Here y is word 0, x word 1, then length and options. The rectangle's four words are
        // present only with the opaque or clipped option, and are read left, top, right, bottom.
        const QPointF at(p.W(1), p.W(0));
        const size_t length = p.U(2);
        const uint16_t options = p.U(3);
        size_t word = 4;
        std::optional<QRectF> rect;
        if (options & (kEtoOpaque | kEtoClipped)) {
          if (!need(8)) return false;
          rect = QRectF(QPointF(p.W(4), p.W(5)), QPointF(p.W(6), p.W(7)));
          word = 8;
        }
        const size_t padded = (length + 1) / 2;
        if (!need(word + padded)) return false;
        const QString text = Latin1(p.From(word * 2).subspan(0, length));
        std::vector<double> advances;
        const size_t dxAt = word + padded;
        // Advances are used only when one is stored for every character; otherwise the list stays
        // empty and Text spaces the characters itself.
        if (p.Words() >= dxAt + length && length > 0) {
          for (size_t i = 0; i < length; ++i) advances.push_back(p.W(dxAt + i));
        }
        g.Text(at, text, advances, options, rect);
        return true;
      }
      case kPolygon:
      case kPolyline: {
        if (!need(1)) return false;
        // Word 0 is the point count and the points follow from word 1.
        const auto points = Points(p, 1, p.U(0));
        if (!points) return false;
        if (function == kPolygon) {
          g.Polygon(*points);
        } else {
          g.Polyline(*points);
        }
        return true;
      }
      case kPolyPolygon: {
        if (!need(1)) return false;
        // Words 1 to polys hold each polygon's point count; all the points follow, and `word`
        // steps two words per point.
        const size_t polys = p.U(0);
        if (!need(1 + polys)) return false;
        size_t word = 1 + polys;
        std::vector<QPolygonF> shapes;
        for (size_t i = 0; i < polys; ++i) {
          const auto points = Points(p, word, p.U(1 + i));
          if (!points) return false;
          shapes.push_back(*points);
          word += size_t{p.U(1 + i)} * 2;
        }
        g.PolyPolygon(shapes);
        return true;
      }
      case kFillRegion:
      case kFrameRegion:
      case kPaintRegion:
      case kInvertRegion: {
        // FrameRegion keeps its region index in word 3, brush in word 2 and frame height and width
        // in words 0 and 1. FillRegion has region in word 1 and brush in word 0. PaintRegion and
        // InvertRegion have only the region, in word 0. regionWord - 1 is evaluated only for the
        // two that have a brush, so it never wraps.
        const size_t regionWord = function == kFrameRegion ? 3 : function == kFillRegion ? 1 : 0;
        if (!need(regionWord + 1)) return false;
        const TLogRegion* region = RegionAt(p.U(regionWord));
        // A missing region skips the drawing but lets playback go on.
        if (region == nullptr) return true;
        if (function == kPaintRegion) {
          g.FillRegion(region->Region, dc.Brush);
        } else if (function == kInvertRegion) {
          g.InvertRegion(region->Region);
        } else if (const TLogBrush* brush = BrushAt(p.U(regionWord - 1))) {
          if (function == kFillRegion) {
            g.FillRegion(region->Region, *brush);
          } else {
            g.FrameRegion(region->Region, *brush, QSizeF(p.W(1), p.W(0)));
          }
        }
        return true;
      }
      case kSelectClipRegion: {
        if (!need(1)) return false;
        if (const TLogRegion* region = RegionAt(p.U(0))) {
          // The region is in logical units and replaces the clip. An index that holds no region
          // resets the clip to the whole raster.
          g.SelectClipRegion(region->Region, kRgnCopy, true);
        } else {
          g.SelectClipRegion(std::nullopt, kRgnCopy, true);
        }
        return true;
      }
      case kSelectObject:
        if (!need(1)) return false;
        // An index that holds nothing is ignored and the selection stays as it was.
        if (const TGdiObject* o = g.Object(p.U(0))) g.SelectObject(*o);
        return true;
      case kDeleteObject:
        if (!need(1)) return false;
        DeleteObject(p.U(0));
        return true;
      case kCreatePenIndirect: {
        if (!need(5)) return false;
        TLogPen pen;
        // The low 4 bits are the style. End-cap and join bits are kept in place, not shifted.
        // Width is word 1 and the colour is in words 3 and 4.
        pen.Style = p.U(0) & 0x0F;
        pen.EndCap = p.U(0) & 0xF00;
        pen.Join = p.U(0) & 0xF000;
        pen.Width = p.W(1);
        pen.Color = ColorRef(p.U32(3));
        pen.Null = pen.Style == 5;
        // Pens at most one unit wide are cosmetic. Wider pens become style 0 unless their style is
        // 6.
        pen.Cosmetic = pen.Width <= 1;
        if (!pen.Cosmetic && pen.Style != 6) pen.Style = 0;
        AddObject(pen);
        return true;
      }
      case kCreateBrushIndirect: {
        if (!need(4)) return false;
        TLogBrush brush;
        // Style 1 gives a null brush and style 2 a hatched one; every other value stays solid. The
        // colour is in words 1 and 2 and the hatch in word 3.
        const uint16_t style = p.U(0);
        brush.Color = ColorRef(p.U32(1));
        brush.Hatch = p.U(3);
        if (style == 1) brush.Style = TLogBrush::Kind::Null;
        if (style == 2) brush.Style = TLogBrush::Kind::Hatched;
        AddObject(brush);
        return true;
      }
      case kDibCreatePatternBrush:
      case kCreatePatternBrush: {
        TLogBrush brush;
        brush.Style = TLogBrush::Kind::Pattern;
        // Only the DIB record's bitmap is read, from byte 4. A pattern that cannot be read still
        // takes a slot, as a solid gray brush, so later indexes still match.
        if (function == kDibCreatePatternBrush && need(2)) brush.Pattern = Packed(p, 4);
        if (brush.Pattern.isNull()) {
          brush.Style = TLogBrush::Kind::Solid;
          brush.Color = Qt::gray;
        }
        AddObject(brush);
        return true;
      }
      case kCreateFontIndirect: {
        // Nine words reach byte 18, where the face name begins; it ends at a zero byte, after 32
        // bytes, or at the end of the parameters.
        if (!need(9)) return false;
        TLogFont font;
        font.Height = p.W(0);
        font.Width = p.W(1);
        font.Escapement = p.W(2);
        font.Weight = p.W(4);
        font.Italic = p.Byte(10) != 0;
        font.Underline = p.Byte(11) != 0;
        font.StrikeOut = p.Byte(12) != 0;
        font.CharSet = p.Byte(13);
        font.PitchAndFamily = p.Byte(17);
        for (size_t i = 18; i < p.Size() && i < 18 + 32; ++i) {
          if (p.Byte(i) == 0) break;
          font.Face += QChar(static_cast<char16_t>(p.Byte(i)));
        }
        AddObject(font);
        return true;
      }
      case kCreatePalette:
        // Palettes are not drawn, but each one takes a slot so that later object indexes line up.
        AddObject(TLogPalette{});
        return true;
      case kCreateRegion: {
        const auto region = Region(p);
        // A malformed region still adds an empty region object, keeping the slot numbering.
        AddObject(TLogRegion{region.value_or(QRegion())});
        return true;
      }
      case kDibBitBlt:
      case kDibStretchBlt:
      case kStretchDib:
      case kSetDibToDev: {
        // Parameters in reverse: raster operation, then source and
        // destination rectangles, then the packed bitmap.
        if (function == kDibBitBlt) {
          if (!need(8)) return false;
          const uint32_t rop = p.U32(0);
          // More than 9 words means a bitmap follows. Without one, the record has one extra word
          // and the destination starts a word later, so it becomes a PatBlt.
          const bool withBitmap = p.Words() > 9;
          const size_t shift = withBitmap ? 0 : 1;
          const QRectF dest(p.W(7 + shift), p.W(6 + shift), p.W(5 + shift), p.W(4 + shift));
          if (!withBitmap) {
            g.PatBlt(dest, rop);
            return true;
          }
          // Source x and y are in words 3 and 2; the source size equals the destination's, and the
          // bitmap starts at byte 16.
          const QRectF source(p.W(3), p.W(2), dest.width(), dest.height());
          g.Blit(dest, Packed(p, 16), source, rop);
          return true;
        }
        if (function == kDibStretchBlt) {
          if (!need(10)) return false;
          const uint32_t rop = p.U32(0);
          const bool withBitmap = p.Words() > 11;
          const size_t shift = withBitmap ? 0 : 1;
          const QRectF dest(p.W(9 + shift), p.W(8 + shift), p.W(7 + shift), p.W(6 + shift));
          if (!withBitmap) {
            g.PatBlt(dest, rop);
            return true;
          }
          // Source height, width, y and x are in words 2 to 5, the destination in words 6 to 9,
          // and the bitmap starts at byte 20.
          const QRectF source(p.W(5), p.W(4), p.W(3), p.W(2));
          g.Blit(dest, Packed(p, 20), source, rop);
          return true;
        }
        if (function == kStretchDib) {
          if (!need(11)) return false;
          const QImage image = Packed(p, 22);
          if (image.isNull()) return true;
          const QRectF dest(p.W(10), p.W(9), p.W(8), p.W(7));
          const double sh = p.W(3);
          // The source y is counted from the bitmap's bottom row: height 100, y 10 and source
          // height 20 give a top row of 70.
          const QRectF source(p.W(6), image.height() - p.W(5) - sh, p.W(4), sh);
          g.Blit(dest, image, source, p.U32(0));
          return true;
        }
        // SETDIBTODEV: colour use, scan count, start scan, source y and x,
        // height, width, destination y and x, then the bitmap.
        if (!need(9)) return false;
        const QImage image = Packed(p, 18);
        if (image.isNull()) return true;
        // Height is word 5 and width word 6, the destination y and x are words 7 and 8, and the
        // source y and x are words 3 and 4; the bitmap starts at byte 18.
        const double h = p.W(5), w = p.W(6);
        const QRectF dest(p.W(8), p.W(7), w, h);
        const QRectF source(p.W(4), image.height() - p.W(3) - h, w, h);
        g.Blit(dest, image, source, 0x00CC0020);
        return true;
      }
      default:
        // Returning true keeps playback going past records this player does not draw.
        return true;  // escapes, palettes and records this player does not draw
    }
  }

  std::span<const uint8_t> records_;
  QRect box_;
  QImage& image_;
  TGdiContext* gdi_ = nullptr;
  // Freed slots below ObjectCount, waiting for reuse by AddObject.
  std::set<size_t> free_;
};

}  // namespace

void PlayWindows(std::span<const uint8_t> records, int32_t boxLeft, int32_t boxTop,
                 int32_t boxRight, int32_t boxBottom, QImage& image) {
  // QRect's width is right - left + 1; the box is kept as its two corners.
  const QRect box(QPoint(boxLeft, boxTop), QPoint(boxRight - 1, boxBottom - 1));
  // The player, and the TGdiContext its Play creates, last only for this call.
  TWmfPlayer player(records, box, image);
  player.Play();
}

}  // namespace tessaro::metafiles::player
