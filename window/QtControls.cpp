/*
 * Implements the window's hand-made controls: a tool bar that draws an etched line above its
 * controls, a status bar that places four labels and a size grip itself, a combo-box style that
 * asks for a scrolling popup, a scroll box that keeps its widget as high as the viewport, and an
 * image view. SetPicture converts a picture once, through ToQImage, into a pixmap that paintEvent
 * only copies from. The status bar keeps each panel's widest text, so SetPanelText and font
 * changes recompute the widths and call Arrange, as every resize does.
 */
#include "QtControls.h"

#include <QApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

#include "Exception.h"

namespace tessaro {

TQtToolBar::TQtToolBar(QWidget* parent) : QToolBar(parent) {
  setMovable(false);
  setFloatable(false);
  // The top margin puts contentsRect, and so every Place, below the two lines that paintEvent
  // draws.
  setContentsMargins(0, kTopBorder, 0, 0);
}

void TQtToolBar::Place(QWidget& control, int left, int width, int height) const {
  control.setGeometry(contentsRect().left() + left, contentsRect().top(), width, height);
}

void TQtToolBar::paintEvent(QPaintEvent* event) {
  QToolBar::paintEvent(event);
  QPainter painter(this);
  // Drawn after the base paint so the lines lie on top: a dark line at y 0 and a light one at y 1
  // fill kTopBorder.
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, width() - 1, 1);
}

TQtStatusBar::TQtStatusBar(QWidget* parent) : QWidget(parent) {
  for (QLabel*& panel : panels_) {
    panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setIndent(2);
  }
  sizeGrip_ = new QSizeGrip(this);
}

int TQtStatusBar::WidthFor(int index, const QString& text) const {
  if (text.isEmpty()) return 0;
  const QLabel& panel = Panel(index);
  // The frame on both sides, the indent before the text and as much after it.
  int width = panel.fontMetrics().horizontalAdvance(text) + 2 * panel.frameWidth() +
              2 * std::max(0, panel.indent());
  // The last panel's right end lies under the size grip.
  if (index == kPanelCount - 1) width += sizeGrip_->sizeHint().width();
  return width;
}

void TQtStatusBar::SetPanelText(int index, const QString& text) {
  const auto i = static_cast<size_t>(index);
  QLabel& panel = Panel(index);
  panel.setText(text);
  panel.setToolTip(text);
  // Only a strictly wider text replaces the widest one, so a panel's width only grows. For
  // example, a text 146 pixels wide with a 1-pixel frame and indent 2 needs 146 + 2 + 4 = 152,
  // which exceeds panel 0's designed 150 and widens it.
  if (WidthFor(index, text) > WidthFor(index, widest_[i])) widest_[i] = text;
  const int needed = std::max(kPanelWidths[i], WidthFor(index, widest_[i]));
  if (needed != widths_[i]) {
    widths_[i] = needed;
    // updateGeometry tells the layout that minimumSizeHint has changed, and Arrange moves the
    // panels now rather than at the next resize.
    updateGeometry();
    Arrange();
  }
}

int TQtStatusBar::NeededWidth() const {
  int sum = 0;
  for (int w : widths_) sum += w;
  return sum;
}

QSize TQtStatusBar::minimumSizeHint() const { return {NeededWidth(), 0}; }

void TQtStatusBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() != QEvent::FontChange) return;
  // Another font: every panel fits its widest text again, never less than designed.
  for (int i = 0; i < kPanelCount; ++i) {
    const auto at = static_cast<size_t>(i);
    widths_[at] = std::max(kPanelWidths[at], WidthFor(i, widest_[at]));
  }
  updateGeometry();
  Arrange();
}

void TQtStatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void TQtStatusBar::Arrange() {
  int left = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    const auto at = static_cast<size_t>(i);
    const bool last = i == kPanelCount - 1;
    // The last panel takes the rest of the bar but never less than its own width. On a 700-pixel
    // bar the others use 550, so it gets max(50, 150) = 150. On a bar narrower than NeededWidth it
    // runs past the right edge.
    const int panelWidth = last ? std::max(widths_[at], width() - left) : widths_[at];
    panels_[at]->setGeometry(left, 0, panelWidth, height());
    left += panelWidth;
  }
  // The grip fits a square of the bar's height in the bottom-right corner, and raise keeps it
  // above the last panel it overlaps.
  const QSize grip = sizeGrip_->sizeHint().boundedTo(QSize(height(), height()));
  sizeGrip_->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(),
                         grip.height());
  sizeGrip_->raise();
}

TQtListPopupStyle::TQtListPopupStyle(QObject* owner)
    : QProxyStyle(QApplication::style() != nullptr ? QApplication::style()->name() : QString()) {
  setParent(owner);
}

int TQtListPopupStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                 QStyleHintReturn* returnData) const {
  // Zero makes a combo box open a scrolling list below itself rather than a menu-like popup.
  if (hint == SH_ComboBox_Popup) return 0;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

TQtScrollBox::TQtScrollBox(QWidget* parent) : QScrollArea(parent) {
  setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
  setWidgetResizable(false);
  setAlignment(Qt::AlignLeft | Qt::AlignTop);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void TQtScrollBox::DockWidget() {
  if (QWidget* docked = widget()) docked->resize(docked->width(), viewport()->height());
}

bool TQtScrollBox::viewportEvent(QEvent* event) {
  const bool handled = QScrollArea::viewportEvent(event);
  if (event->type() == QEvent::Resize) DockWidget();
  return handled;
}

void TQtScrollBox::wheelEvent(QWheelEvent* event) {
  const QPoint turn = event->angleDelta();
  if (verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && turn.x() == 0 && turn.y() != 0) {
    // The horizontal bar takes the turn as it comes: down or toward the user
    // moves the picture's right part into view.
    QCoreApplication::sendEvent(horizontalScrollBar(), event);
    return;
  }
  QScrollArea::wheelEvent(event);
}

TQtImage::TQtImage(QWidget* parent) : QWidget(parent), picture_(std::make_unique<TPicture>()) {
  // paintEvent covers every exposed pixel, so scrolling can move what is
  // already on screen and paint only the strip that comes into view.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

TQtImage::~TQtImage() = default;

void TQtImage::SetPicture(const TPicture& picture) {
  auto copy = std::make_unique<TPicture>();
  copy->CopyFrom(&picture);
  const TGraphic* graphic = copy->Graphic();
  QPixmap pixmap;
  if (graphic != nullptr) {
    QImage image = ToQImage(graphic->Draw());
    if (!image.isNull()) {
      pixmap = QPixmap::fromImage(std::move(image), Qt::NoFormatConversion);
      if (pixmap.isNull()) throw EOutOfResources("Out of system resources");
    }
  }
  // The copy and its pixmap are finished before either member changes, so a throw from drawing or
  // from EOutOfResources leaves the previous picture in place.
  picture_ = std::move(copy);
  pixmap_ = std::move(pixmap);
}

void TQtImage::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const QColor background = palette().color(QPalette::Window);
  const QRect picture = pixmap_.isNull() ? QRect() : QRect(QPoint(0, 0), pixmap_.size());
  // With WA_OpaquePaintEvent set, each exposed rectangle must be covered fully. It is filled with
  // the background, then the part that overlaps the pixmap is copied at the same coordinates, so
  // its alpha blends over the fill.
  for (const QRect& exposed : event->region()) {
    painter.fillRect(exposed, background);
    const QRect shown = exposed & picture;
    if (!shown.isEmpty()) painter.drawPixmap(shown.topLeft(), pixmap_, shown);
  }
}

QImage ToQImage(TRaster raster) {
  if (raster.Empty()) return QImage();
  const size_t expected =
      static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height) * 4;
  if (raster.Pixels.size() < expected) return QImage();
  // Premultiplied in place: the raster's own bytes become the image's, with no
  // second copy of a large picture.
  uint8_t* pixel = raster.Pixels.data();
  for (size_t i = 0; i < expected; i += 4, pixel += 4) {
    const unsigned alpha = pixel[3];
    if (alpha == 0xFF) continue;
    for (int c = 0; c < 3; ++c) {
      // pixel * alpha / 255, rounded to nearest.
      const unsigned product = pixel[c] * alpha + 128;
      // Adding the product shifted right by 8 before the final shift divides by 255 rather than
      // 256. For pixel 100 and alpha 51, the product is 5228, and (5228 + 20) >> 8 = 20, which
      // equals 100 * 51 / 255.
      pixel[c] = static_cast<uint8_t>((product + (product >> 8)) >> 8);
    }
  }
  auto held = std::make_unique<std::vector<uint8_t>>(std::move(raster.Pixels));
  QImage image(
      held->data(), raster.Width, raster.Height, static_cast<qsizetype>(raster.Width) * 4,
      QImage::Format_RGBA8888_Premultiplied,
      // Takes the pixels back when the last copy of the image goes.
      [](void* bytes) {
        const std::unique_ptr<std::vector<uint8_t>> pixels(
            static_cast<std::vector<uint8_t>*>(bytes));
      },
      held.get());
  // A picture too large for the drawing resources.
  if (image.isNull()) throw EOutOfResources("Out of system resources");
  // Released only after the null check, so on the throw `held` still frees the pixels.
  static_cast<void>(held.release());  // the image frees it
  return image;
}

}  // namespace tessaro
