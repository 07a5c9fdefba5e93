// Enhanced metafile records: each is read within its own bytes; a record too
// short for what it promises ends the drawing there.
#include <QPolygonF>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "DibAdapter.h"
#include "GdiContext.h"
#include "LittleEndian.h"
#include "Players.h"

namespace tessaro::metafiles::player {

namespace {

// Record types of the enhanced metafile format.
enum : uint32_t {
  kHeader = 1,
  kPolyBezier = 2,
  kPolygon = 3,
  kPolyline = 4,
  kPolyBezierTo = 5,
  kPolylineTo = 6,
  kPolyPolyline = 7,
  kPolyPolygon = 8,
  kSetWindowExtEx = 9,
  kSetWindowOrgEx = 10,
  kSetViewportExtEx = 11,
  kSetViewportOrgEx = 12,
  kEof = 14,
  kSetPixelV = 15,
  kSetMapMode = 17,
  kSetBkMode = 18,
  kSetPolyFillMode = 19,
  kSetRop2 = 20,
  kSetStretchBltMode = 21,
  kSetTextAlign = 22,
  kSetTextColor = 24,
  kSetBkColor = 25,
  kOffsetClipRgn = 26,
  kMoveToEx = 27,
  kExcludeClipRect = 29,
  kIntersectClipRect = 30,
  kScaleViewportExtEx = 31,
  kScaleWindowExtEx = 32,
  kSaveDc = 33,
  kRestoreDc = 34,
  kSetWorldTransform = 35,
  kModifyWorldTransform = 36,
  kSelectObject = 37,
  kCreatePen = 38,
  kCreateBrushIndirect = 39,
  kDeleteObject = 40,
  kAngleArc = 41,
  kEllipse = 42,
  kRectangle = 43,
  kRoundRect = 44,
  kArc = 45,
  kChord = 46,
  kPie = 47,
  kLineTo = 54,
  kArcTo = 55,
  kPolyDraw = 56,
  kSetArcDirection = 57,
  kSetMiterLimit = 58,
  kBeginPath = 59,
  kEndPath = 60,
  kCloseFigure = 61,
  kFillPath = 62,
  kStrokeAndFillPath = 63,
  kStrokePath = 64,
  kSelectClipPath = 67,
  kAbortPath = 68,
  kFillRgn = 71,
  kFrameRgn = 72,
  kInvertRgn = 73,
  kPaintRgn = 74,
  kExtSelectClipRgn = 75,
  kBitBlt = 76,
  kStretchBlt = 77,
  kSetDiBitsToDevice = 80,
  kStretchDiBits = 81,
  kExtCreateFontIndirectW = 82,
  kExtTextOutA = 83,
  kExtTextOutW = 84,
  kPolyBezier16 = 85,
  kPolygon16 = 86,
  kPolyline16 = 87,
  kPolyBezierTo16 = 88,
  kPolylineTo16 = 89,
  kPolyPolyline16 = 90,
  kPolyPolygon16 = 91,
  kPolyDraw16 = 92,
  kCreateMonoBrush = 93,
  kCreateDibPatternBrushPt = 94,
  kExtCreatePen = 95,
  kAlphaBlend = 114,
};

// Object indices with this bit set name stock objects rather than slots in the object table.
constexpr uint32_t kStockBit = 0x80000000;

// One record's bytes; every read is checked against them.
class TRecord {
 public:
  explicit TRecord(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  size_t Size() const { return bytes_.size(); }
  // Compares n with the room left after at, so at + n is never computed and cannot overflow.
  bool Has(size_t at, size_t n) const { return at <= bytes_.size() && n <= bytes_.size() - at; }
  // These readers do no bounds checks of their own; callers check Size or Has before reading.
  uint32_t U32(size_t at) const { return Le32(bytes_, at); }
  int32_t I32(size_t at) const { return static_cast<int32_t>(Le32(bytes_, at)); }
  int16_t I16(size_t at) const { return static_cast<int16_t>(Le16(bytes_, at)); }
  uint16_t U16(size_t at) const { return Le16(bytes_, at); }
  // Reinterprets the 32 bits as a float, the form in which world transforms and angles are stored.
  float F32(size_t at) const {
    const uint32_t v = U32(at);
    float f;
    std::memcpy(&f, &v, sizeof f);
    return f;
  }
  QPointF Point(size_t at) const { return QPointF(I32(at), I32(at + 4)); }
  // Two corners, left-top then right-bottom, each a pair of 32-bit values.
  QRectF Rect(size_t at) const {
    return QRectF(QPointF(I32(at), I32(at + 4)), QPointF(I32(at + 8), I32(at + 12)));
  }
  std::span<const uint8_t> Span(size_t at, size_t n) const { return bytes_.subspan(at, n); }

 private:
  std::span<const uint8_t> bytes_;
};

// Scales from a degenerate frame can be infinite or NaN.
bool Finite(const QTransform& t) {
  return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m21()) &&
         std::isfinite(t.m22()) && std::isfinite(t.dx()) && std::isfinite(t.dy());
}

class TEmfPlayer {
 public:
  TEmfPlayer(std::span<const uint8_t> bytes, QImage& image) : bytes_(bytes), image_(image) {}

