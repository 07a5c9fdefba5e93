// The drawing state that enhanced and Windows metafile records act on (the
// device context of the platform they were recorded on) and the drawing
// operations themselves, carried out with QPainter on a QImage.
//
// Coordinates in records are logical units. They reach the image through
// three transforms: the world transform (enhanced metafiles only), the page
// transform of the mapping mode with its window and viewport, and the device
// transform that maps the recording device's pixels onto the picture's raster.
#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QRegion>
#include <QString>
#include <QTransform>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace tessaro::metafiles::player {

// A COLORREF: red in the low byte.
QColor ColorRef(uint32_t value);

struct TLogPen {
  bool Null = false;
  QColor Color = Qt::black;
  double Width = 0;  // logical units; 0 draws one device pixel wide
  bool Cosmetic = true;
  uint32_t Style = 0;  // PS_SOLID .. PS_USERSTYLE in the low 4 bits
  uint32_t EndCap = 0;
  uint32_t Join = 0;
  std::vector<double> UserDashes;  // PS_USERSTYLE entries, logical units
};

struct TLogBrush {
  enum class Kind { Solid, Null, Hatched, Pattern };
  Kind Style = Kind::Solid;
  QColor Color = Qt::white;
  uint32_t Hatch = 0;
  QImage Pattern;
};

struct TLogFont {
  int32_t Height = 0;  // < 0 character height, > 0 cell height, logical units
  int32_t Width = 0;
  int32_t Escapement = 0;  // tenths of a degree, counterclockwise
  int32_t Weight = 400;
  bool Italic = false, Underline = false, StrikeOut = false;
  uint8_t CharSet = 0;
  uint8_t PitchAndFamily = 0;
  QString Face;
};

struct TLogRegion {
  QRegion Region;  // logical units as recorded
};

struct TLogPalette {};

using TGdiObject =
    std::variant<std::monostate, TLogPen, TLogBrush, TLogFont, TLogRegion, TLogPalette>;

// Constants of the recorded graphics interface.
enum : uint32_t {
  kTransparent = 1,
  kOpaque = 2,
  kAlternate = 1,
  kWinding = 2,
  kTaUpdateCp = 1,
  kTaRight = 2,
  kTaCenter = 6,
  kTaBottom = 8,
  kTaBaseline = 24,
  kEtoOpaque = 2,
  kEtoClipped = 4,
  kEtoGlyphIndex = 0x10,
  kEtoPdy = 0x2000,
  kRgnAnd = 1,
  kRgnOr = 2,
  kRgnXor = 3,
  kRgnDiff = 4,
  kRgnCopy = 5,
};

struct TDcState {
  uint32_t MapMode = 1;  // MM_TEXT
  QPointF WindowOrg{0, 0}, ViewportOrg{0, 0};
  QSizeF WindowExt{1, 1}, ViewportExt{1, 1};
  QTransform World;
  TLogPen Pen;
  TLogBrush Brush;
  TLogFont Font;
  QColor TextColor = Qt::black;
  QColor BkColor = Qt::white;
  uint32_t BkMode = kOpaque;
  uint32_t TextAlign = 0;
  uint32_t PolyFillMode = kAlternate;
  uint32_t Rop2 = 13;  // R2_COPYPEN
  double MiterLimit = 10;
  bool Clockwise = false;
  QPointF Current{0, 0};
  std::optional<QRegion> Clip;  // raster pixels; none: the whole raster
};

// Where a drawing's shape goes: filled, outlined or both.
enum class TPaint { Fill, Stroke, Both };

class TGdiContext {
 public:
  // `device` maps the recording device's pixels onto `image`'s pixels.
  TGdiContext(QImage& image, const QTransform& device, double devicePixelsPerMm);
  ~TGdiContext();

  TDcState& Dc() { return dc_; }

