// The Qt front in-process on the offscreen platform: start-up defaults and the settings round trip,
// the menu's start states, the button rule, the about box in its roles (the version line, the slot
// dialog that comes back until Ok, the prompts), closing the window while a box is up or after,
// the graphic window's size rules and its click and key, the history window and going back, and the
// default font's Japanese glyphs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QPixmapCache>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFontDialog>
#include <QTranslator>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QRadioButton>
#include <QScrollBar>
#include <QWheelEvent>
#include <QRawFont>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QTimer>
#include <array>
#include <cstdlib>
#include <functional>
#include <memory>

#include "test_support.h"
#include "qt_environment.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/front.h"
#include "fronts/qt/placement.h"
#include "fronts/qt/texts.h"
#include "sound/silent_player.h"

namespace {

namespace fs = std::filesystem;
using namespace kab::reader;
using namespace kab::reader::qt;
using kabtest::Sjis;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kabtest::QtEnvironment("qt_front_test"));

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// Runs action on each about box that comes up, until it returns false; the box is driven from a
// timer inside its own modal loop, as a reader would.
void OnEveryModalBox(std::function<bool(TAboutBox&)> action) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  auto last = std::make_shared<QWidget*>(nullptr);
  QObject::connect(timer, &QTimer::timeout, [timer, action, last] {
    auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget());
    if (!box || !box->isVisible()) {
      *last = nullptr;
      return;
    }
    if (*last == box) return;
    *last = box;
    const bool more = action(*box);
    // Closed by the action: the next showing of the same widget is a new one.
    if (!box->isVisible()) *last = nullptr;
    if (!more) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

void ClickOk(TAboutBox& box) { QTest::mouseClick(box.Okbutton(), Qt::LeftButton); }

class QtFrontTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_dir());
    fs::create_directories(novel_dir());
    // The read marks, kept here and not in the home of whoever runs the tests.
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  fs::path program_dir() const { return dir_ / "prog"; }
  fs::path novel_dir() const { return dir_ / "novel"; }
  fs::path ini() const { return program_dir() / "kab.ini"; }

  void CompileSample() {
    for (const char* name : {"sample.txt", "write_note.sh"})
      fs::copy_file(kabtest::SourceDir() / "examples/sample" / name, novel_dir() / name);
    ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {novel_dir().string()}).exit_code, 0);
    Compile("sample.txt");
  }
  void Compile(const std::string& source) {
    kabtest::RunOptions options;
    options.cwd = novel_dir();
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {source}, options).exit_code, 0);
  }

  // A front started as KAB starts: the settings file read, FormCreate, the window shown.
  std::unique_ptr<QtFront> StartFront(const std::optional<fs::path>& novel = std::nullopt,
                                      std::unique_ptr<SilentPlayer> player = std::make_unique<SilentPlayer>()) {
    auto front = std::make_unique<QtFront>(std::move(player));
    const ReaderSettings settings = ReadSettings(ini());
    front->Start(program_dir(), novel, settings);
    front->ShowMainWindow(settings);
    return front;
  }
  void FinishFront(QtFront& front) { ASSERT_TRUE(WriteSettings(ini(), front.Finish())); }
  // 開く on the sample, its slot dialog and two prompts closed with Ok.
  void OpenWithOk(QtFront& front) {
    auto showings = std::make_shared<int>(0);
    OnEveryModalBox([showings](TAboutBox& box) {
      ClickOk(box);
      return ++*showings < 3;
    });
    front.form().Button(1)->click();
    ASSERT_TRUE(front.reader().view().novel_open);
    QTest::qWait(50);
  }

  kabtest::TempDir dir_;
};

