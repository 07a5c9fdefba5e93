// The window's own controls where a stock Qt widget does not behave as the
// window needs: a status bar of fixed-width panels, a scroll box that docks its
// image view to the left edge, and the image view itself.
#pragma once

#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QProxyStyle>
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

// A status bar of four panels, designed 150, 150, 250 and 50 pixels wide, in
// that order; the last one reaches to the right end of the bar whatever its
// width. A panel never shows less than its whole text: it grows to fit the
// widest text it has shown, and its tooltip holds the text. A size grip sits
// in the bottom-right corner.
class TQtStatusBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPanelCount = 4;
  static constexpr std::array<int, kPanelCount> kPanelWidths = {150, 150, 250, 50};

  explicit TQtStatusBar(QWidget* parent);

  QLabel& Panel(int index) const { return *panels_.at(static_cast<size_t>(index)); }
  QSizeGrip& SizeGrip() const { return *sizeGrip_; }

  // Shows `text` in panel `index`, widening the panel when the text needs it.
  void SetPanelText(int index, const QString& text);
  // The narrowest bar on which every panel shows its widest text whole.
  int NeededWidth() const;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  // The width a panel needs to show `text` whole, frame and indent included.
  int WidthFor(int index, const QString& text) const;
  void Arrange();

  std::array<QLabel*, kPanelCount> panels_{};
  // Each panel's width: its designed width, or its widest text's.
  std::array<int, kPanelCount> widths_ = kPanelWidths;
  // The widest text each panel has shown.
  std::array<QString, kPanelCount> widest_;
  QSizeGrip* sizeGrip_ = nullptr;
};

// The style of a drop-down list whose open list shows at most its
// maxVisibleItems() rows and scrolls through the rest. It is the style the
// program runs with, except that the list opens below the box as a scrolling
// list rather than as a menu over it (a menu-like popup, as Fusion's is, grows
// to show every entry).
class TQtListPopupStyle : public QProxyStyle {
  Q_OBJECT

 public:
  // A copy of the application's style, owned by `owner`.
  explicit TQtListPopupStyle(QObject* owner);
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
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
  // With no vertical scroll bar, the wheel's turns scroll sideways.
  void wheelEvent(QWheelEvent* event) override;
};

// Shows a copy of a picture at its natural size from the top-left corner,
// neither stretched nor centred, blended over the background. The picture is
// drawn once, when it is set, into a premultiplied pixmap; painting copies only
// the part of it that is exposed.
class TQtImage : public QWidget {
  Q_OBJECT

 public:
  explicit TQtImage(QWidget* parent);
  ~TQtImage() override;

  // Takes a copy of `picture` and draws it. Afterwards PictureWidth() and
  // PictureHeight() hold the size the copy reports after drawing.
  void SetPicture(const TPicture& picture);
  const TPicture& Picture() const { return *picture_; }
  const QPixmap& Pixmap() const { return pixmap_; }
  int PictureWidth() const { return picture_->Width(); }
  int PictureHeight() const { return picture_->Height(); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::unique_ptr<TPicture> picture_;
  QPixmap pixmap_;
};

// The RGBA raster (straight alpha) as a Qt image with premultiplied alpha, the
// form the screen paints fast; the image takes over the raster's pixels.
QImage ToQImage(TRaster raster);

}  // namespace tessaro
