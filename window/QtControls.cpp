#include "QtControls.h"

#include <QEvent>
#include <QPainter>
#include <QScrollBar>

#include "Exception.h"

namespace tessaro {

TQtToolBar::TQtToolBar(QWidget* parent) : QToolBar(parent) {
  setMovable(false);
  setFloatable(false);
  setContentsMargins(0, kTopBorder, 0, 0);
}

void TQtToolBar::Place(QWidget& control, int left, int width, int height) const {
  control.setGeometry(contentsRect().left() + left, contentsRect().top(), width, height);
}

void TQtToolBar::paintEvent(QPaintEvent* event) {
  QToolBar::paintEvent(event);
  QPainter painter(this);
  painter.setPen(palette().color(QPalette::Dark));
  painter.drawLine(0, 0, width() - 1, 0);
  painter.setPen(palette().color(QPalette::Light));
  painter.drawLine(0, 1, width() - 1, 1);
}

TQtStatusBar::TQtStatusBar(QWidget* parent) : QWidget(parent) {
  for (auto& panel : panels_) {
    panel = std::make_unique<QLabel>(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setTextFormat(Qt::PlainText);
    panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    panel->setIndent(2);
  }
  sizeGrip_ = std::make_unique<QSizeGrip>(this);
}

TQtStatusBar::~TQtStatusBar() = default;

void TQtStatusBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  int left = 0;
  for (int i = 0; i < kPanelCount; ++i) {
    const bool last = i == kPanelCount - 1;
    const int panelWidth =
        last ? std::max(0, width() - left) : kPanelWidths[static_cast<size_t>(i)];
    panels_[static_cast<size_t>(i)]->setGeometry(left, 0, panelWidth, height());
    left += panelWidth;
  }
  const QSize grip = sizeGrip_->sizeHint().boundedTo(QSize(height(), height()));
  sizeGrip_->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(),
                         grip.height());
  sizeGrip_->raise();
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

TQtImage::TQtImage(QWidget* parent) : QWidget(parent), picture_(std::make_unique<TPicture>()) {}

TQtImage::~TQtImage() = default;

void TQtImage::SetPicture(const TPicture& picture) {
  auto copy = std::make_unique<TPicture>();
  copy->CopyFrom(&picture);
  const TGraphic* graphic = copy->Graphic();
  QImage image = graphic ? ToQImage(graphic->Draw()) : QImage();
  picture_ = std::move(copy);
  image_ = std::move(image);
}

void TQtImage::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.drawImage(0, 0, image_);
}

QImage ToQImage(const TRaster& raster) {
  if (raster.Empty()) return QImage();
  const size_t expected =
      static_cast<size_t>(raster.Width) * static_cast<size_t>(raster.Height) * 4;
  if (raster.Pixels.size() < expected) return QImage();
  const QImage view(raster.Pixels.data(), raster.Width, raster.Height,
                    static_cast<qsizetype>(raster.Width) * 4, QImage::Format_RGBA8888);
  QImage copy = view.copy();
  // A picture too large for the drawing resources.
  if (copy.isNull()) throw EOutOfResources("Out of system resources");
  return copy;
}

}  // namespace tessaro
