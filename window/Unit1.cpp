#include "Unit1.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QMimeData>
#include <QPalette>
#include <QShortcut>
#include <QSignalBlocker>
#include <QUrl>

#include "QtApplication.h"
#include "QtBusy.h"
#include "QtText.h"

// The icon's pictures are resources of this static library, which must set
// them up itself.
static void InitWindowResources() { Q_INIT_RESOURCE(tessaro); }

namespace tessaro {
namespace {

// The program's icon, drawn for the sizes a desktop asks for.
QIcon ApplicationIcon() {
  InitWindowResources();
  QIcon icon;
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/tessaro/tessaro-%1.png").arg(size), QSize(size, size));
  return icon;
}

// The maker's web address in the caption.
constexpr const char16_t* kWebAddress = u"www.tessaro.example";

// Tool bar: every control is as high as the buttons.
constexpr int kButtonWidth = 74;
constexpr int kButtonHeight = 21;
constexpr int kStatusBarHeight = 19;

// The window's font: "MS Sans Serif", 11 pixels high. Where that face is
// missing, the nearest narrow sans-serif faces stand in for it.
QFont WindowFont() {
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Tahoma"),
                              QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                              QStringLiteral("DejaVu Sans Condensed")});
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(11);
  return font;
}

// The system's status-bar font, set explicitly so that the window's font does
// not replace it.
QFont StatusBarFont() {
  const QFont system = QApplication::font("QStatusBar");
  QFont font;
  font.setFamilies(system.families().isEmpty() ? QStringList{system.family()} : system.families());
  if (system.pixelSize() > 0)
    font.setPixelSize(system.pixelSize());
  else
    font.setPointSizeF(system.pointSizeF());
  font.setStyleHint(system.styleHint());
  return font;
}

QToolButton* MakeButton(TQtToolBar& toolBar, const char* name, const QString& caption) {
  auto* button = new QToolButton(&toolBar);
  button->setObjectName(QString::fromLatin1(name));
  button->setText(caption);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setAutoRaise(true);
  return button;
}

// The local .oil files among dropped URLs, in the order they were dropped.
QStringList DroppedListFiles(const QMimeData* data) {
  QStringList files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls()) {
    if (!url.isLocalFile()) continue;
    const QString path = url.toLocalFile();
    if (QFileInfo(path).suffix().compare(QLatin1String("oil"), Qt::CaseInsensitive) == 0)
      files << path;
  }
  return files;
}

}  // namespace

QString TForm1::Caption() {
  return QStringLiteral("Mosaiko *.oil") + QString(4, QLatin1Char(' ')) +
         QString::fromUtf16(kWebAddress) + QString(7, QLatin1Char(' ')) +
         QStringLiteral("22.IX.2006");
}

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(Caption());
  setWindowIcon(ApplicationIcon());
  setFont(WindowFont());
  QPalette buttonFace = palette();
  buttonFace.setColor(QPalette::Window, buttonFace.color(QPalette::Button));
  setPalette(buttonFace);
  setAutoFillBackground(true);

  // The controls, in the order the layout creates them; each belongs to its
  // parent control.
  StatusBar1 = new TQtStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFont(StatusBarFont());

  ToolBar1 = new TQtToolBar(this);
  ToolBar1->setObjectName(QStringLiteral("ToolBar1"));

  ToolButton1 = MakeButton(*ToolBar1, "ToolButton1", QStringLiteral("Dodaj plik *.oil"));
  ToolBar1->Place(*ToolButton1, 0, kButtonWidth, kButtonHeight);

  ToolButton2 = new QFrame(ToolBar1);
  ToolButton2->setObjectName(QStringLiteral("ToolButton2"));
  ToolButton2->setFrameStyle(QFrame::VLine | QFrame::Sunken);
  ToolBar1->Place(*ToolButton2, 74, 8, kButtonHeight);

  Label1 = new QLabel(QStringLiteral("Pokaz obraz:"), ToolBar1);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ToolBar1->Place(*Label1, 82, 62, kButtonHeight);

  ComboBox1 = new QComboBox(ToolBar1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setEditable(false);
  // Eight entries visible when open, the rest scrolled to.
  ComboBox1->setStyle(new TQtListPopupStyle(this));
  ComboBox1->setMaxVisibleItems(8);
  ToolBar1->Place(*ComboBox1, 144, 145, kButtonHeight);

  ToolButton3 = MakeButton(*ToolBar1, "ToolButton3", QStringLiteral(u"Zapisz listę"));
  ToolBar1->Place(*ToolButton3, 289, kButtonWidth, kButtonHeight);

  ProgressBar1 = new QProgressBar(ToolBar1);
  ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
  ProgressBar1->setRange(0, 100);
  ProgressBar1->setValue(0);
  ProgressBar1->setTextVisible(false);
  ToolBar1->Place(*ProgressBar1, 363, 316, kButtonHeight);

  ScrollBox1 = new TQtScrollBox(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));

  Image1 = new TQtImage(ScrollBox1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->resize(677, 415);
  ScrollBox1->setWidget(Image1);

  // Then the working list and the two dialogs.
  joiner_ = std::make_unique<TJoiner>(*this);
  OpenDialog1 = std::make_unique<TFileDialog>(TFileDialogKind::Open);
  SaveDialog1 = std::make_unique<TFileDialog>(TFileDialogKind::Save);
  fileDialogs_ = std::make_unique<TQtFileDialogProvider>(this);

  connect(ToolButton1, &QToolButton::clicked, this,
          [this] { RunCommand([this] { ToolButton1Click(); }); });
  // Only the user changes the selection: AddName blocks the signal while it
  // appends, so every change seen here is one the user made, by mouse or keys.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this,
          [this] { RunCommand([this] { ComboBox1Change(); }); });
  connect(ToolButton3, &QToolButton::clicked, this,
          [this] { RunCommand([this] { ToolButton3Click(); }); });
  // Ctrl+O and Ctrl+S press the two buttons.
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this), &QShortcut::activated,
          ToolButton1, &QToolButton::click);
  connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this), &QShortcut::activated,
          ToolButton3, &QToolButton::click);
  // .oil files dropped on the window are added as if chosen in the open dialog.
  setAcceptDrops(true);

  // The frame's top-left corner at the designed place, the client area at its
  // designed size.
  move(kLeft, kTop);
  resize(kClientWidth, kClientHeight);
  AlignControls();
}

