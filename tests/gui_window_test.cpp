// The main window driven offscreen: its layout, the three commands through
// their controls, what each leaves on show, and how failures are shown; and
// the real Qt dialogs behind the window's seams: the ownerless load-failure
// box, the event loop's failure box and the file dialog.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QScrollBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>
#include <QUrl>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Exception.h"
#include "FakeGraphic.h"
#include "Graphics.h"
#include "OmegaImageList.h"
#include "QtApplication.h"
#include "QtBusy.h"
#include "QtFileDialog.h"
#include "QtMessageBox.h"
#include "QtText.h"
#include "TestSupport.h"
#include "Unit1.h"

// Failure messages show Qt strings as text.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace tessaro {
namespace {

using testing::BitmapBlock;
using testing::DataBlock;
using testing::LoadPicture;
using testing::MessageBoxRecorder;
using testing::TempDir;

// The one application object of the test program. It is made before the first
// test and destroyed after the last one, while Qt's own globals still exist.
class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    application_ = std::make_unique<TApplication>(argc_, argv_);
    application_->SetTitle(QStringLiteral("Tessaro"));
    application_->InstallTranslations();
  }
  void TearDown() override { application_.reset(); }

 private:
  int argc_ = 1;
  char name_[16] = "gui_window_test";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<TApplication> application_;
};
// Google Test takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const kQtEnvironment =
    ::testing::AddGlobalTestEnvironment(std::make_unique<QtEnvironment>().release());

// Answers the window's file dialogs from a script and keeps what each run was given.
struct DialogScript {
  std::deque<std::optional<QString>> answers;
  std::vector<TFileDialogRequest> requests;
};

class ScriptedDialogs : public TFileDialogProvider {
 public:
  explicit ScriptedDialogs(DialogScript& script) : script_(script) {}
  std::optional<QString> Run(const TFileDialogRequest& request) override {
    script_.requests.push_back(request);
    if (script_.answers.empty()) {
      ADD_FAILURE() << "a file dialog ran that the test did not expect";
      return std::nullopt;
    }
    std::optional<QString> answer = script_.answers.front();
    script_.answers.pop_front();
    return answer;
  }

 private:
  DialogScript& script_;
};

// A 24-bit bitmap's Data block: every pixel `paint(x, y)` as 0xRRGGBB, top row first.
template <typename Paint>
std::vector<uint8_t> PaintedBitmapBlock(int32_t width, int32_t height, Paint paint) {
  const uint32_t rowBytes = (static_cast<uint32_t>(width) * 24 + 31) / 32 * 4;
  std::vector<uint8_t> bmp = {'B', 'M'};
  auto put = [&bmp](uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) bmp.push_back(static_cast<uint8_t>(value >> (8 * i)));
  };
  put(54 + rowBytes * static_cast<uint32_t>(height), 4);
  put(0, 4);
  put(54, 4);
  put(40, 4);
  put(static_cast<uint32_t>(width), 4);
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);
  put(24, 2);
  put(0, 4);
  put(rowBytes * static_cast<uint32_t>(height), 4);
  put(2835, 4);
  put(2835, 4);
  put(0, 4);
  put(0, 4);
  for (int32_t y = height - 1; y >= 0; --y) {  // bottom row first
    uint32_t written = 0;
    for (int32_t x = 0; x < width; ++x, written += 3) put(paint(x, y), 3);  // blue, green, red
    for (; written < rowBytes; ++written) bmp.push_back(0);
  }
  std::vector<uint8_t> payload;
  const auto size = static_cast<uint32_t>(bmp.size());
  for (int i = 0; i < 4; ++i) payload.push_back(static_cast<uint8_t>(size >> (8 * i)));
  payload.insert(payload.end(), bmp.begin(), bmp.end());
  return DataBlock("TBitmap", payload);
}

struct ItemPlan {
  std::string name;  // Windows-1250
  std::vector<uint8_t> block;
  int32_t tileWidth = 1;
  int32_t tileHeight = 1;
  bool transparent = false;
  TColor transparentColor = 0;
};

ItemPlan Item(std::string name, int32_t width, int32_t height) {
  ItemPlan plan;
  plan.name = std::move(name);
  plan.block = BitmapBlock(width, height);
  plan.tileWidth = width;
  plan.tileHeight = height;
  return plan;
}

void WriteOil(const std::filesystem::path& path, const std::vector<ItemPlan>& items) {
  TOmegaImageList list;
  for (const ItemPlan& plan : items) {
    TPicture picture;
    LoadPicture(picture, plan.block);
    TImageListItem& item = list.ImageList().Add();
    item.SetPicture(&picture);
    item.SetName(plan.name);
    item.SetTileWidth(plan.tileWidth);
    item.SetTileHeight(plan.tileHeight);
    item.SetTransparent(plan.transparent);
    item.SetTransparentColor(plan.transparentColor);
  }
  list.ImageList().SaveToFile(path);
}

// A three-item file cut short inside its last item: "first", "second", ...
std::filesystem::path WriteDamagedOil(const TempDir& dir) {
  const auto whole = dir / "whole.oil";
  WriteOil(whole, {Item("first", 3, 3), Item("second", 4, 4), Item("third", 5, 5)});
  std::vector<uint8_t> bytes = testing::ReadFileBytes(whole);
  bytes.resize(bytes.size() - 12);
  const auto damaged = dir / "damaged.oil";
  testing::WriteFileBytes(damaged, bytes);
  return damaged;
}

QString Q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form = std::make_unique<TForm1>();
    form->SetFileDialogProvider(std::make_unique<ScriptedDialogs>(dialogs));
    form->show();
    QCoreApplication::processEvents();
  }

  void Add(const std::filesystem::path& path) {
    dialogs.answers.push_back(Q(path));
    form->ToolButton1->click();
  }
  void Save(const std::filesystem::path& path) {
    dialogs.answers.push_back(Q(path));
    form->ToolButton3->click();
  }
  void Press(QWidget& target, Qt::Key key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &press);
    QCoreApplication::sendEvent(&target, &release);
  }
  QString Panel(int index) const { return form->StatusBar1->Panel(index).text(); }
  QStringList Entries() const {
    QStringList entries;
    for (int i = 0; i < form->ComboBox1->count(); ++i) entries << form->ComboBox1->itemText(i);
    return entries;
  }
  int ViewportHeight() const { return form->ScrollBox1->viewport()->height(); }

  // Everything a command could change on show.
  struct Shown {
    QStringList entries;
    int selected;
    bool progressHidden;
    int progress;
    QStringList panels;
    QSize image;
    bool operator==(const Shown&) const = default;
  };
  Shown Snapshot() const {
    return {Entries(),
            form->ComboBox1->currentIndex(),
            form->ProgressBar1->isHidden(),
            form->ProgressBar1->value(),
            {Panel(0), Panel(1), Panel(2), Panel(3)},
            form->Image1->size()};
  }

  TempDir dir;
  MessageBoxRecorder loadBoxes;
  std::vector<TFailureNotice> failures;
  TScopedFailureDisplay failureDisplay{
      [this](const TFailureNotice& notice) { failures.push_back(notice); }};
  DialogScript dialogs;
  std::unique_ptr<TForm1> form;
};

