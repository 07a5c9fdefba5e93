/*
 * Runs file dialogs through a provider and turns the answer into FileName. TFileDialog::Execute
 * packs its settings into a request, a provider (QFileDialog here, or a test's) answers with a
 * path or nothing, and Choose stores that path.
 */
#include "QtFileDialog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tessaro {

std::optional<QString> TQtFileDialogProvider::Run(const TFileDialogRequest& request) {
  QFileDialog dialog(parent_);
  dialog.setAcceptMode(request.Kind == TFileDialogKind::Save ? QFileDialog::AcceptSave
                                                             : QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setNameFilter(request.Filter);
  dialog.setDefaultSuffix(request.DefaultSuffix);
  dialog.setDirectory(request.InitialDir);
  if (!request.FileName.isEmpty()) dialog.selectFile(request.FileName);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = dialog.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.first();
}

bool TFileDialog::Execute(TFileDialogProvider& provider) {
  TFileDialogRequest request;
  request.Kind = kind_;
  request.Filter = Filter;
  request.DefaultSuffix = DefaultExt;
  request.InitialDir = InitialDir;
  request.FileName = FileName;
  std::optional<QString> chosen = provider.Run(request);
  // A cancel returns before Choose, so FileName keeps its last value.
  if (!chosen) return false;
  Choose(*chosen);
  return true;
}

void TFileDialog::Choose(const QString& path) {
  QString chosen = path;
  // The extension is appended here as well, since a provider other than QFileDialog may return a
  // bare name: "list" becomes "list.oil", while "list.png" stays as it is.
  if (!DefaultExt.isEmpty() && QFileInfo(chosen).suffix().isEmpty())
    chosen += QLatin1Char('.') + DefaultExt;
  FileName = chosen;
}

QString ProgramFolder() { return QDir::toNativeSeparators(QCoreApplication::applicationDirPath()); }

}  // namespace tessaro