TForm1::~TForm1() = default;

void TForm1::ToolButton1Click() {
  OpenDialog1->InitialDir = ProgramFolder();
  if (!OpenDialog1->Execute(*fileDialogs_)) return;
  AddChosenFile();
}

void TForm1::AddChosenFile() {
  const TQtBusy busy(*this);
  joiner_->AddFile(ToPath(OpenDialog1->FileName));
}

void TForm1::AddFiles(const QStringList& paths) {
  for (const QString& path : paths) {
    RunCommand([this, &path] {
      OpenDialog1->InitialDir = ProgramFolder();
      OpenDialog1->Choose(QFileInfo(path).absoluteFilePath());
      AddChosenFile();
    });
  }
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!TQtBusy::Active() && !DroppedListFiles(event->mimeData()).isEmpty())
    event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QStringList files = DroppedListFiles(event->mimeData());
  if (TQtBusy::Active() || files.isEmpty()) return;
  event->acceptProposedAction();
  AddFiles(files);
}

void TForm1::ComboBox1Change() {
  const int index = ComboBox1->currentIndex();
  if (index >= 0) joiner_->ShowImage(index);
}

void TForm1::ToolButton3Click() {
  SaveDialog1->InitialDir = ProgramFolder();
  if (!SaveDialog1->Execute(*fileDialogs_)) return;
  const TQtBusy busy(*this);
  joiner_->SaveList(ToPath(SaveDialog1->FileName));
}

void TForm1::SetFileDialogProvider(std::unique_ptr<TFileDialogProvider> provider) {
  fileDialogs_ = std::move(provider);
}

void TForm1::AddName(const std::string& name) {
  // A combo box selects its first entry by itself; the selection must stay.
  const QSignalBlocker blocker(ComboBox1);
  const int selected = ComboBox1->currentIndex();
  ComboBox1->addItem(FromCp1250(name));
  if (ComboBox1->currentIndex() != selected) ComboBox1->setCurrentIndex(selected);
}

int32_t TForm1::NameCount() const { return ComboBox1->count(); }

void TForm1::SetProgressVisible(bool visible) { ProgressBar1->setVisible(visible); }

void TForm1::SetProgressPosition(int32_t position) { ProgressBar1->setValue(position); }

void TForm1::StepProgress() {
  // A step past the maximum starts over from the beginning of the range.
  int next = ProgressBar1->value() + kProgressStep;
  if (next > ProgressBar1->maximum()) next = ProgressBar1->minimum();
  ProgressBar1->setValue(next);
  // Paint the step, and whatever else waits to be painted, before the next.
  TQtBusy::ServeEvents();
}

void TForm1::SetPanelText(int32_t panel, const std::string& text) {
  StatusBar1->SetPanelText(panel, FromCp1250(text));
  // The window is never narrower than its status bar's texts need.
  if (StatusBar1->NeededWidth() > minimumWidth()) setMinimumWidth(StatusBar1->NeededWidth());
}

void TForm1::ShowPicture(const TPicture& picture) {
  Image1->SetPicture(picture);
  Image1->resize(Image1->PictureWidth(), Image1->PictureHeight());
  ScrollBox1->DockWidget();
  Image1->repaint();
}

void TForm1::RunLongWork(TLongWork, const std::function<void()>& work) {
  // No step is known while a file is read or the list written: the bar runs
  // as a busy indicator, and is left as it was when the work ends.
  const bool wasHidden = ProgressBar1->isHidden();
  const int position = ProgressBar1->value();
  ProgressBar1->setRange(0, 0);
  ProgressBar1->show();
  struct Restore {
    QProgressBar& bar;
    bool hidden;
    int position;
    ~Restore() {
      bar.setRange(0, 100);
      bar.setValue(position);
      bar.setHidden(hidden);
    }
  } restore{*ProgressBar1, wasHidden, position};
  TQtBusy::RunInBackground(work);
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  AlignControls();
}

void TForm1::AlignControls() {
  const int clientWidth = width();
  const int clientHeight = height();
  StatusBar1->setGeometry(0, clientHeight - kStatusBarHeight, clientWidth, kStatusBarHeight);
  const int toolBarHeight = TQtToolBar::kTopBorder + kButtonHeight;
  ToolBar1->setGeometry(0, 0, clientWidth, toolBarHeight);
  ScrollBox1->setGeometry(0, toolBarHeight, clientWidth,
                          std::max(0, clientHeight - toolBarHeight - kStatusBarHeight));
}

}  // namespace tessaro