// The size is cut to the primary screen; the place is kept while a part of the title bar (its top
// 24 pixels) is on some screen, and pulled back onto the primary screen only when none is.
TEST(QtWindowPlace, SettingsArePlacedOnTheScreens) {
  struct Case {
    const char* name;
    int left, top, width, height;
    int want_left, want_top, want_width, want_height;
  };
  const QList<QRect> one = {QRect(0, 0, 800, 600)};
  const Case cases[] = {
      {"inside the screen", 32, 32, 512, 360, 32, 32, 512, 360},
      {"30000 x 30000", 0, 0, 30000, 30000, 0, 0, 800, 600},
      {"the largest int", 2147483647, 2147483647, 2147483647, 2147483647, 0, 0, 800, 600},
      {"the smallest int", -2147483647 - 1, -2147483647 - 1, 200, 200, 0, 0, 200, 200},
      {"partly off the top left", -30, -20, 512, 360, -30, -20, 512, 360},
      {"partly off the right and bottom", 700, 590, 200, 200, 700, 590, 200, 200},
      {"a pixel of the title bar left", -199, -23, 200, 200, -199, -23, 200, 200},
      {"the title bar just above the screen", 100, -24, 200, 200, 100, 0, 200, 200},
      {"the title bar just left of the screen", -200, 100, 200, 200, 0, 100, 200, 200},
      {"right of the screen", 800, 100, 200, 200, 600, 100, 200, 200},
      {"below the screen", 100, 600, 200, 200, 100, 400, 200, 200},
      {"off the top and left edges, no size", -5000, -1, 0, -3, 0, 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderSettings s;
    s.left = c.left, s.top = c.top, s.width = c.width, s.height = c.height;
    const ReaderSettings got = kab::reader::qt::PlacedOnScreens(s, one);
    EXPECT_EQ((std::array{got.left, got.top, got.width, got.height}),
              (std::array{c.want_left, c.want_top, c.want_width, c.want_height}));
  }
  // A second screen right of the primary one holds a window that is off the primary one; one off
  // both comes back onto the primary one, whose size also bounds the window's.
  const QList<QRect> two = {QRect(0, 0, 800, 600), QRect(800, 0, 1280, 1024)};
  const Case second[] = {
      {"on the second screen", 1000, 700, 400, 300, 1000, 700, 400, 300},
      {"below the primary, beside the second", 900, 900, 300, 200, 900, 900, 300, 200},
      {"off both", 2100, 100, 300, 200, 500, 100, 300, 200},
      {"larger than the primary", 900, 10, 1200, 1000, 900, 10, 800, 600},
  };
  for (const Case& c : second) {
    SCOPED_TRACE(c.name);
    ReaderSettings s;
    s.left = c.left, s.top = c.top, s.width = c.width, s.height = c.height;
    const ReaderSettings got = kab::reader::qt::PlacedOnScreens(s, two);
    EXPECT_EQ((std::array{got.left, got.top, got.width, got.height}),
              (std::array{c.want_left, c.want_top, c.want_width, c.want_height}));
  }
}

TEST_F(QtFrontTest, FirstStartWithoutSettingsFile) {
  auto front = StartFront();
  TForm1& form = front->form();
  EXPECT_EQ(form.frameGeometry(), QRect(32, 32, 512, 360));
  EXPECT_EQ(form.windowTitle(), Q("KABブラウザ (16bit ver.)"));
  const QFont font = form.Memo1()->font();
  EXPECT_EQ(font.family(), Q("ＭＳ ゴシック"));
  EXPECT_EQ(font.pointSize(), 12);
  EXPECT_FALSE(font.bold());
  EXPECT_FALSE(font.italic());
  for (MenuItem item : {MenuItem::kMID1, MenuItem::kWAV1, MenuItem::kOTHER1})
    EXPECT_TRUE(form.Item(item)->isChecked());
  EXPECT_TRUE(form.Button(1)->isVisible());
  EXPECT_EQ(form.Button(1)->text(), Q("開く"));
  for (int n = 2; n <= 6; ++n) EXPECT_FALSE(form.Button(n)->isVisible()) << n;
  EXPECT_EQ(form.Panel1()->height(), 39);
  EXPECT_TRUE(form.Memo1()->isReadOnly());
  EXPECT_EQ(form.Memo1()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form.Memo1()->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(form.Memo1()->frameShape(), QFrame::NoFrame);
  EXPECT_FALSE(form.Memo1()->textInteractionFlags() & Qt::TextEditable);
  // A caret, for screen readers and selection by the keyboard.
  EXPECT_TRUE(form.Memo1()->textInteractionFlags() & Qt::TextSelectableByKeyboard);
  FinishFront(*front);
  EXPECT_EQ(kabtest::ReadFile(ini()),
            "[WINDOW]\nTOP=32\nLEFT=32\nHEIGHT=360\nWIDTH=512\n\n"
            "[FONT]\nNAME=ＭＳ ゴシック\nSIZE=12\nSTYLE=0\n\n"
            "[OPTION]\nMID=1\nWAV=1\nOTHER=1\n");
}

TEST_F(QtFrontTest, SettingsRoundTrip) {
  struct Case {
    int style;
    bool bold, italic;
    int written;
  } cases[] = {{0, false, false, 0}, {1, true, false, 1}, {2, false, true, 2},
               {3, true, true, 3},   {4, false, false, 0}, {-1, false, false, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.style);
    kabtest::WriteFile(ini(), "[WINDOW]\nTOP=50\nLEFT=60\nHEIGHT=400\nWIDTH=600\n[FONT]\nNAME=IPAGothic\n"
                              "SIZE=14\nSTYLE=" + std::to_string(c.style) + "\n[OPTION]\nMID=0\nWAV=1\nOTHER=7\n");
    auto front = StartFront();
    TForm1& form = front->form();
    EXPECT_EQ(form.frameGeometry(), QRect(60, 50, 600, 400));
    const QFont font = form.Memo1()->font();
    EXPECT_EQ(font.family(), Q("IPAGothic"));
    EXPECT_EQ(font.pointSize(), 14);
    EXPECT_EQ(font.bold(), c.bold);
    EXPECT_EQ(font.italic(), c.italic);
    EXPECT_FALSE(form.Item(MenuItem::kMID1)->isChecked());
    EXPECT_TRUE(form.Item(MenuItem::kWAV1)->isChecked());
    EXPECT_TRUE(form.Item(MenuItem::kOTHER1)->isChecked());
    // The reader moves the window and switches WAV off before quitting.
    form.move(70, 80);
    form.Item(MenuItem::kWAV1)->trigger();
    EXPECT_FALSE(form.Item(MenuItem::kWAV1)->isChecked());
    FinishFront(*front);
    EXPECT_EQ(kabtest::ReadFile(ini()),
              "[WINDOW]\nTOP=80\nLEFT=70\nHEIGHT=400\nWIDTH=600\n[FONT]\nNAME=IPAGothic\nSIZE=14\nSTYLE=" +
                  std::to_string(c.written) + "\n[OPTION]\nMID=0\nWAV=0\nOTHER=1\n");
  }
}

TEST_F(QtFrontTest, UnderlineLastsOnlyForTheRun) {
  auto front = StartFront();
  QFont font = front->form().Memo1()->font();
  font.setUnderline(true);
  font.setBold(true);
  front->form().Memo1()->setFont(font);
  FinishFront(*front);
  front.reset();
  auto next = StartFront();
  EXPECT_FALSE(next->form().Memo1()->font().underline());
  EXPECT_TRUE(next->form().Memo1()->font().bold());
}

// Memo1's caret: none after a click, shown when Tab (or a screen reader, a shortcut) brings the
// focus, and kept as it was when a menu or a dialog hands the focus back.
TEST_F(QtFrontTest, Memo1ShowsACaretOnlyForTheKeyboard) {
  auto front = StartFront();
  TForm1& form = front->form();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QPlainTextEdit* memo = form.Memo1();
  const std::pair<Qt::FocusReason, bool> steps[] = {
      {Qt::MouseFocusReason, false},        {Qt::ActiveWindowFocusReason, false}, {Qt::PopupFocusReason, false},
      {Qt::TabFocusReason, true},           {Qt::ActiveWindowFocusReason, true},  {Qt::PopupFocusReason, true},
      {Qt::MouseFocusReason, false},        {Qt::BacktabFocusReason, true},       {Qt::MouseFocusReason, false},
      {Qt::OtherFocusReason, true},
  };
  for (const auto& [reason, caret] : steps) {
    SCOPED_TRACE(int(reason));
    form.Button(1)->setFocus(Qt::OtherFocusReason);
    memo->setFocus(reason);
    ASSERT_TRUE(memo->hasFocus());
    EXPECT_EQ(bool(memo->textInteractionFlags() & Qt::TextSelectableByKeyboard), caret);
    EXPECT_TRUE(memo->textInteractionFlags() & Qt::TextSelectableByMouse);
  }
}

// Font1: the dialog starts from Memo1's font (its stand-in family and size; a family without a
// bold face is offered regular); Ok on the untouched dialog and Cancel change nothing, so kab.ini keeps "ＭＳ ゴシック"; a change of size
// keeps the name, another family is taken whole.
TEST_F(QtFrontTest, FontDialogStartsFromMemo1sFont) {
  struct Case {
    const char* label;
    int style;
    std::function<void(QFontDialog&)> act;  // then Ok, or Cancel when it rejects the dialog
    const char* name;
    int size;
    int written_style;
  } cases[] = {
      {"untouched Ok", 0, [](QFontDialog&) {}, "ＭＳ ゴシック", 12, 0},
      {"untouched Ok, bold", 1, [](QFontDialog&) {}, "ＭＳ ゴシック", 12, 1},
      {"Cancel after a change", 0,
       [](QFontDialog& dialog) {
         dialog.setCurrentFont(QFont(Q("DejaVu Sans"), 20));
         dialog.reject();
       },
       "ＭＳ ゴシック", 12, 0},
      {"another size", 0,
       [](QFontDialog& dialog) {
         QFont font = dialog.currentFont();
         font.setPointSize(16);
         dialog.setCurrentFont(font);
       },
       "ＭＳ ゴシック", 16, 0},
      {"another family", 0,
       [](QFontDialog& dialog) {
         QFont font(Q("DejaVu Sans"), 10);
         font.setStyleName(Q("Book"));
         dialog.setCurrentFont(font);
       },
       "DejaVu Sans", 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    kabtest::WriteFile(ini(), "[FONT]\nNAME=ＭＳ ゴシック\nSIZE=12\nSTYLE=" + std::to_string(c.style) + "\n");
    auto front = StartFront();
    QFont offered;
    QTimer::singleShot(20, [&] {
      auto* dialog = qobject_cast<QFontDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      offered = dialog->currentFont();
      c.act(*dialog);
      if (dialog->isVisible()) dialog->accept();
    });
    front->form().Action("Font1")->trigger();
    EXPECT_EQ(offered.family(), QFontInfo(FontFromSettings(ReaderSettings{})).family());
    EXPECT_EQ(offered.pointSize(), 12);
    FinishFront(*front);
    const std::string settings = kabtest::ReadFile(ini());
    EXPECT_NE(settings.find("[FONT]\nNAME=" + std::string(c.name) + "\nSIZE=" + std::to_string(c.size) +
                            "\nSTYLE=" + std::to_string(c.written_style) + "\n"),
              std::string::npos)
        << settings;
  }
}

struct MenuRow {
  const char* name;
  const char* caption;  // empty for a separator
};

TEST_F(QtFrontTest, MenuStartStates) {
  const MenuRow rows[] = {{"Project1", "テキストの選択"}, {"Fixed1", "テキストを開く"},
                          {"Font1", "フォントの指定"},    {"Sound1", "音声ファイル"},
                          {"Reading1", "読書(&R)"},
                          {"N1", ""},                    {"Temp1", "一時保存"},
                          {"Opentmp1", "一時保存を開く"}, {"N2", ""},
                          {"Index1", "ヘルプの表示"},     {"About1", "バージョン情報"},
                          {"N3", ""},                    {"Exit1", "終了"}};
  CompileSample();
  struct Start {
    const char* label;
    std::optional<fs::path> novel;
    bool project_visible;
  } starts[] = {{"no novel", std::nullopt, true},
                {"novel", novel_dir() / "sample.kab", false},
                {"missing novel", novel_dir() / "nothing.kab", true},
                {"empty name", fs::path(), true}};
  for (const Start& start : starts) {
    SCOPED_TRACE(start.label);
    auto front = StartFront(start.novel);
    TForm1& form = front->form();
    const QList<QAction*> actions = form.PopupMenu1()->actions();
    ASSERT_EQ(actions.size(), qsizetype(std::size(rows)));
    for (size_t i = 0; i < std::size(rows); ++i) {
      SCOPED_TRACE(rows[i].name);
      EXPECT_EQ(actions[qsizetype(i)]->objectName(), Q(rows[i].name));
      EXPECT_EQ(actions[qsizetype(i)]->isSeparator(), rows[i].caption[0] == '\0');
      if (rows[i].caption[0]) {
        EXPECT_EQ(actions[qsizetype(i)]->text(), Q(rows[i].caption));
      }
    }
    EXPECT_EQ(form.Item(MenuItem::kProject1)->isVisible(), start.project_visible);
    EXPECT_EQ(form.Item(MenuItem::kFixed1)->isVisible(), !start.project_visible);
    EXPECT_FALSE(form.Item(MenuItem::kTemp1)->isEnabled());
    EXPECT_FALSE(form.Item(MenuItem::kOpentmp1)->isEnabled());
    for (const char* name : {"Font1", "Sound1", "Index1", "About1", "Exit1"}) EXPECT_TRUE(form.Action(name)->isEnabled()) << name;
    const QList<QAction*> sound = form.Sound1()->actions();
    ASSERT_EQ(sound.size(), 3);
    const char* sound_rows[][2] = {{"MID1", ".MIDを演奏"}, {"WAV1", ".WAVを演奏"}, {"OTHER1", "その他を演奏"}};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(sound[i]->objectName(), Q(sound_rows[i][0]));
      EXPECT_EQ(sound[i]->text(), Q(sound_rows[i][1]));
      EXPECT_TRUE(sound[i]->isCheckable());
    }
    front->Finish();
  }
}

TEST_F(QtFrontTest, ButtonsArePlacedByTheResizeRule) {
  auto front = StartFront();
  TForm1& form = front->form();
  for (int n = 2; n <= 6; ++n) form.Button(n)->show();
  for (int width : {512, 348, 200}) {
    SCOPED_TRACE(width);
    form.resize(width, 300);
    QCoreApplication::processEvents();
    const int panel = form.Panel1()->width();
    EXPECT_EQ(panel, width);
    for (int k = 1; k <= 6; ++k) {
      SCOPED_TRACE(k);
      EXPECT_EQ(form.Button(k)->geometry(), QRect(panel - 56 * k, 7, 48, 26));
    }
  }
  // Narrower than the row: the left buttons get negative left edges by the same rule.
  EXPECT_EQ(form.Button(6)->x(), 200 - 336);
  front->Finish();
}

TEST_F(QtFrontTest, AboutBoxShowsTheVersionLine) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  std::vector<std::string> comments;
  auto record = [&](TAboutBox& box) {
    EXPECT_EQ(box.windowTitle(), Q("KABブラウザ Dialog"));
    EXPECT_EQ(box.size(), QSize(277, 120));
    EXPECT_EQ(box.palette().color(QPalette::Window), QColor(255, 255, 0));
    EXPECT_TRUE(box.ProductName()->text().startsWith(Q("KAB Browser 1.20")));
    EXPECT_FALSE(box.Radio1()->isVisible());
    EXPECT_FALSE(box.Erasebtn()->isVisible());
    EXPECT_FALSE(box.Edit1()->isVisible());
    EXPECT_EQ(box.Okbutton()->geometry(), QRect(202, 88, 65, 26));
    comments.push_back(box.Comment()->text().toStdString());
    ClickOk(box);
    return false;
  };
  // Before any novel was opened.
  OnEveryModalBox(record);
  front->form().Action("About1")->trigger();
  // After the sample (VERSION=1.10) was opened in slot 1 with its default answers.
  // The slot dialog and the two prompts, answered with Ok.
  int showings = 0;
  OnEveryModalBox([&](TAboutBox& box) {
    ClickOk(box);
    return ++showings < 3;
  });
  front->form().Button(1)->click();
  ASSERT_TRUE(front->reader().view().novel_open);
  QTest::qWait(50);
  OnEveryModalBox(record);
  front->form().Action("About1")->trigger();
  EXPECT_EQ(comments, (std::vector<std::string>{"Vorrel Novel Project", "テキストのバージョン : 1.10"}));
  front->Finish();
}

TEST_F(QtFrontTest, SlotDialogComesBackUntilOkAndPromptsUntilNotEmpty) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  int showings = 0;
  std::vector<std::string> comments;
  OnEveryModalBox([&](TAboutBox& box) {
    ++showings;
    comments.push_back(box.Comment()->text().toStdString());
    switch (showings) {
      case 1:
        EXPECT_EQ(box.windowTitle(), Q("鐘の鳴る丘"));
        EXPECT_EQ(box.size(), QSize(277, 173));
        EXPECT_TRUE(box.Radio1()->isVisible());
        EXPECT_TRUE(box.Erasebtn()->isVisible());
        EXPECT_TRUE(box.RadioButton(1)->isChecked());
        QTest::keyClick(&box, Qt::Key_Escape);  // not Ok: the dialog comes back
        break;
      case 2:
        QTest::mouseClick(box.RadioButton(2), Qt::LeftButton);
        comments.push_back(box.Comment()->text().toStdString());
        box.close();  // closed some other way: back again
        break;
      case 3:
        EXPECT_TRUE(box.RadioButton(2)->isChecked());
        ClickOk(box);
        break;
      case 4:  // the first prompt, at the prompt height, with the default answer
        EXPECT_EQ(box.size(), QSize(277, 124));
        EXPECT_FALSE(box.Radio1()->isVisible());
        EXPECT_TRUE(box.Edit1()->isVisible());
        EXPECT_EQ(box.Edit1()->text(), Q("ハル"));
        EXPECT_EQ(box.Edit1()->maxLength(), 16);
        box.Edit1()->clear();
        ClickOk(box);  // empty: asked again
        break;
      case 5:
        box.Edit1()->insert(Q("タロウ"));  // as an input method commits it
        ClickOk(box);
        break;
      case 6:
        ClickOk(box);  // the cat keeps its default
        return false;
    }
    return true;
  });
  front->form().Button(1)->click();
  EXPECT_EQ(showings, 6);
  EXPECT_EQ(comments, (std::vector<std::string>{"未使用ファイルです。", "未使用ファイルです。",
                                                "未使用ファイルです。", "未使用ファイルです。",
                                                "あなたの名前は？を入力して下さい",
                                                "あなたの名前は？を入力して下さい",
                                                "猫の名前は？を入力して下さい"}));
  ASSERT_TRUE(front->reader().view().novel_open);
  EXPECT_TRUE(front->form().Memo1()->toPlainText().startsWith(Q("　夏休み、タロウはひとりで祖母の村にやってきた。\n")));
  EXPECT_EQ(front->form().windowTitle(), Q("鐘の鳴る丘(KAB File)"));
  EXPECT_EQ(front->form().Button(2)->text(), Q("A"));
  EXPECT_EQ(front->form().Button(1)->text(), Q("B"));
  EXPECT_TRUE(front->form().Item(MenuItem::kTemp1)->isEnabled());
  const std::string fresh_slot_2 = kabtest::ReadFile(novel_dir() / "sample.D02");
  front->Finish();
  // The reading went into slot 2, with the typed name.
  const std::string saved = kabtest::ReadFile(novel_dir() / "sample.D02");
  EXPECT_NE(saved, fresh_slot_2);
  EXPECT_NE(saved.find(Sjis("タロウ")), std::string::npos);
}