// Counts the paint events a widget gets.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget& widget) { widget.installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST_F(WindowTest, StartsWithTheDesignedControlsInOrder) {
  EXPECT_EQ(form->windowTitle(),
            QStringLiteral("Mosaiko *.oil    www.tessaro.example       22.IX.2006"));
  EXPECT_EQ(form->objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form->frameGeometry().topLeft(), QPoint(247, 183));
  EXPECT_EQ(form->size(), QSize(681, 461));
  EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->ToolButton1->font().pixelSize(), 11);
  EXPECT_NE(form->StatusBar1->font().family(), QStringLiteral("MS Sans Serif"));

  auto namedChildren = [](const QObject& parent) {
    QStringList names;
    for (const QObject* child : parent.children())
      if (!child->objectName().isEmpty() && !child->objectName().startsWith(QLatin1String("qt_")))
        names << child->objectName();
    return names;
  };
  EXPECT_EQ(namedChildren(*form), (QStringList{"StatusBar1", "ToolBar1", "ScrollBox1"}));
  EXPECT_EQ(namedChildren(*form->ToolBar1),
            (QStringList{"ToolButton1", "ToolButton2", "Label1", "ComboBox1", "ToolButton3",
                         "ProgressBar1"}));
  EXPECT_EQ(form->ScrollBox1->widget(), form->Image1);

  // Positions relative to the parent's client area; the tool bar's client area
  // lies below its top border line.
  const QPoint toolBarClient = form->ToolBar1->contentsRect().topLeft();
  struct Row {
    const QWidget* control;
    QPoint origin;
    QRect designed;
  };
  const Row rows[] = {
      {form->StatusBar1, {}, {0, 442, 681, 19}},
      {form->ToolBar1, {}, {0, 0, 681, 23}},
      {form->ToolButton1, toolBarClient, {0, 0, 74, 21}},
      {form->ToolButton2, toolBarClient, {74, 0, 8, 21}},
      {form->Label1, toolBarClient, {82, 0, 62, 21}},
      {form->ComboBox1, toolBarClient, {144, 0, 145, 21}},
      {form->ToolButton3, toolBarClient, {289, 0, 74, 21}},
      {form->ProgressBar1, toolBarClient, {363, 0, 316, 21}},
      {form->ScrollBox1, {}, {0, 23, 681, 419}},
      {form->Image1, {}, {0, 0, 677, 415}},
  };
  for (const Row& row : rows)
    EXPECT_EQ(row.control->geometry().translated(-row.origin), row.designed)
        << row.control->objectName().toStdString();

  EXPECT_EQ(form->ToolButton1->text(), QStringLiteral("Dodaj plik *.oil"));
  EXPECT_EQ(form->Label1->text(), QStringLiteral("Pokaz obraz:"));
  EXPECT_EQ(form->ToolButton3->text(), QStringLiteral(u"Zapisz listę"));
  EXPECT_TRUE(form->ToolButton1->autoRaise());
  EXPECT_EQ(form->ToolButton2->frameShape(), QFrame::VLine);

  EXPECT_FALSE(form->ComboBox1->isEditable());
  EXPECT_EQ(form->ComboBox1->maxVisibleItems(), 8);
  EXPECT_EQ(form->ComboBox1->count(), 0);
  EXPECT_EQ(form->ComboBox1->currentIndex(), -1);

  EXPECT_EQ(form->ProgressBar1->minimum(), 0);
  EXPECT_EQ(form->ProgressBar1->maximum(), 100);
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  EXPECT_TRUE(form->ProgressBar1->isVisible());

  const int panelLefts[] = {0, 150, 300, 550};
  const int panelWidths[] = {150, 150, 250, 131};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(form->StatusBar1->Panel(i).geometry(), QRect(panelLefts[i], 0, panelWidths[i], 19))
        << i;
    EXPECT_TRUE(Panel(i).isEmpty()) << i;
  }
  EXPECT_TRUE(form->StatusBar1->SizeGrip().isVisible());
  EXPECT_EQ(form->StatusBar1->SizeGrip().geometry().bottomRight(), QPoint(680, 18));

  EXPECT_EQ(form->ScrollBox1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form->ScrollBox1->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
  EXPECT_EQ(form->ScrollBox1->viewport()->size(), QSize(677, 415));
  EXPECT_EQ(form->OmegaImageList1().ImageList().Count(), 0);
}

TEST_F(WindowTest, LastPanelAndScrollBoxFollowTheWindowSize) {
  form->resize(900, 600);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->StatusBar1->geometry(), QRect(0, 581, 900, 19));
  EXPECT_EQ(form->StatusBar1->Panel(3).geometry(), QRect(550, 0, 350, 19));
  EXPECT_EQ(form->ToolBar1->geometry(), QRect(0, 0, 900, 23));
  EXPECT_EQ(form->ProgressBar1->width(), 316);
  EXPECT_EQ(form->ScrollBox1->geometry(), QRect(0, 23, 900, 558));
  // Docked to the left edge: as high as the visible area, its width its own.
  EXPECT_EQ(form->Image1->size(), QSize(677, ViewportHeight()));
  EXPECT_EQ(ViewportHeight(), 554);
}

TEST_F(WindowTest, AddingFilesAppendsEntriesAndRewritesTheCount) {
  const auto file = dir / "three.oil";
  // The second name is "Łódź" in Windows-1250; the third is empty.
  WriteOil(file, {Item("alpha", 4, 3), Item("\xA3\xF3\x64\x9F", 5, 2), Item("", 2, 2)});

  Add(file);
  EXPECT_EQ(Entries(), (QStringList{"alpha", QStringLiteral(u"Łódź"), ""}));
  EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 3"));
  EXPECT_TRUE(Panel(0).isEmpty() && Panel(1).isEmpty() && Panel(2).isEmpty());
  EXPECT_TRUE(form->ProgressBar1->isHidden());
  EXPECT_EQ(form->Image1->size(), QSize(677, 415));
  EXPECT_EQ(form->OmegaImageList1().ImageList().Count(), 3);

  ASSERT_EQ(dialogs.requests.size(), 1u);
  const TFileDialogRequest& first = dialogs.requests[0];
  EXPECT_EQ(first.Kind, TFileDialogKind::Open);
  EXPECT_EQ(first.Filter, QStringLiteral(u"Plik zasobów grafiki (*.oil)"));
  EXPECT_EQ(first.DefaultSuffix, QStringLiteral("oil"));
  EXPECT_EQ(first.InitialDir, QCoreApplication::applicationDirPath());
  EXPECT_TRUE(first.FileName.isEmpty());

  // A chosen entry stays chosen while more are appended.
  Press(*form->ComboBox1, Qt::Key_Down);
  Press(*form->ComboBox1, Qt::Key_Down);
  const QString readout = Panel(0);
  Add(file);
  EXPECT_EQ(form->ComboBox1->currentIndex(), 1);
  EXPECT_EQ(Panel(0), readout);
  EXPECT_EQ(Entries().size(), 6);
  EXPECT_EQ(Entries()[4], QStringLiteral(u"Łódź"));
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 6"));

  // The dialog starts in the program's folder again, with the path chosen last.
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[1].InitialDir, QCoreApplication::applicationDirPath());
  EXPECT_EQ(dialogs.requests[1].FileName, Q(file));
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(loadBoxes.Boxes().empty());
}