  // Maps the header's frame onto the whole image, then passes each record to Record until EOF, a
  // bad record size or a record too short for its contents.
  void Play() {
    if (bytes_.size() < 88) return;
    // Only the first 88 bytes are read as the header.
    const TRecord header(bytes_.subspan(0, 88));
    const QRectF frame = header.Rect(24);  // hundredths of a millimetre
    const double devX = header.I32(72), devY = header.I32(76);
    const double mmX = header.I32(80), mmY = header.I32(84);
    // Reference pixels per millimetre from the header; without usable values 96 dpi is assumed,
    // about 3.78 per mm.
    double ppmmX = mmX > 0 && devX > 0 ? devX / mmX : 96 / 25.4;
    double ppmmY = mmY > 0 && devY > 0 ? devY / mmY : 96 / 25.4;
    // The frame in recording-device pixels, mapped onto the whole raster.
    const double left = frame.left() * ppmmX / 100, top = frame.top() * ppmmY / 100;
    double width = (frame.right() - frame.left()) * ppmmX / 100;
    double height = (frame.bottom() - frame.top()) * ppmmY / 100;
    // An empty frame would otherwise divide by zero in the scale.
    if (width == 0) width = 1;
    if (height == 0) height = 1;
    const double scaleX = image_.width() / width, scaleY = image_.height() / height;
    QTransform device(scaleX, 0, 0, scaleY, -left * scaleX, -top * scaleY);
    if (!Finite(device)) device = QTransform();
    // The context draws through this base transform; the last argument is the mean pixels per
    // millimetre.
    TGdiContext gdi(image_, device, (ppmmX + ppmmY) / 2);
    // gdi_ points at a local, so it is valid only while Play runs and is cleared before it
    // returns.
    gdi_ = &gdi;
    // The object table is sized from the header's handle count at offset 56.
    gdi.ResizeObjects(header.U16(56));

    size_t at = 0;
    // A record must hold its type and size, be at least 8 bytes, be a multiple of 4 and fit the
    // remaining bytes; otherwise drawing stops there.
    while (bytes_.size() - at >= 8) {
      const uint32_t type = Le32(bytes_, at);
      const uint32_t size = Le32(bytes_, at + 4);
      if (size < 8 || size % 4 != 0 || size > bytes_.size() - at) break;
      const TRecord record(bytes_.subspan(at, size));
      if (!Record(type, record)) break;
      // EOF ends drawing even if bytes follow it.
      if (type == kEof) break;
      at += size;
    }
    gdi_ = nullptr;
  }

 private:
  // Points of a poly record: 32-bit pairs, or 16-bit pairs for the short forms.
  static std::optional<QPolygonF> Points(const TRecord& r, size_t at, uint64_t count, bool small) {
    const uint64_t each = small ? 4 : 8;
    // Comparing count with Size / each first keeps count * each from overflowing before Has sees
    // it; a 100-byte record allows at most 12 full-size points.
    if (count > r.Size() / each || !r.Has(at, static_cast<size_t>(count * each))) return {};
    QPolygonF points;
    points.reserve(static_cast<qsizetype>(count));
    for (uint64_t i = 0; i < count; ++i) {
      const size_t p = at + static_cast<size_t>(i * each);
      points << (small ? QPointF(r.I16(p), r.I16(p + 2)) : r.Point(p));
    }
    return points;
  }