// A string variable's question is a novel's text: markup in it shows as the characters it is, and
// cannot hide the "を入力して下さい" after it.
TEST_F(QtFrontTest, APromptShowsTheNovelsMarkupAsText) {
  kabtest::WriteFile(novel_dir() / "markup.txt", Sjis("%1=<h1>BIG</h1>,ハル\r\n#A\r\n%1\r\n/\r\n"));
  Compile("markup.txt");
  auto front = StartFront(novel_dir() / "markup.kab");
  int showings = 0;
  OnEveryModalBox([&](TAboutBox& box) {
    if (++showings == 2) {
      EXPECT_EQ(box.Comment()->textFormat(), Qt::PlainText);
      EXPECT_EQ(box.Comment()->text(), Q("<h1>BIG</h1>を入力して下さい"));
    }
    ClickOk(box);
    return showings < 2;
  });
  front->form().Button(1)->click();
  EXPECT_EQ(showings, 2);
  front->Finish();
}

TEST_F(QtFrontTest, ClosingTheMainWindowDuringTheSlotDialogEndsTheOpening) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  const std::string fresh = kabtest::ReadFile(novel_dir() / "sample.D01");
  OnEveryModalBox([&](TAboutBox&) {
    front->RequestClose();
    return false;
  });
  front->form().Button(1)->click();
  EXPECT_TRUE(front->closing());
  EXPECT_FALSE(front->reader().view().novel_open);
  front->Finish();
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), fresh);
}