TEST_F(WindowTest, EveryChangeOfTheSelectionShowsThatPictureOnce) {
  const auto file = dir / "readouts.oil";
  ItemPlan plain = Item("plain", 4, 3);
  plain.tileWidth = 2;
  ItemPlan magenta = Item("magenta", 7, 5);
  magenta.transparent = true;
  magenta.transparentColor = 16711935;
  ItemPlan system = Item("system", 9, 2);
  system.transparent = true;
  system.transparentColor = static_cast<TColor>(0x8000000F);
  WriteOil(file, {plain, magenta, system});
  Add(file);

  struct Expected {
    int index;
    int width;
    QString size, tiles, transparency;
  };
  const Expected steps[] = {
      {0, 4, "Width :4 Height :3", "TileWidth :2 TileHeight :3", "Transparent : FALSE"},
      {1, 7, "Width :7 Height :5", "TileWidth :7 TileHeight :5",
       "Transparent : TRUE; Kolor: 16711935"},
      {2, 9, "Width :9 Height :2", "TileWidth :9 TileHeight :2",
       "Transparent : TRUE; Kolor: -2147483633"},
  };
  // The arrow keys on the closed list pass over every entry.
  for (const Expected& step : steps) {
    PaintCounter counter(*form->Image1);
    Press(*form->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(form->ComboBox1->currentIndex(), step.index);
    EXPECT_EQ(counter.paints, 1) << step.index;
    EXPECT_EQ(Panel(0), step.size);
    EXPECT_EQ(Panel(1), step.tiles);
    EXPECT_EQ(Panel(2), step.transparency);
    EXPECT_EQ(form->Image1->size(), QSize(step.width, ViewportHeight()));
  }
  {
    // At the last entry a further key press changes nothing and shows nothing.
    PaintCounter counter(*form->Image1);
    Press(*form->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(counter.paints, 0);
  }

  // A choice made in the opened list.
  form->ComboBox1->showPopup();
  QAbstractItemView& list = *form->ComboBox1->view();
  list.setCurrentIndex(form->ComboBox1->model()->index(0, 0));
  Press(list, Qt::Key_Return);
  EXPECT_EQ(form->ComboBox1->currentIndex(), 0);
  EXPECT_EQ(Panel(0), steps[0].size);
  EXPECT_EQ(form->Image1->width(), 4);
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 3"));
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowTest, ImageViewShowsThePictureTopLeftAndScrollsOnlySideways) {
  const auto file = dir / "views.oil";
  ItemPlan red{"red", PaintedBitmapBlock(5, 4, [](int, int) { return 0xFF0000u; })};
  ItemPlan corner{"corner", PaintedBitmapBlock(3, 3, [](int x, int y) {
                    return x == 0 && y == 0 ? 0x00FF00u : 0x0000FFu;
                  })};
  WriteOil(file, {red, corner, Item("wide", 1000, 10), Item("tall", 20, 1000)});
  Add(file);

  const QColor background = form->ScrollBox1->viewport()->palette().color(QPalette::Window);
  Press(*form->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(form->Image1->size(), QSize(5, ViewportHeight()));
  QImage shown = form->ScrollBox1->viewport()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(4, 3), QColor(255, 0, 0));
  // Not stretched: right of and below the picture lies the background.
  EXPECT_EQ(shown.pixelColor(5, 0), background);
  EXPECT_EQ(shown.pixelColor(0, 4), background);

  // Drawn from the top-left corner, top row first.
  Press(*form->ComboBox1, Qt::Key_Down);
  shown = form->ScrollBox1->viewport()->grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(0, 255, 0));
  EXPECT_EQ(shown.pixelColor(2, 2), QColor(0, 0, 255));

  Press(*form->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(form->Image1->width(), 1000);
  EXPECT_EQ(form->Image1->height(), ViewportHeight());
  EXPECT_EQ(form->ScrollBox1->horizontalScrollBar()->maximum(),
            1000 - form->ScrollBox1->viewport()->width());

  Press(*form->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(form->Image1->width(), 20);
  EXPECT_EQ(form->Image1->height(), ViewportHeight());
  EXPECT_LT(ViewportHeight(), 1000);
  EXPECT_FALSE(form->ScrollBox1->verticalScrollBar()->isVisible());
  EXPECT_EQ(form->ScrollBox1->horizontalScrollBar()->maximum(), 0);
  EXPECT_EQ(Panel(0), QStringLiteral("Width :20 Height :1000"));
}

TEST_F(WindowTest, CancelledDialogsChangeNothing) {
  const auto file = dir / "one.oil";
  WriteOil(file, {Item("one", 3, 3)});
  Add(file);
  Press(*form->ComboBox1, Qt::Key_Down);
  const Shown before = Snapshot();
  ASSERT_EQ(before.panels[3], QStringLiteral(u"Ilość plików: 1"));

  dialogs.answers.push_back(std::nullopt);
  form->ToolButton1->click();
  dialogs.answers.push_back(std::nullopt);
  form->ToolButton3->click();

  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(form->OpenDialog1->FileName, Q(file));
  EXPECT_TRUE(form->SaveDialog1->FileName.isEmpty());
  EXPECT_EQ(form->OmegaImageList1().ImageList().Count(), 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowTest, AFileThatCannotBeOpenedIsShownByTheEventLoop) {
  const auto file = dir / "one.oil";
  WriteOil(file, {Item("one", 3, 3)});
  Add(file);
  const Shown before = Snapshot();

  // A typed name that does not exist; the dialog adds the default extension.
  const auto missing = dir / "brak-żółwia";
  Add(missing);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Text,
            QStringLiteral("Cannot open file ") + Q(missing) + QStringLiteral(".oil."));
  EXPECT_EQ(failures[0].Caption, QStringLiteral("Tessaro"));
  EXPECT_EQ(failures[0].Icon, QMessageBox::Critical);
  EXPECT_EQ(failures[0].Buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_EQ(Snapshot(), before);
  EXPECT_EQ(form->OmegaImageList1().ImageList().Count(), 1);

  // The program goes on.
  Add(file);
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 2"));
  EXPECT_EQ(failures.size(), 1u);
  EXPECT_TRUE(loadBoxes.Boxes().empty());
}

TEST_F(WindowTest, ADamagedFileShowsTheLoadBoxAndAddsWhatWasRead) {
  const auto damaged = WriteDamagedOil(dir);

  // What the library itself keeps of the damaged file.
  size_t kept = 0;
  {
    MessageBoxRecorder quiet;
    TOmegaImageList list;
    list.ImageList().LoadFromFile(damaged);
    kept = static_cast<size_t>(list.ImageList().Count());
  }
  ASSERT_GE(kept, 2u);

  Add(damaged);
  ASSERT_EQ(loadBoxes.Boxes().size(), 1u);
  const TMessageBoxRequest& box = loadBoxes.Boxes()[0];
  EXPECT_EQ(box.Text, kLoadFailedText);
  EXPECT_EQ(box.Caption, kLoadFailedCaption);
  EXPECT_EQ(box.Buttons, TMessageButtons::OKCancel);
  EXPECT_EQ(box.Icon, TMessageIcon::None);
  EXPECT_EQ(static_cast<size_t>(Entries().size()), kept);
  EXPECT_EQ(Entries().mid(0, 2), (QStringList{"first", "second"}));
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: ") + QString::number(kept));
  EXPECT_TRUE(form->ProgressBar1->isHidden());
  EXPECT_TRUE(failures.empty());
}

TEST_F(WindowTest, SavingWritesTheJoinedListWithoutAsking) {
  const auto file = dir / "source.oil";
  WriteOil(file, {Item("one", 3, 3), Item("two", 6, 2)});
  Add(file);
  Add(file);
  Press(*form->ComboBox1, Qt::Key_Down);
  const Shown before = Snapshot();

  // A name typed without an extension gets .oil; an existing file is replaced.
  const auto target = dir / "joined.oil";
  testing::WriteFileBytes(target, {'o', 'l', 'd'});
  Save(dir / "joined");
  // A name with another extension keeps it.
  Save(dir / "joined.dat");

  for (const auto& written : {target, dir / "joined.dat"}) {
    TOmegaImageList list;
    list.ImageList().LoadFromFile(written);
    ASSERT_EQ(list.ImageList().Count(), 4) << written;
    EXPECT_EQ(list.ImageList().Items(3).Name(), "two");
    EXPECT_EQ(list.ImageList().Items(3).Picture().Width(), 6);
  }
  EXPECT_EQ(Snapshot(), before);
  EXPECT_TRUE(loadBoxes.Boxes().empty());

  ASSERT_EQ(dialogs.requests.size(), 4u);
  EXPECT_EQ(dialogs.requests[2].Kind, TFileDialogKind::Save);
  EXPECT_TRUE(dialogs.requests[2].FileName.isEmpty());  // the open dialog's path is its own
  EXPECT_EQ(dialogs.requests[3].FileName, Q(target));
  EXPECT_EQ(dialogs.requests[3].InitialDir, QCoreApplication::applicationDirPath());

  // A file that cannot be created is shown by the event loop.
  const auto nowhere = dir / "no-such-folder" / "x.oil";
  Save(nowhere);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Text,
            QStringLiteral("Cannot create file ") + Q(nowhere) + QStringLiteral("."));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(WindowTest, ProgressStepsWrapToTheStartOfTheRange) {
  // The bar is driven only by the joining logic; a step past 100 starts over at 0.
  form->SetProgressPosition(90);
  form->StepProgress();
  EXPECT_EQ(form->ProgressBar1->value(), 100);
  form->StepProgress();
  EXPECT_EQ(form->ProgressBar1->value(), 0);
  form->StepProgress();
  EXPECT_EQ(form->ProgressBar1->value(), 10);
}

TEST_F(WindowTest, AStepDuringAnAddWrapsAt100To0) {
  // Twelve pictures: the tenth step reaches 100, the eleventh starts over at 0.
  std::vector<int> positions;
  QObject::connect(form->ProgressBar1, &QProgressBar::valueChanged,
                   [&positions](int value) { positions.push_back(value); });
  std::vector<ItemPlan> twelve;
  for (int i = 0; i < 12; ++i) twelve.push_back(Item("p" + std::to_string(i), 2, 2));
  const auto file = dir / "twelve.oil";
  WriteOil(file, twelve);
  form->SetProgressPosition(40);
  positions.clear();
  Add(file);
  // The bar's own position comes back after the busy indicator of the
  // loading phase; then the add starts at 0 and steps twelve times.
  EXPECT_EQ(positions, (std::vector<int>{40, 0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 0, 10}));
  EXPECT_EQ(form->ProgressBar1->value(), 10);
  EXPECT_TRUE(form->ProgressBar1->isHidden());
}

// The pixels of `widget` as shown: any pixel far from its background colour
// counts as ink. Returns the rightmost column with ink inside `area`, or -1.
int RightmostInk(const QWidget& widget, const QRect& area) {
  const QImage shown = const_cast<QWidget&>(widget).grab().toImage();
  const int background = qGray(widget.palette().color(QPalette::Window).rgb());
  int rightmost = -1;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (std::abs(qGray(shown.pixel(x, y)) - background) > 80) rightmost = std::max(rightmost, x);
  return rightmost;
}

TEST_F(WindowTest, StatusPanelsShowTheirWholeTextInTheirDesignedOrder) {
  const auto file = dir / "readouts.oil";
  ItemPlan wide = Item("wide", 1370, 137);
  wide.tileWidth = 1370;
  wide.tileHeight = 137;
  wide.transparent = true;
  wide.transparentColor = static_cast<TColor>(0x8000000F);
  std::vector<ItemPlan> items = {wide};
  for (int i = 0; i < 335; ++i) items.push_back(Item("x", 1, 1));
  WriteOil(file, items);
  Add(file);
  Press(*form->ComboBox1, Qt::Key_Down);
  QCoreApplication::processEvents();

  const QString expected[] = {"Width :1370 Height :137", "TileWidth :1370 TileHeight :137",
                              "Transparent : TRUE; Kolor: -2147483633",
                              QStringLiteral(u"Ilość plików: 336")};
  TQtStatusBar& bar = *form->StatusBar1;
  int left = 0;
  for (int i = 0; i < 4; ++i) {
    const QLabel& panel = bar.Panel(i);
    SCOPED_TRACE(i);
    EXPECT_EQ(panel.text(), expected[i]);
    EXPECT_EQ(panel.toolTip(), expected[i]);
    // In the designed order, side by side, never narrower than designed.
    EXPECT_EQ(panel.x(), left);
    EXPECT_GE(panel.width(), TQtStatusBar::kPanelWidths[static_cast<size_t>(i)]);
    left += panel.width();
    // The text as measured in the panel's font fits inside its frame...
    const QRect inside = panel.contentsRect();
    EXPECT_LE(panel.fontMetrics().horizontalAdvance(panel.text()) + panel.indent(), inside.width());
    // ...and as drawn: its last ink lies left of the frame's inner edge, and in
    // the last panel left of the size grip.
    int limit = inside.right();
    if (i == 3) limit = std::min(limit, bar.SizeGrip().x() - panel.x() - 1);
    const int ink = RightmostInk(panel, inside);
    EXPECT_GT(ink, inside.left()) << "no text drawn";
    EXPECT_LT(ink, limit);
  }
  // The last panel reaches the end of the bar, and the bar the window's edge.
  EXPECT_EQ(left, bar.width());
  EXPECT_EQ(bar.width(), form->width());
  EXPECT_GE(form->width(), bar.NeededWidth());
  // Only the first three panels grew; the count keeps the rest of the bar.
  EXPECT_GT(bar.Panel(1).width(), 150);

  // A shorter text later leaves the panel as wide as the widest one shown.
  const int widest = bar.Panel(0).width();
  Press(*form->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(Panel(0), QStringLiteral("Width :1 Height :1"));
  EXPECT_EQ(bar.Panel(0).width(), widest);
  EXPECT_EQ(bar.Panel(0).toolTip(), QStringLiteral("Width :1 Height :1"));
}

// How many of the open list's rows are wholly in view.
int RowsInView(const QAbstractItemView& list) {
  int rows = 0;
  const QRect area = list.viewport()->rect();
  for (int row = 0; row < list.model()->rowCount(); ++row)
    if (area.contains(list.visualRect(list.model()->index(row, 0)))) ++rows;
  return rows;
}

TEST_F(WindowTest, TheOpenListShowsEightRowsAndScrollsInEveryStyle) {
  const QString running = QApplication::style()->name();
  for (const QString& key : QStyleFactory::keys()) {
    SCOPED_TRACE(key.toStdString());
    QApplication::setStyle(key);
    for (const int entries : {14, 336, 5}) {
      TForm1 window;
      window.show();
      for (int i = 0; i < entries; ++i) window.AddName("entry " + std::to_string(i));
      window.ComboBox1->showPopup();
      QCoreApplication::processEvents();
      QAbstractItemView& list = *window.ComboBox1->view();
      ASSERT_TRUE(list.isVisible());
      EXPECT_EQ(RowsInView(list), std::min(entries, 8)) << entries;
      EXPECT_EQ(list.verticalScrollBar()->isVisible(), entries > 8) << entries;
      // The list scrolls to its last entry.
      list.setCurrentIndex(list.model()->index(entries - 1, 0));
      list.scrollTo(list.currentIndex());
      QCoreApplication::processEvents();
      EXPECT_TRUE(list.viewport()->rect().contains(list.visualRect(list.currentIndex())));
      EXPECT_EQ(RowsInView(list), std::min(entries, 8)) << entries;
      window.ComboBox1->hidePopup();
    }
  }
  QApplication::setStyle(running);
}

// A graphic whose decoding waits, when armed, until the test lets it go: a
// file being read that takes as long as the test needs to look at the window.
class GateGraphic : public testing::FakeGraphic {
 public:
  using FakeGraphic::FakeGraphic;
  static inline std::atomic<bool> armed{false};
  static inline std::atomic<bool> entered{false};
  static inline std::atomic<bool> released{false};

  std::string ClassName() const override { return "TGateGraphic"; }
  std::unique_ptr<TGraphic> NewEmpty() const override { return std::make_unique<GateGraphic>(); }
  void DecodePayload(TMemoryStream& in) override {
    FakeGraphic::DecodePayload(in);
    if (!armed) return;
    entered = true;
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
};

class ScopedGraphicClass {
 public:
  explicit ScopedGraphicClass(TGraphicClass graphicClass) : name_(graphicClass.Name) {
    TFileFormatsList::Instance().RegisterGraphicClass("gate", "Gate", std::move(graphicClass));
  }
  ~ScopedGraphicClass() { TFileFormatsList::Instance().UnregisterGraphicClass(name_); }

 private:
  std::string name_;
};

TEST_F(WindowTest, WhileAFileIsReadTheWindowPaintsShowsItIsBusyAndHoldsInputOff) {
  const ScopedGraphicClass gate({"TGateGraphic", [] { return std::make_unique<GateGraphic>(); }});
  const auto file = dir / "slow.oil";
  {
    ItemPlan slow;
    slow.name = "slow";
    TMemoryStream payload;
    GateGraphic(6, 4).EncodePayload(payload);
    slow.block = DataBlock("TGateGraphic", payload.Bytes());
    slow.tileWidth = 6;
    slow.tileHeight = 4;
    WriteOil(file, {Item("first", 2, 2), slow});
  }
  GateGraphic::armed = true;
  GateGraphic::entered = false;
  GateGraphic::released = false;

  struct Seen {
    bool probed = false;
    bool busyCursor = false;
    bool barBusy = false;
    int paints = 0;
    size_t dialogsRun = 0;
    int entries = -1;
    bool visibleAfterClose = false;
  } seen;
  PaintCounter paints(*form->Image1);
  QTimer probe;
  probe.setInterval(1);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (!GateGraphic::entered || seen.probed) return;
    seen.probed = true;
    const QCursor* cursor = QApplication::overrideCursor();
    seen.busyCursor = cursor != nullptr && cursor->shape() == Qt::BusyCursor;
    seen.barBusy = form->ProgressBar1->isVisible() && form->ProgressBar1->maximum() == 0;
    // The window paints while the file is read.
    const int before = paints.paints;
    form->Image1->update();
    QCoreApplication::processEvents();
    seen.paints = paints.paints - before;
    // Clicks, keys and the shortcuts reach no command.
    dialogs.answers.push_back(std::nullopt);
    QTest::mouseClick(form->ToolButton3, Qt::LeftButton);
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(form->ComboBox1, Qt::Key_Down);
    seen.dialogsRun = dialogs.requests.size();
    seen.entries = form->ComboBox1->count();
    // Closing waits for the end of the command.
    form->close();
    seen.visibleAfterClose = form->isVisible();
    GateGraphic::released = true;
  });
  probe.start();
  Add(file);
  probe.stop();
  GateGraphic::armed = false;

  ASSERT_TRUE(seen.probed);
  EXPECT_TRUE(seen.busyCursor);
  EXPECT_TRUE(seen.barBusy);
  EXPECT_GE(seen.paints, 1);
  EXPECT_EQ(seen.dialogsRun, 1u) << "only the add's own dialog ran";
  EXPECT_EQ(seen.entries, 0);
  EXPECT_TRUE(seen.visibleAfterClose);

  // The add ended as designed, and then the window is itself again.
  EXPECT_EQ(Entries(), (QStringList{"first", "slow"}));
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 2"));
  EXPECT_TRUE(form->ProgressBar1->isHidden());
  EXPECT_EQ(form->ProgressBar1->maximum(), 100);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(form->ComboBox1->currentIndex(), -1);
  EXPECT_TRUE(failures.empty());
  // The close asked for during the add is carried out after it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->isVisible());
}

TEST_F(WindowTest, TheLoadFailureBoxShowsOverABusyIndicatorAndLeavesTheWindowUsable) {
  const auto damaged = WriteDamagedOil(dir);
  const TScopedMessageBoxHook realBox(ShowQtMessageBox);
  struct Seen {
    bool shown = false;
    bool onWindowThread = false;
    bool barBusy = false;
    bool arrowCursor = false;
    bool holdsInput = true;
  } seen;
  QTimer poll;
  poll.setInterval(1);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box == nullptr || !box->isVisible()) continue;
      poll.stop();
      seen.shown = true;
      seen.onWindowThread = box->thread() == QCoreApplication::instance()->thread();
      seen.barBusy = form->ProgressBar1->isVisible() && form->ProgressBar1->maximum() == 0;
      const QCursor* cursor = QApplication::overrideCursor();
      seen.arrowCursor = cursor != nullptr && cursor->shape() == Qt::ArrowCursor;
      seen.holdsInput = TQtBusy::HoldsInput(*form->ToolButton1);
      box->button(QMessageBox::Ok)->click();
      return;
    }
  });
  poll.start();
  Add(damaged);
  EXPECT_TRUE(seen.shown);
  EXPECT_TRUE(seen.onWindowThread);
  EXPECT_TRUE(seen.barBusy);
  EXPECT_TRUE(seen.arrowCursor);
  EXPECT_FALSE(seen.holdsInput);
  EXPECT_GE(Entries().size(), 2);
  EXPECT_TRUE(form->ProgressBar1->isHidden());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A graphic that counts how often it is drawn.
class CountingGraphic : public testing::FakeGraphic {
 public:
  using FakeGraphic::FakeGraphic;
  static inline int draws = 0;
  std::string ClassName() const override { return "TCountingGraphic"; }
  std::unique_ptr<TGraphic> NewEmpty() const override {
    return std::make_unique<CountingGraphic>();
  }
  void CopyFrom(const TGraphic& source) override { FakeGraphic::CopyFrom(source); }
  TRaster Draw() const override {
    ++draws;
    TRaster raster(Width(), Height());
    for (size_t i = 0; i < raster.Pixels.size(); i += 4) {
      raster.Pixels[i] = 200;                    // red
      raster.Pixels[i + 3] = i % 8 ? 255 : 128;  // every other pixel half transparent
    }
    return raster;
  }
};

// Records the areas a widget is asked to paint.
class PaintAreas : public QObject {
 public:
  explicit PaintAreas(QWidget& widget) { widget.installEventFilter(this); }
  std::vector<QRect> areas;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) areas.push_back(static_cast<QPaintEvent*>(event)->rect());
    return false;
  }
};

