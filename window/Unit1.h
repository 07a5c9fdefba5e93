// The main window: a tool bar with the add and save commands, the drop-down
// list of picture names and the progress bar; the scroll box with the image
// view; and the status bar with the four readout panels. The window is the
// joining logic's view and owns the TJoiner that holds the working list.
#pragma once

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "Joiner.h"
#include "QtControls.h"
#include "QtFileDialog.h"

namespace tessaro {

class TForm1 : public QWidget, public TJoinerView {
  Q_OBJECT

 public:
  // The window as designed at 96 pixels per inch: the client area and where the
  // outer frame's top-left corner opens on the screen.
  static constexpr int kClientWidth = 681;
  static constexpr int kClientHeight = 461;
  static constexpr int kLeft = 247;
  static constexpr int kTop = 183;
  static constexpr int kProgressStep = 10;

  static QString Caption();

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The components, in the order the window declares them. Each control is a
  // child of its parent control, which owns and frees it, as Qt's widgets do.
  // OmegaImageList1 is the working list held by the joiner.
  TQtStatusBar* StatusBar1 = nullptr;
  TOmegaImageList& OmegaImageList1() { return joiner_->WorkingList(); }
  TQtToolBar* ToolBar1 = nullptr;
  QToolButton* ToolButton1 = nullptr;
  QComboBox* ComboBox1 = nullptr;
  QFrame* ToolButton2 = nullptr;
  QLabel* Label1 = nullptr;
  QToolButton* ToolButton3 = nullptr;
  TQtScrollBox* ScrollBox1 = nullptr;
  TQtImage* Image1 = nullptr;
  std::unique_ptr<TFileDialog> OpenDialog1;
  std::unique_ptr<TFileDialog> SaveDialog1;
  QProgressBar* ProgressBar1 = nullptr;

  // The commands. Failures are not handled here: they reach the application
  // object's dispatch, which shows them.
  void ToolButton1Click();
  void ComboBox1Change();
  void ToolButton3Click();

  // Adds each file as if the user had chosen it in the open dialog and
  // pressed "Dodaj plik *.oil", one after another; a failure is shown as
  // there and the next file follows. Relative paths are taken from the
  // current folder. The files named when the program starts and the files
  // dropped on the window come here.
  void AddFiles(const QStringList& paths);

  // Replaces the system's file dialogs (tests answer them).
  void SetFileDialogProvider(std::unique_ptr<TFileDialogProvider> provider);

  // TJoinerView.
  void AddName(const std::string& name) override;
  int32_t NameCount() const override;
  void SetProgressVisible(bool visible) override;
  void SetProgressPosition(int32_t position) override;
  void StepProgress() override;
  void SetPanelText(int32_t panel, const std::string& text) override;
  void ShowPicture(const TPicture& picture) override;
  // Runs the work on a worker thread; meanwhile the window repaints, the
  // progress bar shows that work goes on, and the user's input waits.
  void RunLongWork(TLongWork kind, const std::function<void()>& work) override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // Docks the status bar to the bottom edge, the tool bar to the top edge and
  // lets the scroll box fill the rest.
  void AlignControls();
  // The add once OpenDialog1 holds the chosen path.
  void AddChosenFile();

  std::unique_ptr<TJoiner> joiner_;
  std::unique_ptr<TFileDialogProvider> fileDialogs_;
};

}  // namespace tessaro
