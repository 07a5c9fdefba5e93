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

  // The components, in the order the window declares them. Each control is
  // owned here and is a child of its parent control; members are destroyed in
  // reverse order, so every child goes before its parent. OmegaImageList1 is
  // the working list held by the joiner.
  std::unique_ptr<TQtStatusBar> StatusBar1;
  TOmegaImageList& OmegaImageList1() { return joiner_->WorkingList(); }
  std::unique_ptr<TQtToolBar> ToolBar1;
  std::unique_ptr<QToolButton> ToolButton1;
  std::unique_ptr<QComboBox> ComboBox1;
  std::unique_ptr<QFrame> ToolButton2;
  std::unique_ptr<QLabel> Label1;
  std::unique_ptr<QToolButton> ToolButton3;
  std::unique_ptr<TQtScrollBox> ScrollBox1;
  std::unique_ptr<TQtImage> Image1;
  std::unique_ptr<TFileDialog> OpenDialog1;
  std::unique_ptr<TFileDialog> SaveDialog1;
  std::unique_ptr<QProgressBar> ProgressBar1;

  // The commands. Failures are not handled here: they reach the application
  // object's dispatch, which shows them.
  void ToolButton1Click();
  void ComboBox1Change();
  void ToolButton3Click();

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

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Docks the status bar to the bottom edge, the tool bar to the top edge and
  // lets the scroll box fill the rest.
  void AlignControls();

  std::unique_ptr<TJoiner> joiner_;
  std::unique_ptr<TFileDialogProvider> fileDialogs_;
};

}  // namespace tessaro