  // A region's RGNDATA: a 32-byte header, then rectangles.
  static std::optional<QRegion> Region(const TRecord& r, size_t at, uint32_t bytes) {
    if (!r.Has(at, bytes) || bytes < 32) return {};
    // The rectangle count sits at offset 8 of the region header and the header's own size at
    // offset 0.
    const uint32_t count = r.U32(at + 8);
    const uint32_t headerSize = r.U32(at);
    // A header size outside 32 to bytes falls back to 32.
    const size_t first = at + (headerSize >= 32 && headerSize < bytes ? headerSize : 32);
    // Rectangles are 16 bytes each and must fit in what remains after the header.
    if (count > (bytes - (first - at)) / 16) return {};
    std::vector<QRect> rects;
    rects.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t p = first + size_t{i} * 16;
      // Coordinates beyond 2^28 units are held at it, so that widths fit an int.
      auto c = [&](size_t at) { return std::clamp(r.I32(at), -(1 << 28), 1 << 28); };
      const int32_t l = c(p), t = c(p + 4), rt = c(p + 8), b = c(p + 12);
      // Stored rectangles exclude their right and bottom edges while QRect includes them, hence
      // the minus 1; empty or inverted rectangles are dropped.
      if (rt > l && b > t) rects.emplace_back(QPoint(l, t), QPoint(rt - 1, b - 1));
    }
    QRegion region;
    // Regions are stored in y-x bands; sorted input lets Qt take them at once.
    std::sort(rects.begin(), rects.end(), [](const QRect& a, const QRect& b) {
      return a.top() != b.top() ? a.top() < b.top() : a.left() < b.left();
    });
    std::vector<QRegion> parts;
    parts.reserve(rects.size());
    for (const QRect& rect : rects) parts.emplace_back(rect);
    // Unions are taken pairwise in rounds, so each rectangle takes part in about log2(n) unions
    // instead of being added one by one to a growing region.
    while (parts.size() > 1) {
      std::vector<QRegion> next;
      for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i] | parts[i + 1]);
      if (parts.size() % 2 != 0) next.push_back(parts.back());
      parts.swap(next);
    }
    if (!parts.empty()) region = parts.front();
    return region;
  }

  // A bitmap carried by a record: BITMAPINFO and bits at offsets within it.
  static QImage Bitmap(const TRecord& r, size_t infoField, size_t bitsField, bool alpha) {
    const uint32_t offInfo = r.U32(infoField), cbInfo = r.U32(infoField + 4);
    const uint32_t offBits = r.U32(bitsField), cbBits = r.U32(bitsField + 4);
    // A zero-length header means no bitmap; both spans must lie within the record.
    if (cbInfo == 0 || !r.Has(offInfo, cbInfo) || !r.Has(offBits, cbBits)) return {};
    return DibToImage(r.Span(offInfo, cbInfo), r.Span(offBits, cbBits), alpha);
  }

  // A created brush at that index comes first; otherwise a stock index maps to the listed grey
  // levels or null, and any other index gives a null brush.
  TLogBrush BrushAt(uint32_t index) const {
    if (const TGdiObject* o = gdi_->Object(index))
      if (const auto* brush = std::get_if<TLogBrush>(o)) return *brush;
    if (index & kStockBit) {
      TLogBrush brush;
      switch (index & ~kStockBit) {
        case 1:
          brush.Color = QColor(0xC0, 0xC0, 0xC0);
          break;
        case 2:
          brush.Color = QColor(0x80, 0x80, 0x80);
          break;
        case 3:
          brush.Color = QColor(0x40, 0x40, 0x40);
          break;
        case 4:
          brush.Color = Qt::black;
          break;
        case 5:
          brush.Style = TLogBrush::Kind::Null;
          break;
        default:
          break;
      }
      return brush;
    }
    return TLogBrush{TLogBrush::Kind::Null};
  }

  static QString TextOf(const TRecord& r, uint32_t offString, uint32_t chars, bool wide) {
    const uint64_t bytes = uint64_t{chars} * (wide ? 2 : 1);
    if (!r.Has(offString, static_cast<size_t>(std::min<uint64_t>(bytes, r.Size() + 1))))
      return QString();
    QString text;
    text.reserve(chars);
    for (uint32_t i = 0; i < chars; ++i) {
      if (wide) {
        text += QChar(r.U16(offString + size_t{i} * 2));
      } else {
        // Narrow text is widened one byte per character, with no code-page conversion.
        text += QChar(static_cast<char16_t>(r.Span(offString + i, 1)[0]));
      }
    }
    return text;
  }

  // Returns false when the record is too short for what it says.
  bool Record(uint32_t type, const TRecord& r) {
    TGdiContext& g = *gdi_;
    TDcState& dc = g.Dc();
    // need checks only the record's total size; offsets into the variable parts are checked with
    // Has.
    auto need = [&](size_t n) { return r.Size() >= n; };
    switch (type) {
      case kHeader:
      case kEof:
        return true;
      case kPolyBezier:
      case kPolygon:
      case kPolyline:
      case kPolyBezierTo:
      case kPolylineTo:
      case kPolyBezier16:
      case kPolygon16:
      case kPolyline16:
      case kPolyBezierTo16:
      case kPolylineTo16: {
        // 28 bytes hold type, size, a 16-byte bounds rectangle and the point count.
        if (!need(28)) return false;
        // Each 16-bit form is numbered 83 above its 32-bit counterpart, in the same order, and the
        // inner switch relies on that.
        const bool small = type >= kPolyBezier16;
        const auto points = Points(r, 28, r.U32(24), small);
        if (!points) return false;
        switch (small ? type - kPolyBezier16 + kPolyBezier : type) {
          case kPolyBezier:
            g.PolyBezier(*points);
            break;
          case kPolygon:
            g.Polygon(*points);
            break;
          case kPolyline:
            g.Polyline(*points);
            break;
          case kPolyBezierTo:
            g.PolyBezierTo(*points);
            break;
          default:
            g.PolylineTo(*points);
            break;
        }
        return true;
      }
      case kPolyPolyline:
      case kPolyPolygon:
      case kPolyPolyline16:
      case kPolyPolygon16: {
        if (!need(32)) return false;
        const bool small = type >= kPolyPolyline16;
        const uint32_t polys = r.U32(24), total = r.U32(28);
        // Each polygon's point count is a 32-bit word before the points; bounding polys by the
        // remaining bytes keeps pointsAt in range.
        if (polys > (r.Size() - 32) / 4) return false;
        const size_t pointsAt = 32 + size_t{polys} * 4;
        const auto points = Points(r, pointsAt, total, small);
        if (!points) return false;
        std::vector<QPolygonF> shapes;
        uint64_t used = 0;
        for (uint32_t i = 0; i < polys; ++i) {
          const uint32_t n = r.U32(32 + size_t{i} * 4);
          // The counts may not sum past total: with a total of 10, counts of 4 and 7 fail at the
          // second.
          if (n > total - used) return false;
          shapes.push_back(points->mid(static_cast<qsizetype>(used), n));
          used += n;
        }
        if (type == kPolyPolygon || type == kPolyPolygon16) {
          g.PolyPolygon(shapes);
        } else {
          g.PolyPolyline(shapes);
        }
        return true;
      }
      case kPolyDraw:
      case kPolyDraw16: {
        if (!need(28)) return false;
        const bool small = type == kPolyDraw16;
        const uint32_t count = r.U32(24);
        const auto points = Points(r, 28, count, small);
        if (!points) return false;
        // The type bytes follow the points, one per point.
        const size_t typesAt = 28 + size_t{count} * (small ? 4 : 8);
        if (!r.Has(typesAt, count)) return false;
        const auto types = r.Span(typesAt, count);
        g.PolyDraw(*points, std::vector<uint8_t>(types.begin(), types.end()));
        return true;
      }
      case kSetWindowExtEx:
      case kSetWindowOrgEx:
      case kSetViewportExtEx:
      case kSetViewportOrgEx: {
        if (!need(16)) return false;
        const QPointF p = r.Point(8);
        // Zero extents are ignored, so later mapping does not divide by zero.
        if (type == kSetWindowExtEx && p.x() != 0 && p.y() != 0)
          dc.WindowExt = QSizeF(p.x(), p.y());
        if (type == kSetViewportExtEx && p.x() != 0 && p.y() != 0)
          dc.ViewportExt = QSizeF(p.x(), p.y());
        if (type == kSetWindowOrgEx) dc.WindowOrg = p;
        if (type == kSetViewportOrgEx) dc.ViewportOrg = p;
        return true;
      }
      case kScaleViewportExtEx:
      case kScaleWindowExtEx: {
        if (!need(24)) return false;
        const double xn = r.I32(8), xd = r.I32(12), yn = r.I32(16), yd = r.I32(20);
        // A zero numerator or denominator leaves the extent unchanged.
        if (xd == 0 || yd == 0 || xn == 0 || yn == 0) return true;
        QSizeF& ext = type == kScaleViewportExtEx ? dc.ViewportExt : dc.WindowExt;
        ext = QSizeF(ext.width() * xn / xd, ext.height() * yn / yd);
        return true;
      }
      case kSetPixelV:
        if (!need(20)) return false;
        g.SetPixel(r.Point(8), ColorRef(r.U32(16)));
        return true;
      case kSetMapMode:
      case kSetBkMode:
      case kSetPolyFillMode:
      case kSetRop2:
      case kSetStretchBltMode:
      case kSetTextAlign:
      case kSetTextColor:
      case kSetBkColor:
      case kSetArcDirection:
      case kSetMiterLimit:
      case kSelectClipPath: {
        if (!need(12)) return false;
        const uint32_t v = r.U32(8);
        switch (type) {
          case kSetMapMode:
            g.SetMapMode(v);
            break;
          case kSetBkMode:
            dc.BkMode = v;
            break;
          case kSetPolyFillMode:
            dc.PolyFillMode = v;
            break;
          case kSetRop2:
            dc.Rop2 = v;
            break;
          case kSetTextAlign:
            dc.TextAlign = v;
            break;
          case kSetTextColor:
            dc.TextColor = ColorRef(v);
            break;
          case kSetBkColor:
            dc.BkColor = ColorRef(v);
            break;
          case kSetArcDirection:
            // Arc direction 2 is clockwise.
            dc.Clockwise = v == 2;
            break;
          case kSetMiterLimit:
            dc.MiterLimit = v;
            break;
          case kSelectClipPath:
            g.SelectClipPath(v);
            break;
          default:
            break;
        }
        return true;
      }
      case kOffsetClipRgn:
        if (!need(16)) return false;
        g.OffsetClip(r.Point(8));
        return true;
      case kMoveToEx:
      case kLineTo:
        if (!need(16)) return false;
        if (type == kMoveToEx) {
          g.MoveTo(r.Point(8));
        } else {
          g.LineTo(r.Point(8));
        }
        return true;
      case kExcludeClipRect:
      case kIntersectClipRect:
        if (!need(24)) return false;
        if (type == kExcludeClipRect) {
          g.ExcludeClipRect(r.Rect(8));
        } else {
          g.IntersectClipRect(r.Rect(8));
        }
        return true;
      case kSaveDc:
        g.SaveDc();
        return true;
      case kRestoreDc:
        if (!need(12)) return false;
        g.RestoreDc(r.I32(8));
        return true;
      case kSetWorldTransform:
      case kModifyWorldTransform: {
        // The XFORM is six floats from offset 8; the modify form also carries a mode at offset 32.
        if (!need(type == kSetWorldTransform ? 32 : 36)) return false;
        const QTransform x(r.F32(8), r.F32(12), r.F32(16), r.F32(20), r.F32(24), r.F32(28));
        if (type == kSetWorldTransform) {
          g.SetWorld(x);
          return true;
        }
        // Mode 1 resets to identity, 2 multiplies x on the left of the current world, 3 on the
        // right, and 4 replaces it; other modes do nothing.
        switch (r.U32(32)) {
          case 1:
            g.SetWorld(QTransform());
            break;
          case 2:
            g.SetWorld(x * dc.World);
            break;
          case 3:
            g.SetWorld(dc.World * x);
            break;
          case 4:
            g.SetWorld(x);
            break;
          default:
            break;
        }
        return true;
      }
      case kSelectObject: {
        if (!need(12)) return false;
        const uint32_t index = r.U32(8);
        // Stock objects are chosen by number; an index with no object in the table is ignored.
        if (index & kStockBit) {
          g.SelectStock(index & ~kStockBit);
        } else if (const TGdiObject* o = g.Object(index)) {
          g.SelectObject(*o);
        }
        return true;
      }
      case kDeleteObject:
        if (!need(12)) return false;
        g.DeleteObject(r.U32(8));
        return true;
      case kCreatePen: {
        if (!need(28)) return false;
        TLogPen pen;
        pen.Style = r.U32(12) & 0x0F;
        pen.Width = r.I32(16);
        pen.Color = ColorRef(r.U32(24));
        // Widths of 0 or 1 are drawn as cosmetic pens.
        pen.Cosmetic = pen.Width <= 1;
        pen.Null = pen.Style == 5;
        // Wide pens of any style other than 6 are drawn solid.
        if (!pen.Cosmetic && pen.Style != 6) pen.Style = 0;  // wide pens are solid
        g.PutObject(r.U32(8), pen);
        return true;
      }
      case kExtCreatePen: {
        if (!need(52)) return false;
        TLogPen pen;
        const uint32_t style = r.U32(28);
        pen.Style = style & 0x0F;
        pen.EndCap = style & 0xF00;
        pen.Join = style & 0xF000;
        // Bit 16 of the style marks a geometric pen, and only geometric pens keep their width.
        pen.Cosmetic = (style & 0x00010000) == 0;
        pen.Width = pen.Cosmetic ? 0 : r.U32(32);
        pen.Color = ColorRef(r.U32(40));
        pen.Null = pen.Style == 5 || r.U32(36) == 1;  // BS_NULL brush
        // Style 7 carries its own dash lengths after the 52-byte fixed part; a count past the
        // record stops drawing, and at most 16 lengths are kept.
        if (pen.Style == 7) {
          const uint32_t entries = r.U32(48);
          if (entries > (r.Size() - 52) / 4) return false;
          for (uint32_t i = 0; i < entries && i < 16; ++i)
            pen.UserDashes.push_back(r.U32(52 + size_t{i} * 4));
        }
        g.PutObject(r.U32(8), pen);
        return true;
      }
      case kCreateBrushIndirect: {
        if (!need(24)) return false;
        TLogBrush brush;
        const uint32_t style = r.U32(12);
        brush.Color = ColorRef(r.U32(16));
        brush.Hatch = r.U32(20);
        // Brush styles other than 1 and 2 keep the default style.
        if (style == 1) brush.Style = TLogBrush::Kind::Null;
        if (style == 2) brush.Style = TLogBrush::Kind::Hatched;
        g.PutObject(r.U32(8), brush);
        return true;
      }
      case kCreateMonoBrush:
      case kCreateDibPatternBrushPt: {
        if (!need(32)) return false;
        TLogBrush brush;
        brush.Style = TLogBrush::Kind::Pattern;
        brush.Pattern = Bitmap(r, 16, 24, false);
        if (type == kCreateMonoBrush && !brush.Pattern.isNull()) {
          // Monochrome brushes draw their 0 bits in the text colour and
          // their 1 bits in the background colour.
          QImage mono = brush.Pattern.convertToFormat(QImage::Format_RGB32);
          for (int y = 0; y < mono.height(); ++y)
            for (int x = 0; x < mono.width(); ++x)
              mono.setPixelColor(x, y, qGray(mono.pixel(x, y)) < 128 ? dc.TextColor : dc.BkColor);
          brush.Pattern = mono;
        }
        // A pattern that cannot be decoded leaves a solid brush.
        if (brush.Pattern.isNull()) brush.Style = TLogBrush::Kind::Solid;
        g.PutObject(r.U32(8), brush);
        return true;
      }
      case kExtCreateFontIndirectW: {
        // The font record begins at offset 12 and is 92 bytes; the face name is up to 32 UTF-16
        // units from offset 40, ending at the first zero.
        if (!need(12 + 92)) return false;
        TLogFont font;
        font.Height = r.I32(12);
        font.Width = r.I32(16);
        font.Escapement = r.I32(20);
        font.Weight = r.I32(28);
        font.Italic = r.Span(32, 1)[0] != 0;
        font.Underline = r.Span(33, 1)[0] != 0;
        font.StrikeOut = r.Span(34, 1)[0] != 0;
        font.CharSet = r.Span(35, 1)[0];
        font.PitchAndFamily = r.Span(39, 1)[0];
        for (size_t i = 0; i < 32; ++i) {
          const char16_t c = r.U16(40 + i * 2);
          if (c == 0) break;
          font.Face += QChar(c);
        }
        g.PutObject(r.U32(8), font);
        return true;
      }
      case kAngleArc:
        if (!need(28)) return false;
        // Centre, radius, then the start and sweep angles as floats.
        g.AngleArc(r.Point(8), r.U32(16), r.F32(20), r.F32(24));
        return true;
      case kEllipse:
      case kRectangle:
        if (!need(24)) return false;
        if (type == kEllipse) {
          g.Ellipse(r.Rect(8));
        } else {
          g.Rectangle(r.Rect(8));
        }
        return true;
      case kRoundRect:
        if (!need(32)) return false;
        g.RoundRect(r.Rect(8), QSizeF(r.I32(24), r.I32(28)));
        return true;
      case kArc:
      case kChord:
      case kPie:
      case kArcTo: {
        if (!need(40)) return false;
        const TGdiContext::TArc kind = type == kArc     ? TGdiContext::TArc::Arc
                                       : type == kChord ? TGdiContext::TArc::Chord
                                       : type == kPie   ? TGdiContext::TArc::Pie
                                                        : TGdiContext::TArc::ArcTo;
        // The bounding box, then the start and end radial points.
        g.Arc(kind, r.Rect(8), r.Point(24), r.Point(32));
        return true;
      }
      case kBeginPath:
        g.BeginPath();
        return true;
      case kEndPath:
        g.EndPath();
        return true;
      case kAbortPath:
        g.AbortPath();
        return true;
      case kCloseFigure:
        g.CloseFigure();
        return true;
      case kFillPath:
        g.DrawPath(TPaint::Fill);
        return true;
      case kStrokePath:
        g.DrawPath(TPaint::Stroke);
        return true;
      case kStrokeAndFillPath:
        g.DrawPath(TPaint::Both);
        return true;
      case kFillRgn:
      case kPaintRgn:
      case kInvertRgn:
      case kFrameRgn: {
        // Region data follows fixed fields that differ by record: FrameRgn also carries a brush
        // and a stroke size, and FillRgn a brush.
        const size_t dataAt = type == kFrameRgn ? 40 : type == kFillRgn ? 32 : 28;
        if (!need(dataAt)) return false;
        const auto region = Region(r, dataAt, r.U32(24));
        if (!region) return false;
        if (type == kFillRgn) g.FillRegion(*region, BrushAt(r.U32(28)));
        if (type == kPaintRgn) g.FillRegion(*region, dc.Brush);
        if (type == kInvertRgn) g.InvertRegion(*region);
        if (type == kFrameRgn)
          g.FrameRegion(*region, BrushAt(r.U32(28)), QSizeF(r.I32(32), r.I32(36)));
        return true;
      }
      case kExtSelectClipRgn: {
        if (!need(16)) return false;
        const uint32_t bytes = r.U32(8), mode = r.U32(12);
        // A zero-byte region is passed to SelectClipRegion as no region, together with the
        // record's mode.
        if (bytes == 0) {
          g.SelectClipRegion(std::nullopt, mode, false);
          return true;
        }
        const auto region = Region(r, 16, bytes);
        if (!region) return false;
        g.SelectClipRegion(region, mode, false);
        return true;
      }
      case kBitBlt:
      case kStretchBlt:
      case kAlphaBlend: {
        // BitBlt's fixed part is 100 bytes; the stretching forms add the source width and height
        // at offsets 100 and 104.
        if (!need(type == kBitBlt ? 100 : 108)) return false;
        const QRectF dest(r.I32(24), r.I32(28), r.I32(32), r.I32(36));
        const uint32_t rop = r.U32(40);
        // For AlphaBlend the operation field holds the blend settings: a top byte of 1 turns on
        // per-pixel source alpha, and the next byte is the constant alpha.
        const bool alpha = type == kAlphaBlend && ((rop >> 24) & 0xFF) == 1;
        const QImage image = Bitmap(r, 84, 92, alpha);
        // With no bitmap the record becomes a pattern fill of dest with its raster operation,
        // except AlphaBlend, which then draws nothing.
        if (r.U32(88) == 0 || image.isNull()) {
          if (type != kAlphaBlend) g.PatBlt(dest, rop);
          return true;
        }
        const QSizeF part =
            type == kBitBlt ? QSizeF(dest.width(), dest.height()) : QSizeF(r.I32(100), r.I32(104));
        const QRectF source(r.I32(44), r.I32(48), part.width(), part.height());
        if (type == kAlphaBlend) {
          const uint8_t constant = (rop >> 16) & 0xFF;
          QImage blended = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
          // A constant alpha below 255 is applied by painting the image at that opacity onto a
          // transparent one; 128 roughly halves every pixel.
          if (constant != 255) {
            QImage faded(blended.size(), QImage::Format_ARGB32_Premultiplied);
            faded.fill(Qt::transparent);
            QPainter p(&faded);
            p.setOpacity(constant / 255.0);
            p.drawImage(0, 0, blended);
            p.end();
            blended = faded;
          }
          // Blending is already in the pixels, so the image is drawn as a plain source copy.
          g.Blit(dest, blended, source, 0x00CC0020);
        } else {
          g.Blit(dest, image, source, rop);
        }
        return true;
      }
      case kStretchDiBits: {
        if (!need(80)) return false;
        const QImage image = Bitmap(r, 48, 56, false);
        const QRectF dest(r.I32(8 + 16), r.I32(28), r.I32(72), r.I32(76));
        if (image.isNull()) return true;
        // The source rectangle counts rows from the bottom of the bitmap.
        const double srcX = r.I32(32), srcY = r.I32(36), srcW = r.I32(40), srcH = r.I32(44);
        // With 100 rows, srcY 10 and srcH 20, the source top in Qt's top-down rows is 70.
        const QRectF source(srcX, image.height() - srcY - srcH, srcW, srcH);
        g.Blit(dest, image, source, r.U32(68));
        return true;
      }
      case kSetDiBitsToDevice: {
        if (!need(76)) return false;
        const QImage image = Bitmap(r, 48, 56, false);
        if (image.isNull()) return true;
        const double w = r.I32(40), h = r.I32(44);
        const QRectF dest(r.I32(24), r.I32(28), w, h);
        // The same bottom-up source row arithmetic as StretchDIBits, with the source the same size
        // as dest.
        const QRectF source(r.I32(32), image.height() - r.I32(36) - h, w, h);
        g.Blit(dest, image, source, 0x00CC0020);
        return true;
      }
      case kExtTextOutA:
      case kExtTextOutW: {
        if (!need(76)) return false;
        // Reference point at 36, then the character count, string offset and options, the
        // rectangle at 56 and the advances offset at 72.
        const QPointF reference = r.Point(36);
        const uint32_t chars = r.U32(44), offString = r.U32(48), options = r.U32(52);
        const QRectF rect = r.Rect(56);
        const uint32_t offDx = r.U32(72);
        const bool wide = type == kExtTextOutW;
        // chars is bounded by the record size before any product is taken with it.
        if (chars > r.Size()) return false;
        if (chars != 0 && !r.Has(offString, size_t{chars} * (wide ? 2 : 1))) return false;
        const QString text = chars == 0 ? QString() : TextOf(r, offString, chars, wide);
        std::vector<double> advances;
        // With the pdy option each advance is an x and y pair of 8 bytes, and only the x values
        // are read.
        const size_t step = (options & kEtoPdy) ? 8 : 4;
        if (offDx != 0 && chars != 0 && r.Has(offDx, chars * step)) {
          advances.reserve(chars);
          for (uint32_t i = 0; i < chars; ++i) advances.push_back(r.I32(offDx + i * step));
        }
        std::optional<QRectF> clip;
        // Both the opaque and the clipped option pass the record's rectangle to Text.
        if (options & (kEtoOpaque | kEtoClipped)) clip = rect;
        g.Text(reference, text, advances, options, clip);
        return true;
      }
      default:
        return true;  // records this player does not draw, and comments (EMF+ included)
    }
  }

  // Not owned; the caller's bytes must outlive Play.
  std::span<const uint8_t> bytes_;
  QImage& image_;
  TGdiContext* gdi_ = nullptr;
};

}  // namespace

// Draws the whole metafile into the image in one pass; the image's size sets the scale.
void PlayEnhanced(std::span<const uint8_t> bytes, QImage& image) {
  TEmfPlayer player(bytes, image);
  player.Play();
}

}  // namespace tessaro::metafiles::player
