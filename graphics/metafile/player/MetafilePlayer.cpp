#include "MetafilePlayer.h"

#include <QGuiApplication>
#include <QImage>
#include <algorithm>

#include "MetafileService.h"
#include "Players.h"

namespace tessaro {

namespace {

// Qt's notes while drawing (fonts without a script's tables, fonts that are
// missing) are about this machine's fonts, not about the picture: a drawing
// program has nothing to tell its user about them, so they are dropped while
// a metafile is played.
class TQuietQt {
 public:
  TQuietQt()
      : previous_(
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {})) {}
  ~TQuietQt() { qInstallMessageHandler(previous_); }
  TQuietQt(const TQuietQt&) = delete;
  TQuietQt& operator=(const TQuietQt&) = delete;

 private:
  QtMessageHandler previous_;
};

TRaster Play(const metafiles::TPlayRequest& request) {
  if (request.Width <= 0 || request.Height <= 0) return {};
  const TQuietQt quiet;
  EnsureGuiApplication();
  QImage image(request.Width, request.Height, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return {};
  image.fill(Qt::transparent);
  if (request.Kind == metafiles::TMetafileKind::Enhanced) {
    metafiles::player::PlayEnhanced(request.Bytes, image);
  } else {
    metafiles::player::PlayWindows(request.Bytes, request.BoxLeft, request.BoxTop, request.BoxRight,
                                   request.BoxBottom, image);
  }
  const QImage straight = image.convertToFormat(QImage::Format_RGBA8888);
  TRaster raster(request.Width, request.Height);
  const size_t rowBytes = static_cast<size_t>(request.Width) * 4;
  for (int32_t y = 0; y < request.Height; ++y)
    std::copy_n(straight.constScanLine(y), rowBytes, raster.Pixel(0, y));
  return raster;
}

}  // namespace

void RegisterMetafilePlayer() { metafiles::SetMetafilePlayer(&Play); }

void EnsureGuiApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  // The application draws only into images, so it runs on the offscreen
  // platform whatever the environment names: a DISPLAY that points nowhere
  // (or QT_QPA_PLATFORM=xcb without X) would otherwise abort the program.
  static int argc = 3;
  static char name[] = "tessaro";
  static char platformOption[] = "-platform";
  static char platform[] = "offscreen";
  static char* argv[] = {name, platformOption, platform, nullptr};
  // Start-up notes of the platform (a missing runtime folder and the like)
  // are not the program's output.
  const QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
  static QGuiApplication* application = new QGuiApplication(argc, argv);
  (void)application;
  qInstallMessageHandler(previous);
}

}  // namespace tessaro

// Fontconfig, below Qt's font database, keeps caches that it never frees
// once a program has drawn text. LeakSanitizer (in the sanitizer and fuzz
// builds) reads these suppressions; other builds never call the function.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