TEST_F(QtFrontTest, ClosingTheMainWindowDuringTheLastPromptEndsTheOpening) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  const std::string fresh = kabtest::ReadFile(novel_dir() / "sample.D01");
  int showings = 0;
  OnEveryModalBox([&](TAboutBox& box) {
    if (++showings < 3) {
      ClickOk(box);
      return true;
    }
    front->RequestClose();
    return false;
  });
  front->form().Button(1)->click();
  EXPECT_EQ(showings, 3);
  EXPECT_TRUE(front->closing());
  EXPECT_FALSE(front->reader().view().novel_open);
  front->Finish();
  EXPECT_EQ(kabtest::ReadFile(novel_dir() / "sample.D01"), fresh);
}

// While the window closes, the temporary save's write-error notice is up: the save is left
// unfinished, and the final save's own notice, when that save fails too, is not shown any more.
TEST_F(QtFrontTest, ClosingTheMainWindowDuringAWriteErrorNotice) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  OpenWithOk(*front);
  fs::create_directory(novel_dir() / "sample.KA$");
  fs::remove(novel_dir() / "sample.D01");
  fs::create_directory(novel_dir() / "sample.D01");
  std::vector<QString> comments;
  OnEveryModalBox([&](TAboutBox& box) {
    comments.push_back(box.Comment()->text());
    front->RequestClose();
    return false;
  });
  front->form().Item(MenuItem::kTemp1)->trigger();
  EXPECT_EQ(comments, std::vector<QString>{Q("ユーザーデータ書込み不能")});
  EXPECT_TRUE(front->closing());
  EXPECT_FALSE(front->form().Item(MenuItem::kOpentmp1)->isEnabled());

  std::vector<QString> at_the_end;
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget())) {
      at_the_end.push_back(box->Comment()->text());
      ClickOk(*box);
    }
  });
  watch.start();
  front->Finish();
  watch.stop();
  EXPECT_EQ(at_the_end, std::vector<QString>{});
  EXPECT_FALSE(front->reader().view().novel_open);
}

