/*
 * Plays recorded GDI state changes and drawing calls onto a QImage through a single QPainter that
 * stays open for the context's lifetime. TGdiContext keeps the current device-context state in
 * dc_: pen, brush, font, mapping, clip, raster modes and current position. It also keeps a stack
 * of saved copies of that state and a table of objects indexed by record handles. Each drawing
 * call builds the logical-to-raster transform with Full(), turns the logical pen or brush into Qt
 * objects, and paints. While a path is open, shapes are collected in path_ instead, to be painted
 * or made into a clip later. Clip regions are held in raster pixels, and every change to dc_.Clip
 * is followed by ApplyClip so that the painter matches.
 */
#include "GdiContext.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "FontFaces.h"

namespace tessaro::metafiles::player {

namespace {

// SaveDC beyond this depth is ignored, so that a file cannot hold memory
// with state copies that no record needs.
constexpr size_t kMaxSavedStates = 1024;
// Text is never laid out larger than this many times the raster's larger
// side: glyphs beyond it lie outside the picture anyway.
constexpr double kMaxTextScale = 4;

// This is the clip in force when none has been set: every raster pixel. Clip operations start from
// it when dc_.Clip is empty.
QRegion WholeRaster(const QImage& image) { return QRegion(0, 0, image.width(), image.height()); }

// Clip regions are kept within this square around the raster, so that
// offsets added up over many records cannot overflow their coordinates.
constexpr int kClipLimit = 1 << 28;
const QRect kClipBounds(-kClipLimit, -kClipLimit, 2 * kClipLimit, 2 * kClipLimit);

// Raster points as integers within the clip square (NaN counts as 0).
QPolygon ClampedPolygon(const QPolygonF& polygon) {
  QPolygon out;
  out.reserve(polygon.size());
  // Each coordinate is clamped to the clip square and then rounded to the nearest integer. For
  // example, 1e12 becomes 268435456 and -3.6 becomes -4.
  auto c = [](double v) {
    return std::isnan(v) ? 0
                         : static_cast<int>(
                               std::lround(std::clamp(v, -double{kClipLimit}, double{kClipLimit})));
  };
  for (const QPointF& p : polygon) out << QPoint(c(p.x()), c(p.y()));
  return out;
}

// A logical rectangle through a transform, as raster pixels.
// `area` is the raster with a margin: a shape that is not an upright
// rectangle is cut to it first, so that making its region costs no more
// than the raster's rows, wherever its corners lie.
QRegion MappedRect(const QTransform& t, const QRectF& r, const QRectF& area) {
  const QRectF n = r.normalized();
  // Transforms made only of scaling and translation keep rectangles upright, so the mapped bounds
  // are exact. One is subtracted because QRect's bottom-right corner is inclusive. For example,
  // logical (0,0,10,5) at scale 2 maps to (0,0)-(20,10), which becomes QRect (0,0)-(19,9),
  // covering 20×10 pixels. A side that rounds to zero or less gives an empty region.
  if (t.type() <= QTransform::TxScale) {
    const QRectF m = t.mapRect(n);
    const double limit = kClipLimit;
    auto c = [&](double v) {
      return std::isnan(v) ? 0 : static_cast<int>(std::lround(std::clamp(v, -limit, limit)));
    };
    const QPoint topLeft(c(m.left()), c(m.top())), bottomRight(c(m.right()), c(m.bottom()));
    if (bottomRight.x() <= topLeft.x() || bottomRight.y() <= topLeft.y()) return {};
    return QRegion(QRect(topLeft, bottomRight - QPoint(1, 1)));
  }
  // Rotated or sheared rectangles become a polygon, cut to the area before it is filled as a
  // region.
  return QRegion(ClampedPolygon(t.map(QPolygonF(n)).intersected(QPolygonF(area))));
}

// The union of many regions by merging pairs, so that n rectangles cost
// about n log n rather than n squared.
QRegion UniteAll(std::vector<QRegion> parts) {
  if (parts.empty()) return {};
  while (parts.size() > 1) {
    std::vector<QRegion> next;
    next.reserve(parts.size() / 2 + 1);
    // Neighbours are merged in pairs and an odd last part is carried over to the next round. Five
    // parts become 3, then 2, then 1.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) next.push_back(parts[i].united(parts[i + 1]));
    if (parts.size() % 2 != 0) next.push_back(parts.back());
    parts.swap(next);
  }
  return parts.front();
}

// Each rectangle of the region is mapped on its own, and the results are united. Under rotation
// this yields a union of polygons, not a bounding box.
QRegion MapRegion(const QRegion& region, const QTransform& t, const QRectF& area) {
  std::vector<QRegion> parts;
  parts.reserve(static_cast<size_t>(region.rectCount()));
  for (const QRect& r : region) parts.push_back(MappedRect(t, QRectF(r), area));
  return UniteAll(std::move(parts));
}

// Any mode other than the four listed, kRgnCopy included, replaces the current clip with the other
// region.
QRegion Combine(const QRegion& current, const QRegion& other, uint32_t mode) {
  switch (mode) {
    case kRgnAnd:
      return current.intersected(other);
    case kRgnOr:
      return current.united(other);
    case kRgnXor:
      return current.xored(other);
    case kRgnDiff:
      return current.subtracted(other);
    default:
      return other;
  }
}

// The angle of a point seen from the centre of an ellipse in the box, as
// QPainterPath::arcTo counts it (degrees, counterclockwise on the screen).
double ArcAngle(const QRectF& box, QPointF p) {
  const QPointF c = box.center();
  // The radii are floored at 1e-9 so that a flat box does not divide by zero. y is negated because
  // raster y grows downward. In box (0,0,10,10), point (10,5) gives 0° and point (5,0) gives 90°.
  const double rx = std::max(box.width() / 2, 1e-9), ry = std::max(box.height() / 2, 1e-9);
  return std::atan2(-(p.y() - c.y()) / ry, (p.x() - c.x()) / rx) * 180 / std::numbers::pi;
}

// This is the inverse of ArcAngle: the point on the ellipse at a parametric angle. On a box that
// is not square, the angle is not the visual angle to the point.
QPointF ArcPoint(const QRectF& box, double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return {box.center().x() + box.width() / 2 * std::cos(a),
          box.center().y() - box.height() / 2 * std::sin(a)};
}

}  // namespace

QColor ColorRef(uint32_t value) {
  // The low byte is red, the next green and the third blue; the top byte is ignored. For example,
  // 0x00FF8000 gives red 0x00, green 0x80 and blue 0xFF.
  return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

TGdiContext::TGdiContext(QImage& image, const QTransform& device, double devicePixelsPerMm)
    : image_(image), painter_(&image), device_(device), devicePixelsPerMm_(devicePixelsPerMm) {
  // Antialiased shapes and text: pictures are looked at, often scaled.
  painter_.setRenderHint(QPainter::Antialiasing, true);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  painter_.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // A new context starts with the "System" face and a default LOGFONT, as a freshly selected
  // system font would have.
  dc_.Font.Face = QStringLiteral("System");
}

// The painter was begun on the image in the constructor, and ending it here finishes all pending
// drawing into the image.
TGdiContext::~TGdiContext() { painter_.end(); }

void TGdiContext::SaveDc() {
  // Saves past the limit are dropped silently, so RestoreDc indices count only the saves that were
  // kept.
  if (saved_.size() < kMaxSavedStates) saved_.push_back(dc_);
}

void TGdiContext::RestoreDc(int32_t which) {
  // Negative: relative to the latest save; positive: the n-th save.
  size_t keep;
  // Negative values count back from the newest save: with 3 saves, -1 restores saved_[2] and
  // leaves 2 saves. Positive values are 1-based: 1 restores saved_[0] and empties the stack. 0, or
  // a value beyond the stack, is ignored.
  if (which < 0) {
    const size_t back = static_cast<size_t>(-static_cast<int64_t>(which));
    if (back > saved_.size()) return;
    keep = saved_.size() - back;
  } else {
    if (which == 0 || static_cast<size_t>(which) > saved_.size()) return;
    keep = static_cast<size_t>(which) - 1;
  }
  dc_ = saved_[keep];
  saved_.resize(keep);
  // The restored state may carry a different clip, and the painter's clip is only updated by
  // ApplyClip.
  ApplyClip();
}

void TGdiContext::SetMapMode(uint32_t mode) {
  // Only modes 1 to 8 are accepted. The other modes have fixed scales, so their extents are reset
  // to 1 and stale values cannot come back if modes 7 or 8 are chosen later.
  if (mode < 1 || mode > 8) return;
  dc_.MapMode = mode;
  if (mode != 7 && mode != 8) {
    dc_.WindowExt = QSizeF(1, 1);
    dc_.ViewportExt = QSizeF(1, 1);
  }
}

void TGdiContext::SetWorld(const QTransform& world) {
  // A transform with an element beyond 1e9, or not invertible, is ignored:
  // it would place everything far outside any picture.
  for (double v : {world.m11(), world.m12(), world.m21(), world.m22(), world.dx(), world.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e9) return;
  if (!world.isInvertible()) return;
  dc_.World = world;
}

QTransform TGdiContext::Full() const {
  // The page transform maps window coordinates to viewport coordinates. It is applied after World
  // and before device_, which turns viewport units into raster pixels.
  double sx = 1, sy = 1;
  switch (dc_.MapMode) {
    case 2:
      // Modes 2 to 6 use fixed physical units with y pointing up, hence the negative sy. In mode 2
      // one unit is 0.1 mm, so at 4 pixels per mm sx is 0.4 and sy is -0.4.
      sx = devicePixelsPerMm_ * 0.1, sy = -sx;
      break;
    case 3:
      sx = devicePixelsPerMm_ * 0.01, sy = -sx;
      break;
    case 4:
      sx = devicePixelsPerMm_ * 0.254, sy = -sx;
      break;
    case 5:
      sx = devicePixelsPerMm_ * 0.0254, sy = -sx;
      break;
    case 6:
      sx = devicePixelsPerMm_ * 25.4 / 1440, sy = -sx;
      break;
    case 7:
    case 8: {
      const QSizeF w = dc_.WindowExt, v = dc_.ViewportExt;
      sx = w.width() != 0 ? v.width() / w.width() : 1;
      sy = w.height() != 0 ? v.height() / w.height() : 1;
      // Mode 7 keeps the aspect ratio: both axes take the smaller magnitude but keep their own
      // signs. A window of 100×100 and a viewport of 200×-50 give sx 2 and sy -0.5, which become
      // 0.5 and -0.5.
      if (dc_.MapMode == 7) {
        const double m = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(m, sx);
        sy = std::copysign(m, sy);
      }
      break;
    }
    default:
      break;
  }
  // A zero or non-finite scale, for example from a zero viewport extent, falls back to 1 so that
  // the transform stays invertible.
  if (sx == 0 || !std::isfinite(sx)) sx = 1;
  if (sy == 0 || !std::isfinite(sy)) sy = 1;
  const QTransform page(sx, 0, 0, sy, dc_.ViewportOrg.x() - dc_.WindowOrg.x() * sx,
                        dc_.ViewportOrg.y() - dc_.WindowOrg.y() * sy);
  return dc_.World * page * device_;
}

// This is the raster plus a 2-pixel margin on each side. Shapes are cut to it before they become
// regions, so edges just outside still produce correct borders.
QRectF TGdiContext::Area() const { return QRectF(-2, -2, image_.width() + 4, image_.height() + 4); }

// The square root of the determinant's magnitude is the mean linear scale. Scales of 2 and 3 give
// about 2.45.
double TGdiContext::DeviceScale() const { return std::sqrt(std::abs(Full().determinant())); }

// The table's size is set by the record stream. PutObject and DeleteObject ignore indices outside
// it, and Object returns null both for those and for empty slots.
void TGdiContext::ResizeObjects(size_t count) { objects_.resize(count); }

void TGdiContext::PutObject(size_t index, TGdiObject object) {
  if (index < objects_.size()) objects_[index] = std::move(object);
}

void TGdiContext::DeleteObject(size_t index) {
  if (index < objects_.size()) objects_[index] = std::monostate{};
}

const TGdiObject* TGdiContext::Object(size_t index) const {
  if (index >= objects_.size() || std::holds_alternative<std::monostate>(objects_[index]))
    return nullptr;
  return &objects_[index];
}

void TGdiContext::SelectObject(const TGdiObject& object) {
  // Each object kind replaces only its own member of dc_. A region is not kept as a member:
  // selecting it copies it into the clip, in logical units.
  if (const auto* pen = std::get_if<TLogPen>(&object)) dc_.Pen = *pen;
  if (const auto* brush = std::get_if<TLogBrush>(&object)) dc_.Brush = *brush;
  if (const auto* font = std::get_if<TLogFont>(&object)) dc_.Font = *font;
  if (const auto* region = std::get_if<TLogRegion>(&object))
    SelectClipRegion(region->Region, kRgnCopy, true);
}

void TGdiContext::SelectStock(uint32_t stock) {
  // Both helpers reset the whole brush or pen to its default before setting the colour, so no
  // style, width or pattern survives from the previous selection.
  auto solid = [&](QColor c) {
    dc_.Brush = TLogBrush{};
    dc_.Brush.Color = c;
  };
  auto pen = [&](QColor c, bool null) {
    dc_.Pen = TLogPen{};
    dc_.Pen.Color = c;
    dc_.Pen.Null = null;
  };
  // Unknown stock numbers leave the state unchanged.
  switch (stock) {
    case 0:
      solid(Qt::white);
      break;
    case 1:
      solid(QColor(0xC0, 0xC0, 0xC0));
      break;
    case 2:
      solid(QColor(0x80, 0x80, 0x80));
      break;
    case 3:
      solid(QColor(0x40, 0x40, 0x40));
      break;
    case 4:
      solid(Qt::black);
      break;
    case 5:
      dc_.Brush = TLogBrush{TLogBrush::Kind::Null};
      break;
    case 6:
      pen(Qt::white, false);
      break;
    case 7:
      pen(Qt::black, false);
      break;
    case 8:
      pen(Qt::black, true);
      break;
    case 18:
      solid(Qt::white);
      break;  // DC_BRUSH
    case 19:
      pen(Qt::black, false);
      break;  // DC_PEN
    case 10:
    case 11:
    case 16: {
      dc_.Font = TLogFont{};
      dc_.Font.Face = QStringLiteral("Courier New");
      break;
    }
    case 12:
    case 13:
    case 14:
    case 17: {
      dc_.Font = TLogFont{};
      dc_.Font.Face = QStringLiteral("System");
      break;
    }
    default:
      break;
  }
}

// ---- pens, brushes and painting ----

QPen TGdiContext::MakePen() const {
  const TLogPen& logPen = dc_.Pen;
  const uint32_t style = logPen.Style & 0x0F;
  // The style is the low nibble, with end cap and join in higher bits. Style 5 and a null pen both
  // give no stroke.
  if (logPen.Null || style == 5) return Qt::NoPen;
  QColor color = logPen.Color;
  // Raster modes 1 and 16 force the colour to black and white, for MakeBrush too.
  if (dc_.Rop2 == 1) color = Qt::black;
  if (dc_.Rop2 == 16) color = Qt::white;
  QPen pen(color);
  const double scale = DeviceScale();
  // A pen narrower than one raster pixel after scaling is drawn as a cosmetic 1-pixel line. For
  // example, width 0.3 at scale 2 is 0.6 pixels, which is below 1.
  if (logPen.Cosmetic || logPen.Width <= 0 || logPen.Width * scale < 1) {
    pen.setCosmetic(true);
    pen.setWidthF(1);
  } else {
    pen.setWidthF(logPen.Width);
  }
  switch (logPen.EndCap & 0xF00) {
    case 0x100:
      pen.setCapStyle(Qt::SquareCap);
      break;
    case 0x200:
      pen.setCapStyle(Qt::FlatCap);
      break;
    default:
      // Without explicit caps or joins, cosmetic pens get flat caps and miter joins, and wider
      // pens get round ones.
      pen.setCapStyle(pen.isCosmetic() ? Qt::FlatCap : Qt::RoundCap);
      break;
  }
  switch (logPen.Join & 0xF000) {
    case 0x1000:
      pen.setJoinStyle(Qt::BevelJoin);
      break;
    case 0x2000:
      pen.setJoinStyle(Qt::MiterJoin);
      break;
    default:
      pen.setJoinStyle(pen.isCosmetic() ? Qt::MiterJoin : Qt::RoundJoin);
      break;
  }
  pen.setMiterLimit(std::clamp(dc_.MiterLimit, 1.0, 100.0));
  switch (style) {
    case 1:
      pen.setStyle(Qt::DashLine);
      break;
    case 2:
    case 8:
      pen.setStyle(Qt::DotLine);
      break;
    case 3:
      pen.setStyle(Qt::DashDotLine);
      break;
    case 4:
      pen.setStyle(Qt::DashDotDotLine);
      break;
    case 7: {
      QList<qreal> dashes;
      // Qt measures dash lengths in pen widths, so logical lengths are divided by the width. An
      // odd count repeats the last entry. Width 2 with {6,3,4} gives {3,1.5,2,2}. Each entry is at
      // least 0.01 so that no dash has zero length.
      const double unit = pen.isCosmetic() ? 1 : std::max(logPen.Width, 1e-9);
      for (double d : logPen.UserDashes) dashes << std::max(d / unit, 0.01);
      if (dashes.size() % 2 != 0) dashes << dashes.back();
      if (!dashes.isEmpty()) pen.setDashPattern(dashes);
      break;
    }
    default:
      break;
  }
  return pen;
}

QBrush TGdiContext::MakeBrush(const TLogBrush& logBrush) const {
  QColor color = logBrush.Color;
  if (dc_.Rop2 == 1) color = Qt::black;
  if (dc_.Rop2 == 16) color = Qt::white;
  switch (logBrush.Style) {
    case TLogBrush::Kind::Null:
      return Qt::NoBrush;
    case TLogBrush::Kind::Solid:
      return QBrush(color);
    case TLogBrush::Kind::Pattern:
      // A pattern brush without an image paints its colour as a solid fill.
      if (logBrush.Pattern.isNull()) return QBrush(color);
      return QBrush(logBrush.Pattern);
    case TLogBrush::Kind::Hatched: {
      static constexpr Qt::BrushStyle kHatches[] = {Qt::HorPattern,   Qt::VerPattern,
                                                    Qt::FDiagPattern, Qt::BDiagPattern,
                                                    Qt::CrossPattern, Qt::DiagCrossPattern};
      // Hatch indices of 6 and above give a solid fill.
      return QBrush(color, logBrush.Hatch < 6 ? kHatches[logBrush.Hatch] : Qt::SolidPattern);
    }
  }
  return QBrush(color);
}

void TGdiContext::UseRop() {
  // Only five raster modes map to raster operations; every other mode draws normally. Callers
  // reset the mode to SourceOver after painting so that later drawing is not affected.
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  switch (dc_.Rop2) {
    case 4:
      mode = QPainter::RasterOp_NotSource;
      break;
    case 6:
      mode = QPainter::RasterOp_NotDestination;
      break;
    case 7:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;
    case 9:
      mode = QPainter::RasterOp_SourceAndDestination;
      break;
    case 15:
      mode = QPainter::RasterOp_SourceOrDestination;
      break;
    default:
      break;
  }
  painter_.setCompositionMode(mode);
}

void TGdiContext::AddToPath(const QPainterPath& shape, bool connect) {
  // Connecting joins the shape to the path's end with a line, as the "To" calls need. Otherwise
  // the shape is added as a separate figure.
  if (connect && !path_.isEmpty()) {
    path_.connectPath(shape);
  } else {
    path_.addPath(shape);
  }
}

void TGdiContext::Paint(const QPainterPath& shape, TPaint paint) {
  if (inPath_) {
    // Inside a path bracket, shapes are only recorded in logical coordinates; the current
    // transform is applied when the path is painted or clipped.
    AddToPath(shape, false);
    return;
  }
  if (dc_.Rop2 == 11) return;  // R2_NOP
  QPainterPath path = shape;
  // The fill rule is taken from the state at paint time, so changing the fill mode after a path is
  // recorded still affects it.
  path.setFillRule(dc_.PolyFillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  const QTransform full = Full();
  UseRop();
  // The fill is painted before the outline so that the pen lies on top. Stroke-only calls never
  // fill, even with a brush selected.
  if (paint != TPaint::Stroke && dc_.Brush.Style != TLogBrush::Kind::Null) {
    painter_.setTransform(full);
    QBrush brush = MakeBrush(dc_.Brush);
    if (dc_.Brush.Style == TLogBrush::Kind::Hatched ||
        dc_.Brush.Style == TLogBrush::Kind::Pattern) {
      // Patterns stay aligned to the raster's pixels, as on the platform.
      brush.setTransform(full.inverted());
      if (dc_.Brush.Style == TLogBrush::Kind::Hatched && dc_.BkMode == kOpaque)
        painter_.fillPath(path, dc_.BkColor);
    }
    painter_.fillPath(path, brush);
  }
  if (paint != TPaint::Fill) {
    const QPen pen = MakePen();
    if (pen.style() != Qt::NoPen) {
      // Lines of integer coordinates run through pixel centres.
      painter_.setTransform(full * QTransform::fromTranslate(0.5, 0.5));
      // In opaque mode the gaps of dashed pens are painted with BkColor. The mode is reset
      // afterwards so that fills and text are not affected.
      painter_.setBackgroundMode(dc_.BkMode == kOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
      painter_.setBackground(dc_.BkColor);
      painter_.strokePath(path, pen);
      painter_.setBackgroundMode(Qt::TransparentMode);
    }
  }
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---- lines and shapes ----

void TGdiContext::MoveTo(QPointF p) {
  dc_.Current = p;
  if (inPath_) path_.moveTo(p);
}

void TGdiContext::LineTo(QPointF p) {
  if (inPath_) {
    // If the path's end has moved away from the current position, for example after a shape was
    // added by Paint, a new figure is started there so that no stray line connects them.
    if (path_.isEmpty() || path_.currentPosition() != dc_.Current) path_.moveTo(dc_.Current);
    path_.lineTo(p);
  } else {
    QPainterPath line(dc_.Current);
    line.lineTo(p);
    Paint(line, TPaint::Stroke);
  }
  dc_.Current = p;
}

void TGdiContext::Polyline(const QPolygonF& points) {
  // Polyline neither uses nor moves the current position, unlike PolylineTo.
  if (points.size() < 2) return;
  QPainterPath line;
  line.addPolygon(points);
  Paint(line, TPaint::Stroke);
}

void TGdiContext::PolylineTo(const QPolygonF& points) {
  for (const QPointF& p : points) LineTo(p);
}

void TGdiContext::PolyBezier(const QPolygonF& points) {
  if (points.size() < 4) return;
  QPainterPath curve(points[0]);
  // The first point starts the curve and each further group of three adds one segment; incomplete
  // trailing groups are ignored. Seven points give 2 segments, and six points give 1.
  for (qsizetype i = 1; i + 2 < points.size(); i += 3)
    curve.cubicTo(points[i], points[i + 1], points[i + 2]);
  Paint(curve, TPaint::Stroke);
}

void TGdiContext::PolyBezierTo(const QPolygonF& points) {
  if (points.size() < 3) return;
  if (inPath_) {
    if (path_.isEmpty() || path_.currentPosition() != dc_.Current) path_.moveTo(dc_.Current);
  }
  QPainterPath curve(dc_.Current);
  qsizetype i = 0;
  // The curve starts at the current position, and every three points add one segment.
  for (; i + 2 < points.size(); i += 3) curve.cubicTo(points[i], points[i + 1], points[i + 2]);
  if (inPath_) {
    path_.connectPath(curve);
  } else {
    Paint(curve, TPaint::Stroke);
  }
  // The current position becomes the last point of the last complete group. With 5 points, i ends
  // at 3, so this is points[2]; the leftover points are dropped.
  dc_.Current = points[i - 1];
}

void TGdiContext::Polygon(const QPolygonF& points) {
  if (points.size() < 2) return;
  QPainterPath shape;
  shape.addPolygon(points);
  shape.closeSubpath();
  Paint(shape, TPaint::Both);
}

void TGdiContext::PolyPolygon(const std::vector<QPolygonF>& polygons) {
  QPainterPath shape;
  for (const QPolygonF& p : polygons) {
    // Polygons of fewer than two points are skipped. The others are each closed and filled
    // together under one fill rule, so overlaps follow the fill mode.
    if (p.size() < 2) continue;
    shape.addPolygon(p);
    shape.closeSubpath();
  }
  Paint(shape, TPaint::Both);
}

void TGdiContext::PolyPolyline(const std::vector<QPolygonF>& lines) {
  QPainterPath shape;
  for (const QPolygonF& p : lines)
    if (p.size() >= 2) shape.addPolygon(p);
  Paint(shape, TPaint::Stroke);
}

void TGdiContext::Rectangle(QRectF r) {
  QPainterPath shape;
  shape.addRect(r.normalized());
  Paint(shape, TPaint::Both);
}

void TGdiContext::RoundRect(QRectF r, QSizeF corner) {
  QPainterPath shape;
  // The corner size is the full diameter of the corner ellipse, while Qt takes radii, hence the
  // halving.
  shape.addRoundedRect(r.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
  Paint(shape, TPaint::Both);
}

void TGdiContext::Ellipse(QRectF r) {
  QPainterPath shape;
  shape.addEllipse(r.normalized());
  Paint(shape, TPaint::Both);
}

QPainterPath TGdiContext::ArcPath(TArc kind, QRectF box, QPointF start, QPointF end,
                                  bool withLineIn) const {
  box = box.normalized();
  const double a0 = ArcAngle(box, start), a1 = ArcAngle(box, end);
  double sweep = a1 - a0;
  // The sweep is forced into the drawing direction. Equal start and end angles give a full 360°
  // turn. Counterclockwise, a0 = 90 and a1 = 0 give -90, which becomes +270.
  if (dc_.Clockwise) {
    while (sweep >= 0) sweep -= 360;
  } else {
    while (sweep <= 0) sweep += 360;
  }
  QPainterPath path;
  const QPointF first = ArcPoint(box, a0);
  // A pie is drawn from the centre out to the arc. An ArcTo is drawn from the current position, so
  // a line leads to the arc's start.
  if (kind == TArc::Pie) {
    path.moveTo(box.center());
    path.lineTo(first);
  } else if (withLineIn) {
    path.moveTo(dc_.Current);
    path.lineTo(first);
  } else {
    path.moveTo(first);
  }
  path.arcTo(box, a0, sweep);
  if (kind == TArc::Chord || kind == TArc::Pie) path.closeSubpath();
  return path;
}

void TGdiContext::Arc(TArc kind, QRectF box, QPointF start, QPointF end) {
  const QPainterPath path = ArcPath(kind, box, start, end, kind == TArc::ArcTo);
  // Only ArcTo moves the current position, to the arc's end. Plain arcs, chords and pies leave it
  // unchanged.
  if (kind == TArc::ArcTo) {
    if (inPath_) {
      AddToPath(path, true);
    } else {
      Paint(path, TPaint::Stroke);
    }
    dc_.Current = path.currentPosition();
    return;
  }
  Paint(path, kind == TArc::Arc ? TPaint::Stroke : TPaint::Both);
}

void TGdiContext::AngleArc(QPointF centre, double radius, double startDeg, double sweepDeg) {
  if (!std::isfinite(startDeg) || !std::isfinite(sweepDeg)) return;
  // The sweep is limited to ten full turns to bound the path's size. The arc starts with a line
  // from the current position, and the current position ends at the arc's end.
  sweepDeg = std::clamp(sweepDeg, -3600.0, 3600.0);
  const QRectF box(centre.x() - radius, centre.y() - radius, 2 * radius, 2 * radius);
  QPainterPath path(dc_.Current);
  path.lineTo(ArcPoint(box, startDeg));
  path.arcTo(box, startDeg, sweepDeg);
  if (inPath_) {
    AddToPath(path, true);
  } else {
    Paint(path, TPaint::Stroke);
  }
  dc_.Current = path.currentPosition();
}

void TGdiContext::PolyDraw(const QPolygonF& points, const std::vector<uint8_t>& types) {
  QPainterPath path(dc_.Current);
  QPointF figureStart = dc_.Current;
  for (qsizetype i = 0; i < points.size(); ++i) {
    const uint8_t type = types[static_cast<size_t>(i)];
    // Bits 0x06 select the point kind. A Bézier takes this point and the next two and is skipped
    // when fewer than that remain. Any other value draws a line.
    switch (type & 0x06) {
      case 0x06:  // PT_MOVETO
        path.moveTo(points[i]);
        figureStart = points[i];
        break;
      case 0x04:  // PT_BEZIERTO
        if (i + 2 < points.size()) {
          path.cubicTo(points[i], points[i + 1], points[i + 2]);
          i += 2;
        }
        break;
      default:
        path.lineTo(points[i]);
        break;
    }
    // Bit 0x01 closes the figure, read from the last point consumed. Drawing then continues from
    // the figure's start.
    if (types[static_cast<size_t>(i)] & 0x01) {
      path.closeSubpath();
      path.moveTo(figureStart);
    }
  }
  dc_.Current = path.currentPosition();
  if (inPath_) {
    AddToPath(path, true);
  } else {
    Paint(path, TPaint::Stroke);
  }
}

void TGdiContext::SetPixel(QPointF p, QColor color) {
  const QPointF d = Full().map(p);
  // The pixel is written directly into the image without the painter, so raster modes and
  // antialiasing do not apply. The clip is tested here, and points off the raster are dropped.
  if (!(d.x() >= 0 && d.y() >= 0 && d.x() < image_.width() && d.y() < image_.height())) return;
  const int x = static_cast<int>(d.x()), y = static_cast<int>(d.y());
  if (dc_.Clip && !dc_.Clip->contains(QPoint(x, y))) return;
  image_.setPixelColor(x, y, color);
}

// ---- paths ----

void TGdiContext::BeginPath() {
  inPath_ = true;
  path_ = QPainterPath();
  // A new path starts at the current position, so a LineTo at the start of the bracket connects
  // from there.
  path_.moveTo(dc_.Current);
}

// EndPath keeps path_ so that DrawPath or SelectClipPath can use it afterwards.
void TGdiContext::EndPath() { inPath_ = false; }

void TGdiContext::AbortPath() {
  inPath_ = false;
  path_ = QPainterPath();
}

void TGdiContext::CloseFigure() {
  if (inPath_) path_.closeSubpath();
}

void TGdiContext::DrawPath(TPaint paint) {
  inPath_ = false;
  // The path is taken and cleared before painting. inPath_ is already false, so Paint draws it
  // instead of recording it again.
  const QPainterPath path = path_;
  path_ = QPainterPath();
  Paint(path, paint);
}

void TGdiContext::SelectClipPath(uint32_t mode) {
  inPath_ = false;
  QPainterPath path = path_;
  path_ = QPainterPath();
  path.setFillRule(dc_.PolyFillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  const QTransform full = Full();
  std::vector<QRegion> parts;
  // The path is mapped to the raster and cut to Area before it becomes regions, so the cost stays
  // bounded however far the path extends. Each fill polygon becomes a region, and the regions are
  // united and combined with the clip by mode.
  QPainterPath onRaster = full.map(path);
  QPainterPath area;
  area.addRect(Area());
  onRaster = onRaster.intersected(area);
  onRaster.setFillRule(path.fillRule());
  for (const QPolygonF& polygon : onRaster.toFillPolygons())
    parts.emplace_back(ClampedPolygon(polygon),
                       dc_.PolyFillMode == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  const QRegion region = UniteAll(std::move(parts));
  dc_.Clip = Combine(dc_.Clip.value_or(WholeRaster(image_)), region, mode);
  ApplyClip();
}

// ---- clipping ----

void TGdiContext::ApplyClip() {
  // Clip regions are in raster pixels, so the painter's transform is cleared while the clip is set
  // and then restored for the next drawing call.
  const QTransform t = painter_.transform();
  painter_.resetTransform();
  if (dc_.Clip) {
    painter_.setClipRegion(*dc_.Clip);
  } else {
    painter_.setClipping(false);
  }
  painter_.setTransform(t);
}

void TGdiContext::IntersectClipRect(QRectF r) {
  // With no clip yet, the whole raster is the starting point, so an intersection with a rectangle
  // gives exactly that rectangle on the raster.
  dc_.Clip = dc_.Clip.value_or(WholeRaster(image_)).intersected(MappedRect(Full(), r, Area()));
  ApplyClip();
}

void TGdiContext::ExcludeClipRect(QRectF r) {
  dc_.Clip = dc_.Clip.value_or(WholeRaster(image_)).subtracted(MappedRect(Full(), r, Area()));
  ApplyClip();
}

void TGdiContext::SelectClipRegion(const std::optional<QRegion>& region, uint32_t mode,
                                   bool logical) {
  // A null region with the copy mode removes the clip; with any other mode it is ignored.
  if (!region) {
    if (mode == kRgnCopy) {
      dc_.Clip.reset();
      ApplyClip();
    }
    return;
  }
  // Logical regions pass through the full transform, others only through device_.
  const QRegion mapped = MapRegion(*region, logical ? Full() : device_, Area());
  dc_.Clip = Combine(dc_.Clip.value_or(WholeRaster(image_)), mapped, mode);
  ApplyClip();
}

void TGdiContext::OffsetClip(QPointF logicalOffset) {
  if (!dc_.Clip) return;
  const QTransform full = Full();
  // Subtracting the mapped origin leaves only the displacement of the offset vector, without
  // translation. It is rounded to whole pixels, and shifts beyond 1e8 pixels are ignored.
  const QPointF d = full.map(logicalOffset) - full.map(QPointF(0, 0));
  if (!std::isfinite(d.x()) || !std::isfinite(d.y()) || std::abs(d.x()) > 1e8 ||
      std::abs(d.y()) > 1e8)
    return;
  dc_.Clip->translate(static_cast<int>(std::lround(d.x())), static_cast<int>(std::lround(d.y())));
  *dc_.Clip &= kClipBounds;
  ApplyClip();
}

// ---- regions ----

void TGdiContext::FillRegion(const QRegion& region, const TLogBrush& brush) {
  // Regions are filled rectangle by rectangle in raster coordinates, with the painter's transform
  // cleared. Paint and Text set their own transforms again before drawing.
  if (dc_.Rop2 == 11 || brush.Style == TLogBrush::Kind::Null) return;
  const QTransform full = Full();
  const QRegion mapped = MapRegion(region, full, Area());
  painter_.resetTransform();
  QBrush b = MakeBrush(brush);
  UseRop();
  for (const QRect& r : mapped) painter_.fillRect(r, b);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TGdiContext::FrameRegion(const QRegion& region, const TLogBrush& brush, QSizeF size) {
  const QTransform full = Full();
  const QRegion mapped = MapRegion(region, full, Area());
  // The frame size is mapped as a vector to raster pixels. Each side is rounded and clamped to
  // 1..1048576, so frame size (2,2) at scale 1.5 gives 3 by 3 pixels.
  const QPointF d = full.map(QPointF(size.width(), size.height())) - full.map(QPointF(0, 0));
  auto side = [](double v) {
    return std::isnan(v) ? 1
                         : static_cast<int>(std::lround(std::clamp(std::abs(v), 1.0, 1048576.0)));
  };
  const int fx = side(d.x()), fy = side(d.y());
  // The frame: the region less the region shrunk by the frame's width and height.
  const QRegion inner = mapped.intersected(mapped.translated(fx, 0))
                            .intersected(mapped.translated(-fx, 0))
                            .intersected(mapped.translated(0, fy))
                            .intersected(mapped.translated(0, -fy));
  const QRegion frame = mapped.subtracted(inner);
  // This is checked only after the frame is built, so a null brush costs the region work but
  // paints nothing.
  if (brush.Style == TLogBrush::Kind::Null) return;
  painter_.resetTransform();
  const QBrush b = MakeBrush(brush);
  for (const QRect& r : frame) painter_.fillRect(r, b);
}

void TGdiContext::InvertRegion(const QRegion& region) {
  const QRegion mapped = MapRegion(region, Full(), Area());
  painter_.resetTransform();
  // NotDestination ignores the source colour: each covered pixel's colour is inverted.
  painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
  for (const QRect& r : mapped) painter_.fillRect(r, Qt::black);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// ---- text ----

QFont TGdiContext::MakeFont(double pixelSize) const {
  const TLogFont& logFont = dc_.Font;
  QFont font;
  font.setFamilies(FamiliesFor(logFont.Face, logFont.PitchAndFamily));
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixelSize))));
  // A weight of zero or below means normal (400), and other weights are limited to 1..1000.
  const int weight = logFont.Weight <= 0 ? 400 : std::clamp(logFont.Weight, 1, 1000);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setItalic(logFont.Italic);
  font.setUnderline(logFont.Underline);
  font.setStrikeOut(logFont.StrikeOut);
  // Kerning and hinting are turned off so that advances scale linearly with pixel size and match
  // the metrics used for layout.
  font.setKerning(false);
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

void TGdiContext::Text(QPointF reference, const QString& rawText,
                       const std::vector<double>& advances, uint32_t options,
                       const std::optional<QRectF>& rect) {
  if (dc_.Rop2 == 11) return;
  const QTransform full = Full();
  // The opaque rectangle is filled first, even when the text is empty or given as glyph indices,
  // which are not drawn.
  if (rect && (options & kEtoOpaque)) {
    painter_.setTransform(full);
    painter_.fillRect(rect->normalized(), dc_.BkColor);
  }
  if (rawText.isEmpty() || (options & kEtoGlyphIndex)) return;
  // Without a QGuiApplication, no fonts can be loaded, so only the background rectangle is
  // painted.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;

  QString text = rawText;
  // Symbol text is translated before it is measured, so widths are those of the characters
  // actually drawn.
  if (IsSymbolFace(dc_.Font.Face, dc_.Font.CharSet))
    for (QChar& c : text) c = QChar(SymbolToUnicode(c.unicode()));

  const bool updateCp = (dc_.TextAlign & kTaUpdateCp) != 0;
  const QPointF origin = updateCp ? dc_.Current : reference;

  // Scales of the logical axes on the raster, and the baseline's direction.
  QPointF xAxis = full.map(QPointF(1, 0)) - full.map(QPointF(0, 0));
  const QPointF yAxis = full.map(QPointF(0, 1)) - full.map(QPointF(0, 0));
  const double sx = std::hypot(xAxis.x(), xAxis.y()), sy = std::hypot(yAxis.x(), yAxis.y());
  if (sx <= 0 || sy <= 0 || !std::isfinite(sx) || !std::isfinite(sy)) return;
  if (xAxis.x() < 0) xAxis = -xAxis;  // text is never drawn mirrored
  const double baselineDeg = std::atan2(xAxis.y(), xAxis.x()) * 180 / std::numbers::pi;

  // The character height in raster pixels: a negative LOGFONT height is the
  // em, a positive one the cell (ascent plus descent), 0 a default.
  const double limit = kMaxTextScale * std::max(image_.width(), image_.height()) + 16;
  double em = 0;
  const double logicalHeight = std::abs(static_cast<double>(dc_.Font.Height));
  // Height 0 means 12 logical units. A positive cell height is turned into an em using the font's
  // own proportions at 100 pixels. If ascent plus descent is 115 there, a cell of 23 at sy 1 gives
  // an em of 20.
  if (dc_.Font.Height == 0) {
    em = 12 * sy;
  } else if (dc_.Font.Height < 0) {
    em = logicalHeight * sy;
  } else {
    const QFontMetricsF probe(MakeFont(100));
    const double cell = probe.ascent() + probe.descent();
    em = logicalHeight * sy * (cell > 0 ? 100 / cell : 1);
  }
  em = std::min(em, limit);
  if (em < 0.5) return;  // below a pixel nothing legible is drawn
  // Fonts are laid out at whole pixel sizes; k scales the rest of the way.
  const QFont font = MakeFont(em);
  // For example, an em of 12.6 rounds to a 13-pixel font, so k is about 0.969 and the layout is
  // scaled down to match.
  const double k = em / font.pixelSize();
  const QFontMetricsF metrics(font);

  // Horizontal stretch: anisotropic mapping, and a LOGFONT width set apart
  // from its height.
  double stretch = sx / sy;
  if (dc_.Font.Width != 0) {
    const double average = metrics.averageCharWidth() * k;
    const double wanted = std::abs(static_cast<double>(dc_.Font.Width)) * sx;
    // A LOGFONT width sets the average character width. With an average of 7 pixels and a wanted
    // width of 10.5, stretch is 1.5. It is limited to 0.05..20.
    if (average > 0) stretch = std::clamp(wanted / average, 0.05, 20.0);
  }

  // Layout in font pixels along the baseline: one unit is k * stretch raster
  // pixels across and k down.
  const double across = k * stretch;
  std::vector<double> positions;
  positions.reserve(static_cast<size_t>(text.size()) + 1);
  double width = 0;
  const bool spaced = !advances.empty();
  // Advances are in logical units and become font-pixel positions through sx / across. Each
  // position is the left edge of its character, and characters without an advance add nothing to
  // the width.
  if (spaced) {
    for (qsizetype i = 0; i < text.size(); ++i) {
      positions.push_back(width);
      const double a =
          static_cast<size_t>(i) < advances.size() ? advances[static_cast<size_t>(i)] : 0;
      width += a * sx / across;
    }
  } else {
    width = metrics.horizontalAdvance(text);
  }

  double x0 = 0;
  // The horizontal bits move the start left by half or all of the width. With left alignment x0
  // stays 0.
  const uint32_t horizontal = dc_.TextAlign & kTaCenter;
  if (horizontal == kTaCenter) {
    x0 = -width / 2;
  } else if (horizontal == kTaRight) {
    x0 = -width;
  }
  // Drawing takes the baseline as y. Top alignment moves the baseline down by the ascent, and
  // bottom alignment moves it up by the descent.
  double baseline = metrics.ascent();  // TA_TOP
  const uint32_t vertical = dc_.TextAlign & kTaBaseline;
  if (vertical == kTaBaseline) {
    baseline = 0;
  } else if (vertical == kTaBottom) {
    baseline = -metrics.descent();
  }

  const QPointF anchor = full.map(origin);
  if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y())) return;
  QTransform local;
  local.translate(anchor.x(), anchor.y());
  // The escapement is in tenths of a degree counterclockwise, while positive rotation on the
  // raster is clockwise, hence the subtraction.
  local.rotate(baselineDeg - dc_.Font.Escapement / 10.0);
  local.scale(across, k);

  // Saving and restoring the painter keeps the clip rectangle, font and transform of this call
  // from lasting into later drawing.
  painter_.save();
  if (rect && (options & kEtoClipped)) {
    painter_.setTransform(full);
    painter_.setClipRect(rect->normalized(), Qt::IntersectClip);
  }
  painter_.setTransform(local);
  UseRop();
  // The background box is built in local font units, so it turns and stretches with the text.
  if (dc_.BkMode == kOpaque)
    painter_.fillRect(
        QRectF(x0, baseline - metrics.ascent(), width, metrics.ascent() + metrics.descent()),
        dc_.BkColor);
  painter_.setFont(font);
  painter_.setPen(dc_.TextColor);
  if (spaced) {
    // With explicit advances each character is drawn at its own position, so the font's own
    // spacing is ignored.
    for (qsizetype i = 0; i < text.size(); ++i)
      painter_.drawText(QPointF(x0 + positions[static_cast<size_t>(i)], baseline),
                        QString(text[i]));
  } else {
    painter_.drawText(QPointF(x0, baseline), text);
  }
  painter_.restore();

  // With right alignment the current position moves to the start of the text, and otherwise to its
  // end. Centred text leaves it unchanged. Only x changes; y stays at the origin's y.
  if (updateCp) {
    // The current position moves along the baseline by the text's advance.
    const QTransform inverse = full.inverted();
    const QPointF end = local.map(QPointF(x0 + width, 0));
    const QPointF start = local.map(QPointF(x0, 0));
    const QPointF moved = horizontal == kTaRight ? inverse.map(start) : inverse.map(end);
    if (horizontal != kTaCenter) dc_.Current = QPointF(moved.x(), origin.y());
  }
}

// ---- bitmaps ----

void TGdiContext::Blit(QRectF dest, const QImage& source, QRectF part, uint32_t rop) {
  if (dc_.Rop2 == 11 || source.isNull()) return;
  QImage image = source;
  // Negative extents mirror the picture.
  const bool flipX = (dest.width() < 0) != (part.width() < 0);
  const bool flipY = (dest.height() < 0) != (part.height() < 0);
  dest = dest.normalized();
  part = part.normalized();
  if (flipX || flipY) {
    image = image.copy(part.toAlignedRect()).mirrored(flipX, flipY);
    part = QRectF(0, 0, image.width(), image.height());
  }
  QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
  // Unlisted raster codes draw the source normally.
  switch (rop) {
    case 0x008800C6:
      mode = QPainter::RasterOp_SourceAndDestination;
      break;  // SRCAND
    case 0x00EE0086:
      mode = QPainter::RasterOp_SourceOrDestination;
      break;  // SRCPAINT
    case 0x00660046:
      mode = QPainter::RasterOp_SourceXorDestination;
      break;  // SRCINVERT
    case 0x00330008:
      mode = QPainter::RasterOp_NotSource;
      break;  // NOTSRCCOPY
    case 0x00BB0226:
      mode = QPainter::RasterOp_NotSourceOrDestination;
      break;  // MERGEPAINT
    default:
      break;
  }
  // Raster operations are applied to 32-bit premultiplied pixels, so other source formats are
  // converted first.
  if (mode != QPainter::CompositionMode_SourceOver)
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QTransform full = Full();
  painter_.setTransform(full);
  // Enlarged bitmaps keep sharp pixels, as the platform's stretching does;
  // reduced ones are smoothed so that thin lines in them stay visible.
  const QRectF onRaster = full.mapRect(dest);
  // Smoothing is chosen for each call, because the hint stays on the painter for later drawing.
  painter_.setRenderHint(QPainter::SmoothPixmapTransform,
                         onRaster.width() < part.width() || onRaster.height() < part.height());
  painter_.setCompositionMode(mode);
  painter_.drawImage(dest, image, part);
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void TGdiContext::PatBlt(QRectF dest, uint32_t rop) {
  if (dc_.Rop2 == 11) return;
  dest = dest.normalized();
  painter_.setTransform(Full());
  // Black and white fills ignore the brush. The pattern inversion XORs the brush into the
  // destination. Any other code paints the brush like a plain fill, and a null brush paints
  // nothing.
  switch (rop) {
    case 0x00000042:
      painter_.fillRect(dest, Qt::black);
      break;  // BLACKNESS
    case 0x00FF0062:
      painter_.fillRect(dest, Qt::white);
      break;          // WHITENESS
    case 0x00550009:  // DSTINVERT
      painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
      painter_.fillRect(dest, Qt::black);
      break;
    case 0x005A0049:  // PATINVERT
      painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
      painter_.fillRect(dest, MakeBrush(dc_.Brush));
      break;
    case 0x00AA0029:
      break;  // the destination kept
    default:
      if (dc_.Brush.Style != TLogBrush::Kind::Null) painter_.fillRect(dest, MakeBrush(dc_.Brush));
      break;
  }
  painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace tessaro::metafiles::player