TEST_F(WindowTest, APictureIsDrawnOncePerChoiceAndOnlyItsExposedPartIsPainted) {
  const ScopedGraphicClass counting(
      {"TCountingGraphic", [] { return std::make_unique<CountingGraphic>(); }});
  auto big = [](std::string name) {
    ItemPlan plan;
    plan.name = std::move(name);
    TMemoryStream payload;
    CountingGraphic(5000, 300).EncodePayload(payload);
    plan.block = DataBlock("TCountingGraphic", payload.Bytes());
    plan.tileWidth = 50;
    plan.tileHeight = 30;
    return plan;
  };
  const auto file = dir / "big.oil";
  WriteOil(file, {big("one"), big("two")});
  Add(file);

  CountingGraphic::draws = 0;
  PaintAreas painted(*form->Image1);
  Press(*form->ComboBox1, Qt::Key_Down);
  EXPECT_EQ(CountingGraphic::draws, 1);
  EXPECT_EQ(form->Image1->width(), 5000);
  // Kept premultiplied, the form the screen paints fastest.
  const QImage::Format format = form->Image1->Pixmap().toImage().format();
  EXPECT_TRUE(format == QImage::Format_RGBA8888_Premultiplied ||
              format == QImage::Format_ARGB32_Premultiplied)
      << format;
  // Half-transparent pixels blend over the background.
  const QImage shown = form->ScrollBox1->viewport()->grab().toImage();
  const QColor background = form->Image1->palette().color(QPalette::Window);
  EXPECT_EQ(shown.pixelColor(1, 0), QColor(200, 0, 0));
  EXPECT_NEAR(shown.pixelColor(0, 0).red(), (200 + background.red()) / 2, 2);
  EXPECT_NEAR(shown.pixelColor(0, 0).green(), background.green() / 2, 2);

  // Painting covers no more than the visible part of the 5000-pixel picture.
  ASSERT_FALSE(painted.areas.empty());
  const int visibleWidth = form->ScrollBox1->viewport()->width();
  for (const QRect& area : painted.areas) EXPECT_LE(area.width(), visibleWidth);

  // Wheel steps scroll sideways (there is no vertical bar) without drawing again,
  // and paint only the strip that comes into view.
  QWidget& viewport = *form->ScrollBox1->viewport();
  for (int step = 0; step < 3; ++step) {
    // Qt repaints the whole visible part on the first move; later steps move
    // what is on screen.
    if (step == 1) painted.areas.clear();
    const QPointF at(10, 10);
    QWheelEvent wheel(at, viewport.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(&viewport, &wheel);
    QCoreApplication::processEvents();
  }
  EXPECT_GT(form->ScrollBox1->horizontalScrollBar()->value(), 0);
  EXPECT_EQ(CountingGraphic::draws, 1);
  ASSERT_FALSE(painted.areas.empty());
  for (const QRect& area : painted.areas) EXPECT_LT(area.width(), visibleWidth / 2) << area.x();

  // Each choice draws its picture once.
  Press(*form->ComboBox1, Qt::Key_Down);
  Press(*form->ComboBox1, Qt::Key_Up);
  EXPECT_EQ(CountingGraphic::draws, 3);
}

TEST_F(WindowTest, FilesGivenAtStartOrDroppedAreAddedAsIfChosenInTheOpenDialog) {
  const auto first = dir / "first.oil";
  const auto second = dir / "second.oil";
  WriteOil(first, {Item("a", 2, 2), Item("b", 3, 3)});
  WriteOil(second, {Item("c", 4, 4)});
  // A missing name gets the default extension and fails as a typed name does;
  // the files after it are still added.
  form->AddFiles({Q(first), Q(dir / "missing"), Q(second)});
  EXPECT_EQ(Entries(), (QStringList{"a", "b", "c"}));
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 3"));
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].Text,
            QStringLiteral("Cannot open file ") + Q(dir / "missing") + QStringLiteral(".oil."));
  EXPECT_EQ(form->OpenDialog1->FileName, Q(second));
  EXPECT_TRUE(dialogs.requests.empty());

  // Dropping: only local .oil files count, in the order dropped.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(Q(second)), QUrl::fromLocalFile(Q(dir / "notes.txt")),
                QUrl(QStringLiteral("https://example.org/x.oil")), QUrl::fromLocalFile(Q(first))});
  QDragEnterEvent enter(QPoint(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(300, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(form.get(), &drop);
  EXPECT_EQ(Entries(), (QStringList{"a", "b", "c", "c", "a", "b"}));
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 6"));

  QMimeData text;
  text.setText(QStringLiteral("first.oil"));
  QDragEnterEvent refused(QPoint(300, 200), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
  refused.setAccepted(false);
  QCoreApplication::sendEvent(form.get(), &refused);
  EXPECT_FALSE(refused.isAccepted());
  EXPECT_TRUE(dialogs.requests.empty());
}

TEST_F(WindowTest, CtrlOAndCtrlSRunTheTwoButtons) {
  const auto file = dir / "one.oil";
  WriteOil(file, {Item("one", 3, 3)});
  dialogs.answers.push_back(Q(file));
  QTest::keyClick(form.get(), Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(Entries(), QStringList{"one"});
  dialogs.answers.push_back(Q(dir / "saved"));
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(dialogs.requests.size(), 2u);
  EXPECT_EQ(dialogs.requests[0].Kind, TFileDialogKind::Open);
  EXPECT_EQ(dialogs.requests[1].Kind, TFileDialogKind::Save);
  EXPECT_TRUE(std::filesystem::exists(dir / "saved.oil"));
}

// Grabs the window after a file was added and a picture chosen. Writes the
// picture to the path in TESSARO_SCREENSHOT when that is set (docs/screenshot.png).
TEST_F(WindowTest, ScreenshotAfterAddingAFileAndChoosingAPicture) {
  const auto file = dir / "mosaic.oil";
  auto tiles = [](int x, int y) -> uint32_t {
    const uint32_t palette[] = {0x2E86C1, 0xF1C40F, 0xE74C3C, 0x27AE60, 0x8E44AD, 0xECF0F1};
    const int tile = (x / 40) + (y / 40) * 5;
    const bool edge = x % 40 == 0 || y % 40 == 0;
    return edge ? 0x1B2631u : palette[tile % 6];
  };
  // A sprite sheet wider than the view, its transparent colour the system's
  // button face: the longest readouts the window shows.
  ItemPlan mosaic{"Kafelki \xB3\xB9k",
                  PaintedBitmapBlock(1240, 400, tiles),
                  40,
                  40,
                  true,
                  static_cast<TColor>(0x8000000F)};
  std::vector<ItemPlan> items = {Item("\xAF\xF3\xB3w", 48, 48), mosaic};
  for (const char* name : {"Niebo", "Chmury", "Trawa", "Woda", "Kamienie", "Drzewa", "Most",
                           "Zamek", "Las", "Droga", "Piasek", "Lawa"})
    items.push_back(Item(name, 64, 32));
  WriteOil(file, items);
  Add(file);
  Press(*form->ComboBox1, Qt::Key_Down);
  Press(*form->ComboBox1, Qt::Key_Down);
  ASSERT_EQ(Panel(0), QStringLiteral("Width :1240 Height :400"));
  EXPECT_EQ(Panel(2), QStringLiteral("Transparent : TRUE; Kolor: -2147483633"));
  EXPECT_EQ(Panel(3), QStringLiteral(u"Ilość plików: 14"));
  EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral(u"Kafelki łąk"));
  QCoreApplication::processEvents();

  const QImage window = form->grab().toImage();
  EXPECT_EQ(window.size(), form->size());
  // The picture's first tile, inside the scroll box's border.
  const QPoint imageOrigin = form->Image1->mapTo(form.get(), QPoint(0, 0));
  EXPECT_EQ(window.pixelColor(imageOrigin + QPoint(5, 5)), QColor(0x2E86C1));
  // Every readout whole: its last ink left of its panel's inner edge.
  for (int i = 0; i < 4; ++i) {
    const QLabel& panel = form->StatusBar1->Panel(i);
    const QRect inside = panel.contentsRect();
    const int limit = i == 3 ? form->StatusBar1->SizeGrip().x() - panel.x() - 1 : inside.right();
    EXPECT_LT(RightmostInk(panel, inside), limit) << i;
  }
  if (const char* path = std::getenv("TESSARO_SCREENSHOT"); path != nullptr && *path != '\0') {
    EXPECT_TRUE(window.save(QString::fromLocal8Bit(path), "PNG")) << path;
  }
}

TEST_F(WindowTest, TheWindowShowsTheProgramsIcon) {
  const QIcon icon = form->windowIcon();
  ASSERT_FALSE(icon.isNull());
  for (const int size : {16, 32, 48, 256}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(icon.availableSizes().contains(QSize(size, size)));
    // The tiles of our own drawing: the top-left tile is blue, the background dark.
    const QImage drawn = icon.pixmap(QSize(size, size)).toImage();
    ASSERT_EQ(drawn.size(), QSize(size, size));
    const QColor tile = drawn.pixelColor(size * 60 / 256, size * 60 / 256);
    EXPECT_GT(tile.blue(), tile.red() + 60);
    const QColor background = drawn.pixelColor(size * 94 / 256, size * 94 / 256);
    EXPECT_LT(background.lightness(), 60);
  }
}

TEST(TranslationTest, QtsOwnDialogsSpeakPolish) {
  QMessageBox box(QMessageBox::NoIcon, QString(), QString(),
                  QMessageBox::Ok | QMessageBox::Cancel | QMessageBox::Save);
  EXPECT_EQ(box.button(QMessageBox::Cancel)->text(), QStringLiteral("Anuluj"));
  EXPECT_EQ(box.button(QMessageBox::Save)->text(), QStringLiteral("Zachowaj"));
  QFileDialog dialog;
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral(u"Otwórz"));
}

TEST(FailureDisplayTest, ExhaustedMemoryIsShownWithItsOwnMessage) {
  std::vector<TFailureNotice> shown;
  const TScopedFailureDisplay recorder(
      [&shown](const TFailureNotice& notice) { shown.push_back(notice); });
  RunCommand([] { throw std::bad_alloc(); });
  RunCommand([] { throw EDivByZero("Division by zero"); });
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].Text, QStringLiteral("Out of memory."));
  EXPECT_EQ(shown[1].Text, QStringLiteral("Division by zero."));
  EXPECT_EQ(shown[1].Caption, QStringLiteral("Tessaro"));
}

