// The window with a large picture, offscreen: how long it takes from choosing
// a 4000 x 4000 picture until it is on show, and how long one scroll-wheel
// step over it takes until the window is painted again.
#include <benchmark/benchmark.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>
#include <memory>

#include "Graphics.h"
#include "QtApplication.h"
#include "Raster.h"
#include "Startup.h"
#include "Unit1.h"
#include "pngimage.h"

namespace {

using namespace tessaro;

constexpr int kSide = 4000;

// A PNG image of gradients with a half-transparent band, like a large sprite
// sheet; made once per run.
const TPicture& LargePicture() {
  static const std::unique_ptr<TPicture> picture = [] {
    TRaster raster(kSide, kSide);
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        uint8_t* p = raster.Pixel(x, y);
        p[0] = static_cast<uint8_t>(x / 16);
        p[1] = static_cast<uint8_t>(y / 16);
        p[2] = static_cast<uint8_t>((x + y) / 32);
        p[3] = (y / 500) % 2 ? 128 : 255;
      }
    }
    auto result = std::make_unique<TPicture>();
    result->SetGraphic(TPNGObject::FromRaster(raster));
    return result;
  }();
  return *picture;
}

// Handles what is pending, paint requests included, so that the window is
// painted when this returns.
void Settle() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

struct Window {
  Window() {
    form.show();
    Settle();
  }
  TForm1 form;
};

void BM_ShowLargePicture(benchmark::State& state) {
  const TPicture& picture = LargePicture();
  Window window;
  for (auto _ : state) {
    window.form.ShowPicture(picture);
    Settle();
  }
  state.SetLabel("4000x4000 PNG, choice to painted window");
}
BENCHMARK(BM_ShowLargePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScrollLargePicture(benchmark::State& state) {
  const TPicture& picture = LargePicture();
  Window window;
  window.form.ShowPicture(picture);
  Settle();
  QWidget& viewport = *window.form.ScrollBox1->viewport();
  QScrollBar& bar = *window.form.ScrollBox1->horizontalScrollBar();
  int direction = -1;
  for (auto _ : state) {
    // One notch of the wheel; at either end the direction turns.
    if (bar.value() == bar.maximum() || bar.value() == bar.minimum()) direction = -direction;
    const QPointF at(viewport.width() / 2.0, viewport.height() / 2.0);
    QWheelEvent wheel(at, viewport.mapToGlobal(at), QPoint(), QPoint(-120 * direction, 0),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&viewport, &wheel);
    Settle();
  }
  state.SetLabel("one wheel step over a 4000x4000 PNG");
}
BENCHMARK(BM_ScrollLargePicture)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Drawn offscreen unless told otherwise (QT_QPA_PLATFORM=xcb under xvfb-run
  // times a real X server), so the benchmark needs no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  RegisterStartupGraphicClasses();
  int qtArgc = 1;
  TApplication application(qtArgc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
