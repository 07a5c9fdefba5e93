// oiltool sheet FILE.oil OUT.png: a contact sheet, every item's picture in a
// cell of its own with its index and name below.
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "Arguments.h"
#include "Commands.h"
#include "Cp1250.h"
#include "Diagnostics.h"
#include "Files.h"
#include "GuiSession.h"
#include "OmegaImageList.h"
#include "RasterPng.h"
#include "ToolErrors.h"

namespace tessaro::oiltool {
namespace {

// Picture-box side used without --size. A given --size must lie from kMinSize to kMaxSize.
constexpr int kDefaultSize = 96;
constexpr int kMinSize = 16;
constexpr int kMaxSize = 1024;
constexpr int kMaxColumns = 1000;
constexpr int kMargin = 6;       // around each picture box
constexpr int kSquare = 8;       // side of one checkerboard square
constexpr int kFontPixels = 11;  // caption text
// Keeps narrow boxes from squeezing the caption. With --size 16 the caption is still 88 wide and
// the cell 100, while the default 96 gives a 108-wide cell.
constexpr int kMinCaption = 88;  // a cell is at least this wide for its caption
// The largest sheet drawn: 64 M pixels (256 MiB as RGBA), each side at most
// what a PNG reader commonly accepts.
constexpr int64_t kMaxSheetPixels = int64_t{1} << 26;
constexpr int64_t kMaxSheetSide = 32767;

const QColor kBackground(255, 255, 255);
const QColor kBoxBorder(200, 200, 200);
const QColor kCheckerLight(255, 255, 255);
const QColor kCheckerDark(204, 204, 204);
const QColor kCaption(32, 32, 32);
const QColor kNothing(220, 120, 120);

// A text that ParseIndex rejects is turned into least - 1, so a non-number and an out-of-range
// number both get the same message naming the allowed range. Negative numbers parse and then fail
// the bound.
int ParseBounded(const std::string& option, const std::string& text, int least, int most) {
  int32_t value = 0;
  try {
    value = ParseIndex(text);
  } catch (const EUsageError&) {
    value = least - 1;
  }
  if (value < least || value > most)
    throw EUsageError("sheet: " + option + " must be a number from " + std::to_string(least) +
                      " to " + std::to_string(most) + ": " + text);
  return value;
}

// The item's drawn picture as a straight-alpha image, its transparent colour
// (a plain RGB colour, when the item is transparent) cleared to alpha 0 as the
// rendering pack treats it; a null image when there is nothing to draw.
QImage DrawItem(const TImageListItem& item) {
  const TPicture& picture = item.Picture();
  // An empty or sizeless picture yields a null image, which RunSheet draws as a crossed box.
  if (picture.Empty() || picture.Width() <= 0 || picture.Height() <= 0) return {};
  TRaster raster;
  // A drawing failure is not fatal here: the item counts as having nothing to draw, and the other
  // items are still drawn.
  try {
    raster = picture.Graphic()->Draw();
  } catch (const Exception&) {
    return {};
  } catch (const std::bad_alloc&) {
    return {};
  }
  if (raster.Empty()) return {};
  const TColor key = item.TransparentColor();
  // Only a plain RGB colour is keyed out. A negative value or one above 0xFFFFFF is left alone.
  // Red is the low byte, so 0x00FF00FF keys red 255, green 0, blue 255.
  if (item.Transparent() && key >= 0 && key <= 0xFFFFFF) {
    const uint8_t red = key & 0xFF, green = (key >> 8) & 0xFF, blue = (key >> 16) & 0xFF;
    // The raster holds four bytes per pixel, R, G, B, A. A pixel that matches the key exactly
    // keeps its colour and gets alpha 0.
    for (size_t i = 0; i + 3 < raster.Pixels.size(); i += 4) {
      uint8_t* p = raster.Pixels.data() + i;
      if (p[0] == red && p[1] == green && p[2] == blue) p[3] = 0;
    }
  }
  QImage image(raster.Width, raster.Height, QImage::Format_RGBA8888);
  // QImage gives a null image when it cannot allocate its pixels. Rows are then copied one at a
  // time through scanLine, which does not assume the image's line stride.
  if (image.isNull()) return {};
  for (int32_t y = 0; y < raster.Height; ++y)
    std::memcpy(image.scanLine(y), raster.Pixel(0, y), static_cast<size_t>(raster.Width) * 4);
  return image;
}

// The picture scaled to fit a box of `size` pixels, its proportions kept:
// enlarged pixel for pixel (small sprites stay sharp), reduced smoothly.
QImage FitIn(const QImage& image, int size) {
  // The smaller ratio makes the longer side fill the box. In a 96 box, a 32x16 picture gets scale
  // 3 and becomes 96x48, enlarged with fast (pixel-for-pixel) scaling. A 200x100 picture gets 0.48
  // and becomes 96x48, smoothed.
  const double scale = std::min(static_cast<double>(size) / image.width(),
                                static_cast<double>(size) / image.height());
  // The clamp keeps a thin picture at least one pixel wide after rounding: 1000x1 in a 96 box
  // rounds its height from 0.096 to 0, then clamps it to 1.
  const int width = std::clamp(static_cast<int>(std::lround(image.width() * scale)), 1, size);
  const int height = std::clamp(static_cast<int>(std::lround(image.height() * scale)), 1, size);
  return image.scaled(width, height, Qt::IgnoreAspectRatio,
                      scale > 1 ? Qt::FastTransformation : Qt::SmoothTransformation);
}

// Squares are counted from the area's top left, so every picture's checkerboard starts with a
// light square. Squares at the right and bottom edges are cut to the area.
void DrawChecker(QPainter& painter, const QRect& area) {
  painter.fillRect(area, kCheckerLight);
  for (int y = area.top(); y <= area.bottom(); y += kSquare)
    for (int x = area.left(); x <= area.right(); x += kSquare)
      if (((x - area.left()) / kSquare + (y - area.top()) / kSquare) % 2)
        painter.fillRect(QRect(x, y, kSquare, kSquare).intersected(area), kCheckerDark);
}

TRaster ToRaster(const QImage& sheet) {
  // The premultiplied sheet is converted to straight RGBA8888 first, the byte layout the raster
  // carries into EncodeRgbaPng.
  const QImage rgba = sheet.convertToFormat(QImage::Format_RGBA8888);
  TRaster raster(rgba.width(), rgba.height());
  for (int y = 0; y < rgba.height(); ++y)
    std::memcpy(raster.Pixel(0, y), rgba.constScanLine(y), static_cast<size_t>(rgba.width()) * 4);
  return raster;
}

int RunSheet(const std::vector<std::string>& args) {
  const TArguments arguments = ParseArguments("sheet", args, {"--columns", "--size"});
  // Operands and the output name are checked before the list is loaded, so a usage error is
  // reported before any file is read.
  RequireOperands("sheet", arguments, 2, 2);
  RequirePngName("sheet", arguments.Operands[1]);
  const int size = arguments.Has("--size")
                       ? ParseBounded("--size", arguments.Options.at("--size"), kMinSize, kMaxSize)
                       : kDefaultSize;
  std::optional<int> columnsGiven;
  if (arguments.Has("--columns"))
    columnsGiven = ParseBounded("--columns", arguments.Options.at("--columns"), 1, kMaxColumns);

  TLoadFailureLog failures;
  TOmegaImageList list;
  list.ImageList().LoadFromFile(arguments.Operands[0]);
  // A damaged file is reported first; the items read before the damage are
  // still drawn.
  const int status = failures.Flush();
  const TImageListCollection& items = list.ImageList();
  const int count = items.Count();
  if (count == 0)
    throw ERefusedInput("nothing to draw: " + arguments.Operands[0] + " holds no items");

  // The GUI session starts only once there is something to draw, before the first QFont and
  // QFontMetrics are made.
  EnsureGuiSession();
  QFont font;
  font.setPixelSize(kFontPixels);
  const QFontMetrics metrics(font);
  const int captionWidth = std::max(size, kMinCaption);
  const int cellWidth = captionWidth + 2 * kMargin;
  // From top to bottom a cell holds a margin, the box, a margin, one caption line and a last
  // margin.
  const int cellHeight = size + 2 * kMargin + metrics.height() + kMargin;
  // Without --columns the sheet is about as wide as it is high.
  const int columns =
      std::min(count, columnsGiven.value_or(std::max(
                          1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(count) *
                                                                  cellHeight / cellWidth))))));
  const int rows = (count + columns - 1) / columns;
  // The sides and their product are computed in 64 bits, as width × height can pass the int range
  // before the limits are checked.
  const int64_t width = int64_t{columns} * cellWidth;
  const int64_t height = int64_t{rows} * cellHeight;
  // Too large a sheet is a usage error (status 2), since another --size or --columns can fix it.
  if (width > kMaxSheetSide || height > kMaxSheetSide || width * height > kMaxSheetPixels)
    throw EUsageError("sheet: " + std::to_string(count) + " items make a sheet of " +
                      std::to_string(width) + " x " + std::to_string(height) +
                      " pixels, too large; choose a smaller --size or other --columns");

  QImage sheet(static_cast<int>(width), static_cast<int>(height),
               QImage::Format_ARGB32_Premultiplied);
  // A null sheet means its pixels could not be allocated.
  if (sheet.isNull()) throw EOutOfMemory(kOutOfMemory);
  sheet.fill(kBackground);
  QPainter painter(&sheet);
  painter.setFont(font);
  for (int i = 0; i < count; ++i) {
    const TImageListItem& item = items.Items(i);
    // Cells fill row by row: with 4 columns, item 5 sits in row 1, column 1.
    const QPoint cell((i % columns) * cellWidth, (i / columns) * cellHeight);
    // The box is centred across the cell, which is wider than the box when the caption width
    // exceeds the size.
    const QRect box(cell.x() + (cellWidth - size) / 2, cell.y() + kMargin, size, size);
    const QImage image = DrawItem(item);
    if (image.isNull()) {
      // Nothing to draw: a crossed box.
      painter.setPen(kNothing);
      painter.drawLine(box.topLeft(), box.bottomRight());
      painter.drawLine(box.topRight(), box.bottomLeft());
    } else {
      const QImage fitted = FitIn(image, size);
      QRect area(QPoint(0, 0), fitted.size());
      // The fitted picture, never larger than the box, is centred in it. Only the area it covers
      // gets the checkerboard, which then shows through wherever the picture is transparent.
      area.moveCenter(box.center());
      DrawChecker(painter, area);
      painter.drawImage(area.topLeft(), fitted);
    }
    painter.setPen(kBoxBorder);
    painter.drawRect(box.adjusted(-1, -1, 0, 0));
    const QString caption =
        QString::number(i) + "  " + QString::fromUtf8(Cp1250ToUtf8(item.Name()).c_str());
    const QRect text(cell.x() + kMargin, box.bottom() + kMargin, captionWidth, metrics.height());
    painter.setPen(kCaption);
    // An overlong caption is cut to the caption width with an ellipsis instead of running into the
    // next cell.
    painter.drawText(text, Qt::AlignHCenter | Qt::AlignTop,
                     metrics.elidedText(caption, Qt::ElideRight, captionWidth));
  }
  // The painter is ended before the sheet is read, so that all drawing is complete in the image.
  painter.end();
  WriteFileReplacing(arguments.Operands[1], EncodeRgbaPng(ToRaster(sheet)));
  return status;
}

}  // namespace

const TCommand kSheetCommand{
    "sheet", "sheet FILE.oil OUT.png [--columns N] [--size PX]",
    "Draws a contact sheet of FILE.oil and writes it to OUT.png as an 8-bit RGBA\n"
    "PNG image: every item's picture, drawn as 'oiltool render' draws it, scaled to\n"
    "fit a box of PX pixels with its proportions kept (enlarged pixel for pixel,\n"
    "reduced smoothly), on a checkerboard where it is transparent, with its index\n"
    "and name below. A transparent item's colour counts as transparent. An item\n"
    "with nothing to draw shows a crossed box.\n"
    "  --columns N  cells across (1 to 1000); without it the sheet is about square\n"
    "  --size PX    side of a picture box in pixels (16 to 1024, default 96)\n"
    "A damaged FILE.oil is reported and the items read before the damage are drawn\n"
    "(status 1); a list without items has nothing to draw (status 1).\n",
    RunSheet};

}  // namespace tessaro::oiltool