TEST(FailureTextTest, AppendsAFullStopOnlyAfterBytesThatSortAfterIt) {
  struct Case {
    std::string message;
    QString shown;
  };
  const Case cases[] = {
      {"Cannot open file /tmp/a.oil", "Cannot open file /tmp/a.oil."},
      {"Division by zero", "Division by zero."},
      {"Stream read error.", "Stream read error."},
      {"The stream could not be loaded!", "The stream could not be loaded!"},
      {"List index out of bounds (5)", "List index out of bounds (5)"},
      {"ends in a dash -", "ends in a dash -"},
      {"ends in a slash /", "ends in a slash /."},
      {"", ""},
      // A path quoted as the system spells it (UTF-8), and Windows-1250 text.
      {"Cannot open file /tmp/\xC5\xBC\xC3\xB3\xC5\x82w",
       QStringLiteral(u"Cannot open file /tmp/żółw.")},
      {"Ilo\x9c\xe6 plik\xf3w", QStringLiteral(u"Ilość plików.")},
  };
  for (const Case& c : cases) EXPECT_EQ(FailureText(c.message), c.shown) << c.message;
}

// The real Qt dialogs behind the window's seams. Each test answers its dialog
// from the dialog's own event loop.
class DialogsTest : public ::testing::Test {
 protected:
  void SetUp() override { poll_.setInterval(0); }