// An unwritable slot at an ordinary quit, by Exit1, Ctrl+Q or closing the window: FormDestroy's save
// shows its write-error notice modally, and the program ends only once the reader has closed it.
TEST_F(QtFrontTest, TheFinalSavesNoticeIsShownAtQuit) {
  CompileSample();
  const std::pair<const char*, std::function<void(QtFront&)>> ways[] = {
      {"Exit1", [](QtFront& front) { front.form().Action("Exit1")->trigger(); }},
      {"window closed", [](QtFront& front) { front.form().close(); }},
      {"Ctrl+Q", [](QtFront& front) { QTest::keyClick(front.form().Memo1(), Qt::Key_Q, Qt::ControlModifier); }}};
  const std::string fresh = kabtest::ReadFile(novel_dir() / "sample.D01");
  for (const auto& [way, quit] : ways) {
    SCOPED_TRACE(way);
    auto front = StartFront(novel_dir() / "sample.kab");
    OpenWithOk(*front);
    fs::remove(novel_dir() / "sample.D01");
    fs::create_directory(novel_dir() / "sample.D01");
    quit(*front);
    EXPECT_FALSE(front->form().isVisible());
    EXPECT_FALSE(front->closing());

    std::vector<QString> notices;
    bool modal = false;
    OnEveryModalBox([&](TAboutBox& box) {
      notices.push_back(box.Comment()->text());
      modal = box.isModal() && QApplication::activeModalWidget() == &box;
      ClickOk(box);
      return false;
    });
    front->Finish();
    EXPECT_EQ(notices, std::vector<QString>{Q("ユーザーデータ書込み不能")});
    EXPECT_TRUE(modal);
    EXPECT_FALSE(front->reader().view().novel_open);
    fs::remove(novel_dir() / "sample.D01");
    kabtest::WriteFile(novel_dir() / "sample.D01", fresh);
  }
}

TEST_F(QtFrontTest, AnEndOfPlayAfterTheWindowClosedIsNotHandedOn) {
  CompileSample();
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed);
    auto player = std::make_unique<SilentPlayer>();
    SilentPlayer& silent = *player;
    auto front = StartFront(novel_dir() / "sample.kab", std::move(player));
    OpenWithOk(*front);
    ASSERT_TRUE(silent.IsPlaying());  // the first page's music
    if (closed) front->RequestClose();
    silent.EndPlay();
    // The music pause and the replay, or nothing once the window has closed.
    QTest::qWait(800);
    EXPECT_EQ(silent.IsPlaying(), !closed);
    front->Finish();
  }
}

TEST_F(QtFrontTest, GraphicWindowSizeRules) {
  TForm2 graphic;
  EXPECT_EQ(graphic.windowTitle(), Q("Graphic(KAB Browser)"));
  EXPECT_EQ(graphic.size(), QSize(200, 100));
  EXPECT_EQ(graphic.minimumSize(), graphic.maximumSize());  // the reader cannot resize it
  EXPECT_FALSE(graphic.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_FALSE(graphic.windowFlags() & Qt::WindowMinMaxButtonsHint);
  EXPECT_FALSE(graphic.windowFlags() & Qt::WindowSystemMenuHint);

  QImage picture(30, 20, QImage::Format_RGB32);
  picture.fill(QColor(0, 0, 255));
  picture.setPixelColor(0, 0, QColor(255, 0, 0));
  const fs::path file = dir_ / "p.bmp";
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "BMP"));
  graphic.LoadPicture(file);
  EXPECT_EQ(graphic.PictureWidth(), 30);
  EXPECT_EQ(graphic.PictureHeight(), 20);
  graphic.SetClientSize(10, 8);
  EXPECT_EQ(graphic.size(), QSize(10, 8));
  EXPECT_EQ(graphic.OuterWidth(), 10 + graphic.frameGeometry().width() - graphic.width());
  // Unscaled at the top left: a window smaller than the picture shows its top-left part.
  const QImage shown = graphic.grab().toImage();
  EXPECT_EQ(shown.pixelColor(0, 0), QColor(255, 0, 0));
  EXPECT_EQ(shown.pixelColor(9, 7), QColor(0, 0, 255));
  graphic.SetOuterWidth(7);
  graphic.SetOuterHeight(5);
  EXPECT_EQ(graphic.OuterWidth(), 7);
  EXPECT_EQ(graphic.OuterHeight(), 5);

  EXPECT_THROW(graphic.LoadPicture(dir_ / "missing.bmp"), std::runtime_error);
  kabtest::WriteFile(dir_ / "text.bmp", "not a picture");
  EXPECT_THROW(graphic.LoadPicture(dir_ / "text.bmp"), std::runtime_error);
  EXPECT_EQ(graphic.PictureWidth(), 30);  // the last picture stays
}

