/*
 * Turns Windows-1250 or UTF-8 bytes into Qt strings, and dialog paths into file-system paths.
 */
#include "QtText.h"

#include <QFile>
#include <QStringDecoder>

#include "Cp1250.h"

namespace tessaro {

QString FromCp1250(const std::string& bytes) { return QString::fromStdString(Cp1250ToUtf8(bytes)); }

QString MessageFromBytes(const std::string& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
  // One invalid UTF-8 sequence, such as a lone byte 0xB9, sets the error, and then the whole
  // message is decoded as Windows-1250.
  return utf8.hasError() ? FromCp1250(bytes) : text;
}

std::filesystem::path ToPath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  // Qt's encoding for local file names gives the bytes the file system expects.
  QByteArray native = QFile::encodeName(path);
  return std::filesystem::path(std::string(native.constData(), static_cast<size_t>(native.size())));
#endif
}

}  // namespace tessaro