  // Once a visible top-level widget of class T shows up in the running event
  // loop, hands it to `answer`, which must close it.
  template <typename T>
  void AnswerWhenShown(std::function<void(T&)> answer) {
    QObject::disconnect(pollConnection_);
    pollConnection_ = QObject::connect(&poll_, &QTimer::timeout, [this, answer] {
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<T*>(widget);
        if (dialog == nullptr || !dialog->isVisible()) continue;
        poll_.stop();
        answer(*dialog);
        return;
      }
    });
    poll_.start();
  }

 private:
  QTimer poll_;
  QMetaObject::Connection pollConnection_;
};

TEST_F(DialogsTest, LoadFailureBoxIsOwnerlessAndLeavesTheMainWindowUsable) {
  QWidget mainWindow;
  mainWindow.show();

  struct Seen {
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    QMessageBox::StandardButtons buttons;
    bool hasParent = true;
    bool appModal = true;
    bool mainEnabled = false;
  };
  for (const auto answer : {QMessageBox::Ok, QMessageBox::Cancel}) {
    Seen seen;
    AnswerWhenShown<QMessageBox>([&seen, &mainWindow, answer](QMessageBox& box) {
      seen = {box.windowTitle(),
              box.text(),
              box.icon(),
              box.standardButtons(),
              box.parentWidget() != nullptr,
              QApplication::activeModalWidget() != nullptr,
              mainWindow.isEnabled()};
      box.button(answer)->click();
    });
    TMessageBoxRequest request;
    request.Text = kLoadFailedText;
    request.Caption = kLoadFailedCaption;
    request.Buttons = TMessageButtons::OKCancel;
    request.Icon = TMessageIcon::None;
    const TMessageResult result = ShowQtMessageBox(request);

    EXPECT_EQ(result, answer == QMessageBox::Ok ? TMessageResult::OK : TMessageResult::Cancel);
    EXPECT_EQ(seen.caption, QStringLiteral("Error!"));
    EXPECT_EQ(seen.text, QString::fromLatin1(kLoadFailedText));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, QMessageBox::Ok | QMessageBox::Cancel);
    EXPECT_FALSE(seen.hasParent);
    EXPECT_FALSE(seen.appModal);
    EXPECT_TRUE(seen.mainEnabled);
  }
}

