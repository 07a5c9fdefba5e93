// The window's own controls where a stock Qt widget does not behave as the
// window needs: a status bar of fixed-width panels, a scroll box that docks its
// image view to the left edge, and the image view itself.
#pragma once

#include <QImage>
#include <QLabel>
#include <QScrollArea>
#include <QSizeGrip>
#include <QToolBar>
#include <QWidget>
#include <array>
#include <memory>

#include "Graphics.h"

namespace tessaro {

// A flat tool bar whose controls are placed at fixed positions below an etched
// border line along its top edge; it neither moves nor floats.
class TQtToolBar : public QToolBar {
  Q_OBJECT

 public:
  // The height of the border line; the controls' area begins below it.
  static constexpr int kTopBorder = 2;

  explicit TQtToolBar(QWidget* parent);
  // Places `control` at `left` in the controls' area, `width` wide and as high
  // as the area's buttons.
  void Place(QWidget& control, int left, int width, int height) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A status bar of four panels, 150, 150, 250 and 50 pixels wide; the last one
// reaches to the right end of the bar whatever its width. A size grip sits in
// the bottom-right corner.
class TQtStatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 4;
  static constexpr std::array<int, kPanelCount> kPanelWidths = {150, 150, 250, 50};

  explicit TQtStatusBar(QWidget* parent);
  ~TQtStatusBar() override;

  QLabel& Panel(int index) const { return *panels_.at(static_cast<size_t>(index)); }
  QSizeGrip& SizeGrip() const { return *sizeGrip_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::array<std::unique_ptr<QLabel>, kPanelCount> panels_;
  std::unique_ptr<QSizeGrip> sizeGrip_;
};

// A scroll box whose widget is docked to its left edge: the widget is always
// exactly as high as the visible area, and only its width is its own. There is
// a horizontal scroll bar when the widget is wider than the visible area and
// never a vertical one.
class TQtScrollBox : public QScrollArea {
  Q_OBJECT

 public:
  explicit TQtScrollBox(QWidget* parent);
  // Gives the widget the visible area's height.
  void DockWidget();

 protected:
  bool viewportEvent(QEvent* event) override;
};

// Shows a copy of a picture at its natural size from the top-left corner,
// neither stretched nor centred, blended over the background.
class TQtImage : public QWidget {
  Q_OBJECT

 public:
  explicit TQtImage(QWidget* parent);
  ~TQtImage() override;

  // Takes a copy of `picture` and draws it. Afterwards PictureWidth() and
  // PictureHeight() hold the size the copy reports after drawing.
  void SetPicture(const TPicture& picture);
  const TPicture& Picture() const { return *picture_; }
  const QImage& Image() const { return image_; }
  int PictureWidth() const { return picture_->Width(); }
  int PictureHeight() const { return picture_->Height(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TPicture> picture_;
  QImage image_;
};

// The RGBA raster as a Qt image with straight alpha (a deep copy).
QImage ToQImage(const TRaster& raster);

}  // namespace tessaro