TEST_F(QtFrontTest, APictureLargerThanTheScreenIsCutToIt) {
  const QSize screen = QGuiApplication::primaryScreen()->size();
  QImage picture(screen.width() + 300, screen.height() + 200, QImage::Format_RGB32);
  picture.fill(Qt::green);
  ASSERT_TRUE(picture.save(QString::fromStdString((novel_dir() / "big.bmp").string()), "BMP"));
  kabtest::WriteFile(novel_dir() / "big.txt", "TITLE=big\r\nVERSION=1.00\r\n#A\r\n>BMP=big.bmp\r\nPICTURE\r\n?END\r\nB\r\n#B\r\nTEXT\r\n?END\r\nA\r\n");
  Compile("big.txt");
  auto front = StartFront(novel_dir() / "big.kab");
  OnEveryModalBox([](TAboutBox& box) {
    ClickOk(box);
    return true;
  });
  front->form().Button(1)->click();
  TForm2& graphic = front->graphic();
  ASSERT_TRUE(graphic.isVisible());
  EXPECT_EQ(graphic.OuterWidth(), screen.width());
  EXPECT_EQ(graphic.OuterHeight(), screen.height());
  EXPECT_TRUE(graphic.stays_on_top());
  EXPECT_TRUE(graphic.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(graphic.pos(), QPoint(0, 0));  // the main window's top left, moved back onto the screen

  // A click: no longer on top, still shown. A key: the main window is shown and raised.
  QTest::mouseClick(&graphic, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_FALSE(graphic.stays_on_top());
  EXPECT_TRUE(graphic.isVisible());
  front->form().hide();
  QTest::keyClick(&graphic, 'a');
  EXPECT_TRUE(front->form().isVisible());
  EXPECT_TRUE(graphic.isVisible());

  // The next page starts with the picture hidden.
  front->form().Button(1)->click();
  EXPECT_FALSE(graphic.isVisible());
  front->Finish();
}

// A window of ours (the picture, the history) opens right of the main window, else left, else
// below, and over the page only where the screen has no room on any side, held on the screen.
TEST(QtWindowPlace, BesideTheMainWindowWhereTheScreenHasRoom) {
  struct Case {
    const char* name;
    QRect main;
    QSize outer;
    QPoint want;
  };
  const QRect screen(0, 0, 1024, 768);
  const Case cases[] = {
      {"right, level with the top", QRect(32, 32, 512, 360), QSize(200, 100), QPoint(544, 32)},
      {"right, to the screen's last column", QRect(0, 0, 824, 360), QSize(200, 100), QPoint(824, 0)},
      {"right, raised to hold it on the screen", QRect(32, 700, 512, 60), QSize(200, 100), QPoint(544, 668)},
      {"left, no room right", QRect(600, 40, 400, 300), QSize(200, 100), QPoint(400, 40)},
      {"left, to the screen's first column", QRect(200, 40, 825, 300), QSize(200, 100), QPoint(0, 40)},
      {"below, no room on either side", QRect(100, 10, 900, 300), QSize(200, 100), QPoint(100, 310)},
      {"below, moved back onto the screen", QRect(100, 10, 900, 300), QSize(1000, 100), QPoint(24, 310)},
      {"over the page, no room anywhere", QRect(32, 32, 990, 700), QSize(200, 100), QPoint(32, 32)},
      {"over the page, larger than the screen", QRect(32, 32, 512, 360), QSize(1100, 900), QPoint(0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kab::reader::qt::BesideMainWindow(c.main, c.outer, screen), c.want);
  }
  // A screen that does not start at 0,0 (a second monitor, a panel on the left).
  EXPECT_EQ(kab::reader::qt::BesideMainWindow(QRect(1100, 50, 800, 400), QSize(300, 200), QRect(1024, 30, 1024, 768)),
            QPoint(1100, 450));
}

// The picture and the history open beside the main window, clear of the page, the history clear of
// the picture too, and the picture takes no focus from it.
TEST_F(QtFrontTest, ThePictureAndTheHistoryOpenBesideTheMainWindow) {
  QImage picture(120, 80, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((novel_dir() / "red.bmp").string()), "BMP"));
  kabtest::WriteFile(novel_dir() / "pic.txt",
                     "TITLE=pic\r\nVERSION=1.00\r\n#A\r\nPAGE\r\n?END\r\nB\r\n#B\r\n>BMP=red.bmp\r\nPICTURE\r\n?END\r\nA\r\n");
  Compile("pic.txt");
  auto front = StartFront(novel_dir() / "pic.kab");
  OnEveryModalBox([](TAboutBox& box) {
    ClickOk(box);
    return true;
  });
  TForm1& form = front->form();
  form.move(0, 0);
  form.resize(300, 200);
  form.Button(1)->click();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  form.Button(1)->click();
  TForm2& graphic = front->graphic();
  ASSERT_TRUE(graphic.isVisible());
  EXPECT_EQ(graphic.frameGeometry().topLeft(), QPoint(form.frameGeometry().right() + 1, 0));
  EXPECT_FALSE(graphic.frameGeometry().intersects(form.frameGeometry()));
  EXPECT_TRUE(graphic.testAttribute(Qt::WA_ShowWithoutActivating));
  QTest::qWait(20);
  EXPECT_EQ(QApplication::activeWindow(), &form);

  form.Action("History1")->trigger();
  HistoryWindow* history = front->history_window();
  ASSERT_NE(history, nullptr);
  EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(history->frameGeometry()));
  EXPECT_FALSE(history->frameGeometry().intersects(form.frameGeometry()));
  EXPECT_FALSE(history->frameGeometry().intersects(graphic.frameGeometry()));
  front->Finish();
}

// Index1: the help window opens beside the main window (moved back as far as the screen needs),
// not at 0,0 over the page.
TEST_F(QtFrontTest, HelpOpensBesideTheMainWindow) {
  auto front = StartFront();
  front->form().Action("Index1")->trigger();
  QTextBrowser* help = front->help_window();
  ASSERT_NE(help, nullptr) << "no help file beside the test programs";
  EXPECT_TRUE(help->isVisible());
  const int screen = QGuiApplication::primaryScreen()->size().width();
  EXPECT_EQ(help->pos(), QPoint(std::min(32 + 512, screen - help->width()), 32));
  front->Finish();
}

// The history window: PageUp, History1 and the wheel up with the page at its top open it on the
// pages read, each with the choice taken after it, the current page last and in view; it has no
// caret, and its keys scroll it; Escape closes it.
TEST_F(QtFrontTest, HistoryWindowShowsTheReadingScrolledToItsEnd) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  OpenWithOk(*front);
  TForm1& form = front->form();
  const QString first_page = form.Memo1()->toPlainText();
  auto wheel_up = [&] {
    QWidget* viewport = form.Memo1()->viewport();
    QWheelEvent wheel(QPointF(10, 10), viewport->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &wheel);
  };
  // On the first page nothing is above it.
  wheel_up();
  EXPECT_EQ(front->history_window(), nullptr);
  for (int tag : {2, 2, 1, 2, 1}) {
    form.Button(tag)->click();
    QTest::qWait(5);
  }
  const QString current_page = form.Memo1()->toPlainText();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  const std::pair<const char*, std::function<void()>> ways[] = {
      {"PageUp", [&] { QTest::keyClick(&form, Qt::Key_PageUp); }},
      {"History1", [&] { form.Action("History1")->trigger(); }},
      {"wheel up", wheel_up},
  };
  for (const auto& [name, open] : ways) {
    SCOPED_TRACE(name);
    open();
    HistoryWindow* history = front->history_window();
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(history->isVisible());
    QTest::qWait(20);
    const QString text = history->text()->toPlainText();
    // The press with its choice as the reader saw it, "Next" alone where the page had none.
    EXPECT_TRUE(text.startsWith(first_page + Q("\n→ A: 祖母の家で休む\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("\n→ A: ミケをなでてみる\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(Q("\n→ Next\n\n"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(Q("\n\n") + current_page)) << text.toStdString();
    const QScrollBar* bar = history->text()->verticalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(history->text()->isReadOnly());
    EXPECT_FALSE(history->text()->textInteractionFlags() & Qt::TextSelectableByKeyboard) << "a caret shows";
    EXPECT_EQ(history->focusWidget(), history->text()) << "the keys would not reach the text";
    QTest::keyClick(history->text(), Qt::Key_PageUp);
    EXPECT_LT(bar->value(), bar->maximum()) << "PageUp did not scroll the history";
    QTest::keyClick(history, Qt::Key_Escape);
    EXPECT_FALSE(history->isVisible());
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  }
  front->Finish();
}

// PageUp on a page scrolled down scrolls it up, as far as its top, before it opens the history.
TEST_F(QtFrontTest, PageUpScrollsALongPageBeforeItOpensTheHistory) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  OpenWithOk(*front);
  TForm1& form = front->form();
  form.Button(2)->click();
  QFont large = form.Memo1()->font();
  large.setPixelSize(60);
  form.Memo1()->setFont(large);
  QTest::qWait(20);
  QScrollBar* bar = form.Memo1()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(bar->maximum());
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  int presses = 0;
  while (bar->value() > bar->minimum() && presses < 100) {
    const int before = bar->value();
    QTest::keyClick(&form, Qt::Key_PageUp);
    ++presses;
    EXPECT_LT(bar->value(), before);
    EXPECT_EQ(front->history_window(), nullptr);
  }
  QTest::keyClick(&form, Qt::Key_PageUp);
  ASSERT_NE(front->history_window(), nullptr);
  EXPECT_TRUE(front->history_window()->isVisible());
  front->Finish();
}

// Backspace and Back1 go back a page, to the page as it was shown; Back1 is offered only when there
// is a page to go back to.
TEST_F(QtFrontTest, BackspaceAndBack1GoBackAPage) {
  CompileSample();
  auto front = StartFront(novel_dir() / "sample.kab");
  OpenWithOk(*front);
  TForm1& form = front->form();
  QAction* back = form.Item(MenuItem::kBack1);
  EXPECT_TRUE(form.Reading1()->actions().contains(back));
  const QString first_page = form.Memo1()->toPlainText();
  EXPECT_FALSE(back->isEnabled());
  form.Button(2)->click();
  const QString second_page = form.Memo1()->toPlainText();
  EXPECT_TRUE(back->isEnabled());
  form.Button(1)->click();
  ASSERT_NE(form.Memo1()->toPlainText(), second_page);
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(form.Button(1), Qt::Key_Backspace);
  EXPECT_EQ(form.Memo1()->toPlainText(), second_page);
  // An open history follows: the page gone back over leaves it.
  form.Action("History1")->trigger();
  ASSERT_NE(front->history_window(), nullptr);
  back->trigger();
  EXPECT_EQ(form.Memo1()->toPlainText(), first_page);
  EXPECT_EQ(front->history_window()->text()->toPlainText(), first_page);
  EXPECT_FALSE(back->isEnabled());
  EXPECT_TRUE(form.Button(2)->isVisible());
  EXPECT_EQ(form.Button(2)->text(), Q("A"));
  front->Finish();
}

// A refresh of the history window appends the pages turned since and lets the oldest go; its text
// is the whole backlog's text at every step, and is set whole again only after going back or a new
// reading.
TEST(QtHistoryWindow, ARefreshAppendsThePagesTurnedAndEqualsTheWholeText) {
  HistoryWindow window(nullptr);
  Backlog backlog;
  const QFont font = window.text()->font();
  auto shown = [&](const std::string& when) {
    window.ShowBacklog(backlog, font);
    EXPECT_EQ(window.text()->toPlainText(), BacklogText(backlog)) << when;
  };
  shown("empty");
  // Pages of one to three lines, one empty, some with a choice's text; presses of "A", "Next".
  auto turn = [&](int n) {
    backlog.SetPressed(n % 3 == 0 ? "Next" : "A", n % 3 == 0 ? "" : Sjis("本を手に取る"));
    std::vector<kab::Bytes> lines;
    for (int k = 0; k < n % 4; ++k) lines.push_back(Sjis("頁") + std::to_string(n) + "-" + std::to_string(k));
    backlog.Add(lines);
  };
  turn(1);
  shown("the first page");
  const uint64_t whole = window.rebuilds();
  for (int n = 2; n <= int(Backlog::kMaxPages) + 20; ++n) {
    turn(n);
    if (n % 7 == 0) backlog.SetPressed("B");  // a press that led nowhere is taken back
    if (n % 7 == 0) backlog.SetPressed({});
    shown("page " + std::to_string(n));
    if (testing::Test::HasFailure()) return;
  }
  EXPECT_EQ(window.rebuilds(), whole) << "a page turned set the whole text again";
  EXPECT_EQ(backlog.pages().size(), Backlog::kMaxPages);
  // Going back takes the current page and the one gone back to off, and reads that one again.
  backlog.DropLast();
  backlog.DropLast();
  backlog.Add({Sjis("戻った頁")});
  shown("gone back");
  turn(7);
  shown("after going back");
  backlog.Clear();
  shown("a new reading");
  turn(5);
  shown("its first page");
  turn(6);
  shown("its second page");
  EXPECT_EQ(window.rebuilds(), whole + 3);
}

TEST(QtFonts, DefaultFontHasKanaAndKanji) {
  const QFont font = FontFromSettings(ReaderSettings{});
  EXPECT_EQ(font.family(), Q("ＭＳ ゴシック"));
  const QString used = QFontInfo(font).family();
  EXPECT_TRUE(JapaneseGothicFamilies().contains(used)) << used.toStdString();
  const QFontMetrics metrics(font);
  const QRawFont raw = QRawFont::fromFont(font);
  for (char32_t c : {U'漢', U'か', U'カ', U'ゴ', U'。'}) {
    EXPECT_TRUE(metrics.inFontUcs4(uint(c))) << uint(c);
    EXPECT_TRUE(raw.supportsCharacter(uint(c))) << uint(c);
  }
}

// Under a Japanese locale the stock dialogs speak Japanese: the open dialog's captions come from
// Qt's own translations; under another locale nothing is installed.
TEST(QtTexts, StockDialogsInJapaneseUnderAJapaneseLocale) {
  EXPECT_EQ(InstallStockTranslations(QLocale(QLocale::English, QLocale::UnitedStates)), nullptr);
  QTranslator* translator = InstallStockTranslations(QLocale(QLocale::Japanese, QLocale::Japan));
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  {
    QFileDialog dialog(nullptr, Q("KABブラウザ (開く)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::FileName), Q("ファイル名(&N):"));
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), Q("アドレス:"));
  }
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

// A Japanese novel brings Qt's Japanese texts under any locale: its title in the main window's
// caption installs them, once; an ASCII title does not.
TEST(QtTexts, StockDialogsInJapaneseForAJapaneseNovel) {
  EXPECT_FALSE(IsJapaneseText("Hill (KAB File)"));
  EXPECT_TRUE(IsJapaneseText(Sjis("鐘の鳴る丘")));
  EXPECT_TRUE(IsJapaneseText("\xB6\xDD"));  // half-width katakana
  EXPECT_EQ(InstallStockTranslationsFor("Hill (KAB File)"), nullptr);
  TForm1 form;
  form.window.SetCaption("Hill (KAB File)");
  {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), Q("Look in:"));
  }
  form.window.SetCaption(Sjis("鐘の鳴る丘(KAB File)"));
  QTranslator* translator = InstallStockTranslationsFor(Sjis("丘"));
  ASSERT_NE(translator, nullptr) << "qt6-translations-l10n is not installed";
  EXPECT_EQ(InstallStockTranslations(QLocale(QLocale::Japanese, QLocale::Japan)), translator);
  {
    QFileDialog dialog;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    EXPECT_EQ(dialog.labelText(QFileDialog::LookIn), Q("アドレス:"));
  }
  QCoreApplication::removeTranslator(translator);
  delete translator;
}

// A novel handed over while a dialog is up waits for it: nothing opens under the dialog, and once
// it is closed the handed novel's slot dialog comes up and the novel opens.
TEST_F(QtFrontTest, AHandedNovelWaitsForTheDialogThatIsUp) {
  CompileSample();
  std::unique_ptr<QtFront> front = StartFront();
  auto boxes = std::make_shared<int>(0);
  OnEveryModalBox([boxes](TAboutBox& box) {  // the slot dialog and the sample's two prompts
    ClickOk(box);
    return ++*boxes < 3;
  });
  QDialog dialog(&front->form());
  bool open_under_the_dialog = true;
  QWidget* active_after_the_hand_off = nullptr;
  QTimer::singleShot(0, &dialog, [&] {
    for (int i = 0; i < 100 && QApplication::activeWindow() != &dialog; ++i) QTest::qWait(10);
    front->TakeHandedNovel(novel_dir() / "sample.kab");
    QTest::qWait(400);  // several of the looks for an idle reader
    active_after_the_hand_off = QApplication::activeWindow();
    open_under_the_dialog = front->reader().view().novel_open;
    dialog.accept();
  });
  dialog.exec();
  EXPECT_FALSE(open_under_the_dialog);
  EXPECT_EQ(active_after_the_hand_off, &dialog) << "the hand-off raised the window over its box";
  for (int i = 0; i < 100 && !front->reader().view().novel_open; ++i) QTest::qWait(20);
  EXPECT_TRUE(front->reader().view().novel_open);
  FinishFront(*front);
}

// The open dialog as 開く brings it up without a novel on the command line (Qt's own dialog, as
// under a bare X server): every column is as wide as its caption and its entries, a size such as
// "976.56 KiB" and the date included, and all of them lie inside the view, with the name beside them.
TEST_F(QtFrontTest, TheOpenDialogShowsEveryColumnWhole) {
  kabtest::WriteFile(novel_dir() / "big.kab", std::string(1000000, 'x'));  // "976.56 KiB"
  kabtest::WriteFile(novel_dir() / "a rather long name of a novel.kab", "x");
  const QString was = QDir::currentPath();
  QDir::setCurrent(QString::fromStdString(novel_dir().string()));
  std::unique_ptr<QtFront> front = StartFront();
  bool checked = false;
  auto* timer = new QTimer;
  timer->setInterval(20);
  QObject::connect(timer, &QTimer::timeout, [&checked, timer] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    auto* view = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    if (view == nullptr || view->model()->rowCount(view->rootIndex()) < 2) return;
    QTest::qWait(100);  // the layout after the directory is loaded
    QHeaderView* header = view->header();
    const QFontMetrics cells(view->font()), captions(header->font());
    // What the item views leave on either side of a cell's text, as Qt's styles draw it.
    const int margins = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
    int total = 0;
    for (int column = 0; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      const int width = header->sectionSize(column);
      total += width;
      const QString caption = view->model()->headerData(column, Qt::Horizontal).toString();
      SCOPED_TRACE(caption.toStdString());
      if (column == 0) {
        EXPECT_GE(width, 150);
        continue;
      }
      EXPECT_GE(width, captions.horizontalAdvance(caption)) << "its caption is cut";
      for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
        const QString text = view->model()->index(row, column, view->rootIndex()).data().toString();
        EXPECT_GE(width, cells.horizontalAdvance(text) + margins) << "cut: " << text.toStdString();
      }
    }
    EXPECT_LE(total, view->viewport()->width()) << "columns run past the view's right edge";
    checked = true;
    timer->stop();
    timer->deleteLater();
    dialog->reject();
  });
  timer->start();
  front->form().Button(1)->click();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(front->reader().view().novel_open);
  QDir::setCurrent(was);
  FinishFront(*front);
}