  // State.
  void SaveDc();
  void RestoreDc(int32_t which);
  void SetMapMode(uint32_t mode);
  void SetWorld(const QTransform& world);
  // The full logical-to-raster transform.
  QTransform Full() const;

  // Object table (index 0 upwards; out-of-range indexes are ignored).
  void ResizeObjects(size_t count);
  size_t ObjectCount() const { return objects_.size(); }
  void PutObject(size_t index, TGdiObject object);
  void DeleteObject(size_t index);
  const TGdiObject* Object(size_t index) const;
  void SelectObject(const TGdiObject& object);
  void SelectStock(uint32_t stock);

  // Lines and shapes (logical coordinates).
  void MoveTo(QPointF p);
  void LineTo(QPointF p);
  void Polyline(const QPolygonF& points);
  void PolylineTo(const QPolygonF& points);
  void PolyBezier(const QPolygonF& points);  // 1 + 3n points
  void PolyBezierTo(const QPolygonF& points);
  void Polygon(const QPolygonF& points);
  void PolyPolygon(const std::vector<QPolygonF>& polygons);
  void PolyPolyline(const std::vector<QPolygonF>& lines);
  void Rectangle(QRectF r);
  void RoundRect(QRectF r, QSizeF corner);
  void Ellipse(QRectF r);
  enum class TArc { Arc, Chord, Pie, ArcTo };
  void Arc(TArc kind, QRectF box, QPointF start, QPointF end);
  void AngleArc(QPointF centre, double radius, double startDeg, double sweepDeg);
  void PolyDraw(const QPolygonF& points, const std::vector<uint8_t>& types);
  void SetPixel(QPointF p, QColor color);

  // Paths.
  void BeginPath();
  void EndPath();
  void AbortPath();
  void CloseFigure();
  void DrawPath(TPaint paint);
  void SelectClipPath(uint32_t mode);

  // Clipping.
  void IntersectClipRect(QRectF r);
  void ExcludeClipRect(QRectF r);
  // A region in recording-device pixels (enhanced metafiles) or logical units
  // (Windows metafiles, `logical`); an empty optional resets the clip.
  void SelectClipRegion(const std::optional<QRegion>& region, uint32_t mode, bool logical);
  void OffsetClip(QPointF logicalOffset);

  // Regions in logical units.
  void FillRegion(const QRegion& region, const TLogBrush& brush);
  void FrameRegion(const QRegion& region, const TLogBrush& brush, QSizeF size);
  void InvertRegion(const QRegion& region);

  // Text at a logical reference point; `advances` are logical units between
  // characters (may be empty).
  void Text(QPointF reference, const QString& text, const std::vector<double>& advances,
            uint32_t options, const std::optional<QRectF>& rect);

  // Bitmaps: `source` part of `image` drawn into the logical rectangle `dest`
  // with the raster operation `rop` (only the common ones are told apart).
  void Blit(QRectF dest, const QImage& image, QRectF source, uint32_t rop);
  // A raster operation without a source bitmap: the brush, black, white or
  // an inversion over `dest`.
  void PatBlt(QRectF dest, uint32_t rop);

 private:
  QPen MakePen() const;
  QBrush MakeBrush(const TLogBrush& logBrush) const;
  QPainterPath ArcPath(TArc kind, QRectF box, QPointF start, QPointF end, bool withLineIn) const;
  void Paint(const QPainterPath& path, TPaint paint);
  void AddToPath(const QPainterPath& path, bool connect);
  void ApplyClip();
  void UseRop();
  double DeviceScale() const;
  // The raster with a margin of 2 pixels.
  QRectF Area() const;
  QFont MakeFont(double pixelSize) const;

  QImage& image_;
  QPainter painter_;
  QTransform device_;
  double devicePixelsPerMm_;
  TDcState dc_;
  std::vector<TDcState> saved_;
  std::vector<TGdiObject> objects_;
  bool inPath_ = false;
  QPainterPath path_;
};

}  // namespace tessaro::metafiles::player
