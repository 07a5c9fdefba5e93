// The open and save dialogs of the add and save commands: the settings they
// keep between runs, and the seam through which they are run, so that tests can
// answer them without a modal dialog.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace tessaro {

enum class TFileDialogKind { Open, Save };

// What one run of a dialog is given.
struct TFileDialogRequest {
  TFileDialogKind Kind = TFileDialogKind::Open;
  QString Filter;         // "Description (*.ext)"
  QString DefaultSuffix;  // without a leading full stop
  QString InitialDir;     // the folder the dialog starts in
  QString FileName;       // the starting file name: the path chosen last, or empty
};

// Runs a file dialog: the chosen full path, or none when the user cancelled.
class TFileDialogProvider {
 public:
  virtual ~TFileDialogProvider() = default;
  virtual std::optional<QString> Run(const TFileDialogRequest& request) = 0;
};

// The system's file dialog through QFileDialog, modal over `parent`. The file
// need not exist, and an existing file is chosen without a question.
class TQtFileDialogProvider final : public TFileDialogProvider {
 public:
  explicit TQtFileDialogProvider(QWidget* parent) : parent_(parent) {}
  std::optional<QString> Run(const TFileDialogRequest& request) override;

 private:
  QWidget* parent_;
};

// An open or a save dialog with its settings: one file type, the default
// extension, the starting folder, and the path chosen last.
class TFileDialog {
 public:
  explicit TFileDialog(TFileDialogKind kind) : kind_(kind) {}

  TFileDialogKind Kind() const { return kind_; }
  QString Filter = QStringLiteral(u"Plik zasobów grafiki (*.oil)");
  QString DefaultExt = QStringLiteral("oil");
  QString InitialDir;
  QString FileName;

  // Runs the dialog through `provider`. On a choice, FileName holds its full
  // path, with a full stop and DefaultExt appended when the chosen name has no
  // extension, and the result is true; a cancel changes nothing.
  bool Execute(TFileDialogProvider& provider);
  // Takes `path` as the user's choice, as Execute does with a chosen path.
  void Choose(const QString& path);

 private:
  TFileDialogKind kind_;
};

// The program's own folder: where its file lies, without a trailing separator
// unless it is the root.
QString ProgramFolder();

}  // namespace tessaro