// The slot dialog at its client height of 173: Radio1's items lie in the room the style leaves
// inside the frame, below the caption (so the frame line runs above the radio circles, not through
// them), with room below them, and the group ends inside the dialog.
TEST(QtLooks, TheSlotDialogsRadioItemsSitInsideTheirFrame) {
  TAboutBox box(nullptr);
  box.SetClientHeight(173);
  box.Radio1()->show();
  box.show();
  const QRect inside = box.Radio1()->contentsRect();
  EXPECT_LE(box.Radio1()->geometry().bottom(), 173 - 4);
  for (int item = 1; item <= 4; ++item) {
    SCOPED_TRACE(item);
    QRadioButton* button = box.findChild<QRadioButton*>(QStringLiteral("Radio1_%1").arg(item));
    ASSERT_NE(button, nullptr);
    QStyleOptionButton radio;
    radio.initFrom(button);
    const QRect circle = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &radio, button)
                             .translated(button->pos());
    EXPECT_TRUE(inside.contains(button->geometry())) << "inside the frame, below the caption";
    EXPECT_GT(circle.top(), inside.top()) << "the frame line clear above the circle";
    EXPECT_LT(circle.bottom(), inside.bottom()) << "room below the items";
  }
}

TEST(QtTexts, ShiftJisReachesTheWidgetsThroughTheProjectsConversion) {
  EXPECT_EQ(ToQString(Sjis("表示ソ")), Q("表示ソ"));
  EXPECT_EQ(ToSjis(Q("タロウ😀x")), Sjis("タロウx"));  // no CP932 form: left out
  EXPECT_EQ(ButtonCaption("A&B"), Q("A&&B"));
}

}  // namespace

// The group box frame's picture decoded ahead of the slot dialog is the one the style's own loading
// finds: one cached pixmap, not a second load (which would bring the image plugins into the
// dialog's first paint again), and the same pixels.
TEST(QtSlotDialog, TheGroupBoxFramePreloadedIsTheOneTheStyleLoads) {
  const QString frame = Q(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
  if (!QFileInfo::exists(frame)) GTEST_SKIP() << "this Qt has no Fusion group box picture";
  QPixmapCache::clear();
  const QPixmap preloaded = kab::reader::qt::PreloadGroupBoxFrame();
  ASSERT_FALSE(preloaded.isNull());
  EXPECT_EQ(QPixmap(frame).cacheKey(), preloaded.cacheKey());
  QPixmapCache::clear();
  const QPixmap loaded(frame);  // the style's way, with nothing cached
  EXPECT_NE(loaded.cacheKey(), preloaded.cacheKey());
  EXPECT_EQ(loaded.toImage(), preloaded.toImage());
}