TEST_F(DialogsTest, FailureOfACommandIsShownInAModalErrorBoxAndTheProgramGoesOn) {
  const TScopedFailureDisplay messageBox(nullptr);  // the real box, not a recorder
  QString caption, text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QMessageBox::StandardButtons buttons;
  bool modal = false;
  AnswerWhenShown<QMessageBox>([&](QMessageBox& box) {
    caption = box.windowTitle();
    text = box.text();
    icon = box.icon();
    buttons = box.standardButtons();
    modal = QApplication::activeModalWidget() == &box;
    box.button(QMessageBox::Ok)->click();
  });
  bool ranOn = false;
  RunCommand([] { throw EFOpenError("Cannot open file /home/ewa/\xC5\xBC\xC3\xB3\xC5\x82w"); });
  ranOn = true;

  EXPECT_TRUE(ranOn);
  EXPECT_EQ(caption, QStringLiteral("Tessaro"));
  EXPECT_EQ(text, QStringLiteral(u"Cannot open file /home/ewa/żółw."));
  EXPECT_EQ(icon, QMessageBox::Critical);
  EXPECT_EQ(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
  EXPECT_TRUE(modal);
}

TEST_F(DialogsTest, FileDialogTakesAnyNameAndNeverAsksBeforeReplacing) {
  TempDir dir;
  testing::WriteFileBytes(dir / "existing.oil", {1});
  const QString folder = QString::fromStdString(dir.path().string());
  TQtFileDialogProvider provider(nullptr);

  struct Case {
    TFileDialogKind kind;
    QString startName;  // the path chosen last
    QString typed;      // what the user picks, or empty to cancel
    std::optional<QString> expected;
  };
  const Case cases[] = {
      // The open dialog accepts a name that does not exist.
      {TFileDialogKind::Open, "", folder + "/new-list.oil", folder + "/new-list.oil"},
      // The save dialog replaces an existing file without a question.
      {TFileDialogKind::Save, folder + "/existing.oil", folder + "/existing.oil",
       folder + "/existing.oil"},
      {TFileDialogKind::Save, "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    TFileDialogRequest request;
    request.Kind = c.kind;
    request.Filter = QStringLiteral(u"Plik zasobów grafiki (*.oil)");
    request.DefaultSuffix = QStringLiteral("oil");
    request.InitialDir = folder;
    request.FileName = c.startName;

    QFileDialog::AcceptMode mode = QFileDialog::AcceptSave;
    QFileDialog::FileMode fileMode = QFileDialog::ExistingFile;
    bool confirmsOverwrite = true;
    QStringList filters, startSelection;
    QString suffix, directory;
    AnswerWhenShown<QFileDialog>([&](QFileDialog& dialog) {
      mode = dialog.acceptMode();
      fileMode = dialog.fileMode();
      confirmsOverwrite = !dialog.testOption(QFileDialog::DontConfirmOverwrite);
      filters = dialog.nameFilters();
      suffix = dialog.defaultSuffix();
      directory = dialog.directory().absolutePath();
      startSelection = dialog.selectedFiles();
      // A dialog that would ask before replacing is turned down rather than
      // left waiting for an answer.
      if (c.typed.isEmpty() || confirmsOverwrite) {
        dialog.reject();
      } else {
        dialog.selectFile(c.typed);
        static_cast<QDialog&>(dialog).accept();  // QFileDialog's own accept checks the name
      }
    });
    EXPECT_EQ(provider.Run(request), c.expected) << c.typed.toStdString();
    EXPECT_EQ(mode,
              c.kind == TFileDialogKind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    EXPECT_EQ(fileMode, QFileDialog::AnyFile);
    EXPECT_FALSE(confirmsOverwrite);
    EXPECT_EQ(filters, QStringList{request.Filter});
    EXPECT_EQ(suffix, QStringLiteral("oil"));
    EXPECT_EQ(directory, folder);
    if (!c.startName.isEmpty()) {
      EXPECT_EQ(startSelection, QStringList{c.startName});
    }
  }
}

TEST_F(DialogsTest, ClosingTheWindowWhileTheLoadBoxIsOpenEndsTheProgram) {
  TempDir dir;
  const auto damaged = WriteDamagedOil(dir);
  TForm1 form;
  DialogScript dialogs;
  dialogs.answers.push_back(Q(damaged));
  form.SetFileDialogProvider(std::make_unique<ScriptedDialogs>(dialogs));
  form.show();
  const TScopedMessageBoxHook realBox(ShowQtMessageBox);

  bool boxKeptWaiting = false;
  AnswerWhenShown<QMessageBox>([&](QMessageBox& box) {
    form.close();
    // Runs only if the box outlives the program's end; it then closes the box
    // so that the test ends either way.
    QTimer::singleShot(0, &box, [&] {
      if (!box.isVisible()) return;
      boxKeptWaiting = true;
      box.reject();
    });
  });
  bool addEnded = false;
  QTimer::singleShot(0, [&] {
    form.ToolButton1->click();
    addEnded = true;
    QCoreApplication::quit();
  });
  QCoreApplication::exec();

  EXPECT_FALSE(boxKeptWaiting);
  EXPECT_TRUE(addEnded);
  EXPECT_GE(form.ComboBox1->count(), 2);
}

}  // namespace
}  // namespace tessaro
