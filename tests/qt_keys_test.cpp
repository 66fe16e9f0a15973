// The main window's keys in-process on the offscreen platform: Enter and Space follow "Next" or the
// focused choice wherever the focus is, a click on the text follows "Next" alone, a..f and 1..6
// choose, the caret shows only after Tab, the text size keys, F11, F1, Ctrl+O; no key acts while
// a box is up; a long page opens at its top.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "test_support.h"
#include "qt_environment.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/front.h"
#include "fronts/qt/keys.h"
#include "sound/silent_player.h"

namespace {

namespace fs = std::filesystem;
using namespace kab::reader;
using namespace kab::reader::qt;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kabtest::QtEnvironment("qt_keys_test"));

// Three choices A, B, C on Button3, Button2, Button1, each to a page with "Next" back.
constexpr const char* kChoices =
    "TITLE=keys\r\nVERSION=1.00\r\n"
    "#START\r\nfirst page\r\n?000\r\none\r\nONE\r\n?000\r\ntwo\r\nTWO\r\n?000\r\nthree\r\nTHREE\r\n?END\r\n"
    "#ONE\r\npage one\r\n?END\r\nSTART\r\n"
    "#TWO\r\npage two\r\n?END\r\nSTART\r\n"
    "#THREE\r\npage three\r\n?END\r\nSTART\r\n";

// Closes every about box that comes up with Ok, while it runs.
class OkEveryBox {
 public:
  OkEveryBox() {
    timer_.setInterval(5);
    QObject::connect(&timer_, &QTimer::timeout, [] {
      if (auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget()))
        QTest::mouseClick(box->Okbutton(), Qt::LeftButton);
    });
    timer_.start();
  }

 private:
  QTimer timer_;
};

class QtKeysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(program_dir());
    fs::create_directories(novel_dir());
  }
  fs::path program_dir() const { return dir_.path() / "prog"; }
  fs::path novel_dir() const { return dir_.path() / "novel"; }
  fs::path ini() const { return program_dir() / "kab.ini"; }

  fs::path CompileNovel(const std::string& source) {
    kabtest::WriteFile(novel_dir() / "keys.txt", source);
    kabtest::RunOptions options;
    options.cwd = novel_dir();
    EXPECT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"keys.txt"}, options).exit_code, 0);
    return novel_dir() / "keys.kab";
  }

  std::unique_ptr<QtFront> StartFront(const std::optional<fs::path>& novel = std::nullopt,
                                      std::unique_ptr<SilentPlayer> player = std::make_unique<SilentPlayer>()) {
    auto front = std::make_unique<QtFront>(std::move(player));
    const ReaderSettings settings = ReadSettings(ini());
    front->Start(program_dir(), novel, settings);
    front->ShowMainWindow(settings);
    return front;
  }
  // The novel opened with 開く, its slot dialog closed with Ok.
  std::unique_ptr<QtFront> StartReading(const std::string& source,
                                        std::unique_ptr<SilentPlayer> player = std::make_unique<SilentPlayer>()) {
    auto front = StartFront(CompileNovel(source), std::move(player));
    OkEveryBox ok;
    front->form().Button(1)->click();
    EXPECT_TRUE(front->reader().view().novel_open);
    return front;
  }

  // The page's first line; the choices' list follows it.
  static std::string Page(QtFront& front) {
    return front.form().Memo1()->toPlainText().section(QLatin1Char('\n'), 0, 0).toStdString();
  }
  static int TextSize(QtFront& front) { return front.form().Memo1()->font().pointSize(); }

  kabtest::TempDir dir_;
};

TEST(QtKeyMap, KeysAndTheirModifiers) {
  struct Case {
    const char* label;
    int key;
    Qt::KeyboardModifiers modifiers;
    KeyAction want;
  } cases[] = {
      {"Return", Qt::Key_Return, {}, {KeyCommand::kAdvance}},
      {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, {KeyCommand::kAdvance}},
      {"Space", Qt::Key_Space, {}, {KeyCommand::kAdvance}},
      {"b", Qt::Key_B, {}, {KeyCommand::kChooseLetter, 1}},
      {"Shift+F", Qt::Key_F, Qt::ShiftModifier, {KeyCommand::kChooseLetter, 5}},
      {"g", Qt::Key_G, {}, {}},
      {"keypad 6", Qt::Key_6, Qt::KeypadModifier, {KeyCommand::kChooseNth, 6}},
      {"7", Qt::Key_7, {}, {}},
      {"Ctrl+B is no choice", Qt::Key_B, Qt::ControlModifier, {}},
      {"Alt+2 is no choice", Qt::Key_2, Qt::AltModifier, {}},
      {"O without Ctrl", Qt::Key_O, {}, {}},
      {"Ctrl+O", Qt::Key_O, Qt::ControlModifier, {KeyCommand::kOpen}},
      {"Ctrl+Alt+Q", Qt::Key_Q, Qt::ControlModifier | Qt::AltModifier, {}},
      {"Ctrl+Shift+= gives +", Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier, {KeyCommand::kTextLarger}},
      {"Ctrl+=", Qt::Key_Equal, Qt::ControlModifier, {KeyCommand::kTextLarger}},
      {"keypad Ctrl+-", Qt::Key_Minus, Qt::ControlModifier | Qt::KeypadModifier, {KeyCommand::kTextSmaller}},
      {"Ctrl+0", Qt::Key_0, Qt::ControlModifier, {KeyCommand::kTextDefault}},
      {"0 alone", Qt::Key_0, {}, {}},
      {"F1", Qt::Key_F1, {}, {KeyCommand::kHelp}},
      {"F11", Qt::Key_F11, {}, {KeyCommand::kFullScreen}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(KeyActionFor(c.key, c.modifiers), c.want);
  }
}

// The key goes to whichever widget has the focus: the choice's button, Memo1 after a click into
// it, or the window itself. Enter and Space press the button with the focus, or the one that had
// it before the click into the text.
TEST_F(QtKeysTest, ChoiceKeysWhereverTheFocusIs) {
  enum class Focus { kButtonB, kTextAfterButtonB, kWindow };
  struct Case {
    const char* label;
    Focus focus;
    int key;
    Qt::KeyboardModifiers modifiers;
    const char* page;  // the page shown afterwards
  } cases[] = {
      {"Return on B", Focus::kButtonB, Qt::Key_Return, {}, "page two"},
      {"Space on B", Focus::kButtonB, Qt::Key_Space, {}, "page two"},
      {"keypad Enter in the text", Focus::kTextAfterButtonB, Qt::Key_Enter, Qt::KeypadModifier, "page two"},
      {"Space in the text", Focus::kTextAfterButtonB, Qt::Key_Space, {}, "page two"},
      {"Space on the window: the reader's focus, A", Focus::kWindow, Qt::Key_Space, {}, "page one"},
      {"c in the text", Focus::kTextAfterButtonB, Qt::Key_C, {}, "page three"},
      {"A with Shift", Focus::kButtonB, Qt::Key_A, Qt::ShiftModifier, "page one"},
      {"1 is the leftmost, A", Focus::kWindow, Qt::Key_1, {}, "page one"},
      {"3 is the third, C", Focus::kButtonB, Qt::Key_3, {}, "page three"},
      {"d: no such choice", Focus::kButtonB, Qt::Key_D, {}, "first page"},
      {"4: no fourth choice", Focus::kTextAfterButtonB, Qt::Key_4, {}, "first page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto front = StartReading(kChoices);
    TForm1& form = front->form();
    ASSERT_EQ(Page(*front), "first page");
    ASSERT_EQ(form.Button(2)->text(), QStringLiteral("B"));
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QWidget* target = &form;
    if (c.focus != Focus::kWindow) {
      form.Button(2)->setFocus();
      target = form.Button(2);
    }
    if (c.focus == Focus::kTextAfterButtonB) {
      form.Memo1()->setFocus(Qt::MouseFocusReason);
      target = form.Memo1();
    }
    if (c.focus == Focus::kWindow) form.setFocus();
    QTest::keyClick(target, Qt::Key(c.key), c.modifiers);
    EXPECT_EQ(Page(*front), c.page);
    front->Finish();
    fs::remove(novel_dir() / "keys.D01");
  }
}

// On a page with only "Next", a..f choose nothing, 1 and Space follow it, and a click into the text
// does too, while a drag (selecting text) does not.
TEST_F(QtKeysTest, NextByKeyAndByAClickOnTheText) {
  auto front = StartReading(kChoices);
  TForm1& form = front->form();
  QTest::keyClick(form.Memo1(), Qt::Key_A);
  ASSERT_EQ(Page(*front), "page one");
  ASSERT_EQ(form.Button(1)->text(), QStringLiteral("Next"));
  QTest::keyClick(form.Memo1(), Qt::Key_A);
  EXPECT_EQ(Page(*front), "page one");
  QTest::keyClick(form.Memo1(), Qt::Key_1);
  EXPECT_EQ(Page(*front), "first page");
  QTest::keyClick(form.Memo1(), Qt::Key_B);
  EXPECT_EQ(Page(*front), "page two");

  QWidget* text = form.Memo1()->viewport();
  QTest::mousePress(text, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(text, Qt::LeftButton, {}, QPoint(60, 5));
  QTest::qWait(20);
  EXPECT_EQ(Page(*front), "page two");
  QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::qWait(20);
  EXPECT_EQ(Page(*front), "first page");
  // A click with the text's focus: Space still turns the page (to the reader's focus, A).
  QTest::keyClick(form.Memo1(), Qt::Key_Space);
  EXPECT_EQ(Page(*front), "page one");
  front->Finish();
}

// A plain click in the text follows "Next" alone (one choice, or a target after ?END), as Enter
// does there; on a page of two to six choices it chooses nothing, whichever button had the focus,
// and Enter and the keys still choose afterwards.
TEST_F(QtKeysTest, AClickOnTheTextFollowsNextButChoosesNoChoice) {
  struct Case {
    int choices;  // 0: a bare "Next" after ?END
    bool turns;
  } cases[] = {{0, true}, {1, true}, {2, false}, {6, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choices);
    std::string source = "TITLE=click\r\nVERSION=1.00\r\n#START\r\nfirst page\r\n";
    for (int k = 1; k <= c.choices; ++k) source += "?000\r\nchoice " + std::to_string(k) + "\r\nTURNED\r\n";
    source += c.choices == 0 ? "?END\r\nTURNED\r\n" : "?END\r\n";
    source += "#TURNED\r\nturned\r\n?END\r\nSTART\r\n";
    auto front = StartReading(source);
    TForm1& form = front->form();
    ASSERT_EQ(Page(*front), "first page");
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // The focus on the rightmost button, which a click's press would be taken for.
    form.Button(1)->setFocus();
    QTest::mouseClick(form.Memo1()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QCoreApplication::processEvents();  // the click is followed from the event loop
    EXPECT_EQ(Page(*front), c.turns ? "turned" : "first page");
    if (!c.turns) {
      QTest::keyClick(form.Memo1(), Qt::Key_Return);
      EXPECT_EQ(Page(*front), "turned");
    }
    front->Finish();
  }
}

// Two quick clicks on pages of "Next" turn two pages: the second comes as a double click, which
// on the page the first click showed is a click of its own; on a page it did not turn, a double
// click selects a word and turns nothing.
TEST_F(QtKeysTest, AQuickSecondClickTurnsTheNextPageToo) {
  auto front = StartReading("TITLE=clicks\r\nVERSION=1.00\r\n#ONE\r\nfirst page\r\n?END\r\nTWO\r\n"
                            "#TWO\r\nsecond page\r\n?END\r\nTHREE\r\n"
                            "#THREE\r\nthird page\r\n?000\r\nback\r\nONE\r\n?000\r\nagain\r\nONE\r\n?END\r\n");
  QWidget* text = front->form().Memo1()->viewport();
  const QPoint at(5, 5);
  auto second_click = [&] {
    QMouseEvent double_click(QEvent::MouseButtonDblClick, at, text->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
    QCoreApplication::sendEvent(text, &double_click);
    QMouseEvent release(QEvent::MouseButtonRelease, at, text->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
    QCoreApplication::sendEvent(text, &release);
    QCoreApplication::processEvents();
  };
  QTest::mouseClick(text, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  ASSERT_EQ(Page(*front), "second page");
  second_click();
  EXPECT_EQ(Page(*front), "third page");
  QTest::mouseClick(text, Qt::LeftButton, {}, at);
  QCoreApplication::processEvents();
  second_click();
  EXPECT_EQ(Page(*front), "third page");
  EXPECT_TRUE(front->form().Memo1()->textCursor().hasSelection());
  front->Finish();
}

// Memo1's caret: none after a click in the text (its focus taken by the mouse), and none after
// a page turn passes the focus on; the Tab key brings it, and a click hides it again.
TEST_F(QtKeysTest, TheCaretShowsOnlyWhenTabBringsTheFocus) {
  auto front = StartReading(kChoices);
  TForm1& form = front->form();
  QPlainTextEdit* memo = form.Memo1();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(memo->cursorWidth(), 0);
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_TRUE(memo->hasFocus());
  EXPECT_EQ(memo->cursorWidth(), 0);
  // A choice by its key from a button: the build hides the focused button, and Qt passes the focus
  // on through Memo1 with the reason a Tab gives.
  form.Button(3)->setFocus();
  QTest::keyClick(form.Button(3), Qt::Key_A);
  ASSERT_EQ(Page(*front), "page one");
  EXPECT_EQ(memo->cursorWidth(), 0);
  for (int tabs = 0; tabs < 8 && !memo->hasFocus(); ++tabs) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  ASSERT_TRUE(memo->hasFocus()) << "Tab does not reach the text";
  EXPECT_GT(memo->cursorWidth(), 0);
  QTest::mouseClick(memo->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
  QCoreApplication::processEvents();
  EXPECT_EQ(memo->cursorWidth(), 0);
  front->Finish();
}

// While the slot dialog is up, no key of the main window acts, nor does a click on the text: the
// dialog stays the one thing that takes input.
TEST_F(QtKeysTest, NoKeyActsWhileABoxIsUp) {
  auto front = StartFront(CompileNovel(kChoices));
  TForm1& form = front->form();
  std::vector<std::string> seen;
  int showings = 0;
  TAboutBox* first = nullptr;
  QTimer timer;
  timer.setInterval(5);
  QObject::connect(&timer, &QTimer::timeout, [&] {
    auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget());
    if (box == nullptr || ++showings > 1) return;
    first = box;
    for (auto [key, modifiers] : {std::pair{Qt::Key_Space, Qt::KeyboardModifiers{}},
                                  {Qt::Key_Q, Qt::ControlModifier},
                                  {Qt::Key_O, Qt::ControlModifier},
                                  {Qt::Key_Plus, Qt::ControlModifier},
                                  {Qt::Key_F11, Qt::KeyboardModifiers{}},
                                  {Qt::Key_F1, Qt::KeyboardModifiers{}}})
      QTest::keyClick(form.Memo1(), key, modifiers);
    QTest::mouseClick(form.Memo1()->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    QTest::qWait(20);
    seen.push_back(QApplication::activeModalWidget() == box ? "box" : "other");
    QTest::mouseClick(box->Okbutton(), Qt::LeftButton);
  });
  // Should a key act, the dialog it brings is closed and told, rather than waited for.
  QTimer watch;
  watch.setInterval(5);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || first == nullptr || modal == first) return;
    seen.push_back(modal->metaObject()->className());
    if (auto* box = dynamic_cast<TAboutBox*>(modal)) QTest::mouseClick(box->Okbutton(), Qt::LeftButton);
    else if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
  });
  timer.start();
  watch.start();
  QTest::keyClick(&form, Qt::Key_Space);  // 開く, by the key
  timer.stop();
  watch.stop();
  EXPECT_EQ(seen, std::vector<std::string>{"box"});
  EXPECT_TRUE(front->reader().view().novel_open);
  EXPECT_FALSE(front->closing());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.isFullScreen());
  EXPECT_EQ(TextSize(*front), 12);
  EXPECT_EQ(front->help_window(), nullptr);
  EXPECT_EQ(Page(*front), "first page");
  front->Finish();
}

// Ctrl+Plus and Ctrl+Minus step along the font dialog's sizes from any size, within 6 to 72;
// Ctrl+0 goes back to the size of the settings; the size in use is kept in kab.ini.
TEST_F(QtKeysTest, TextSizeKeys) {
  kabtest::WriteFile(ini(), "[FONT]\nNAME=IPAGothic\nSIZE=13\nSTYLE=1\n");
  auto front = StartFront();
  QPlainTextEdit* memo = front->form().Memo1();
  const int ctrl_plus = Qt::Key_Plus, ctrl_equal = Qt::Key_Equal, ctrl_minus = Qt::Key_Minus, ctrl_0 = Qt::Key_0;
  struct Step {
    int key;
    int times;
    int want;
  } steps[] = {{ctrl_plus, 1, 14}, {ctrl_equal, 1, 16}, {ctrl_0, 1, 13},  {ctrl_minus, 1, 12},
               {ctrl_minus, 20, 6}, {ctrl_0, 1, 13},    {ctrl_plus, 30, 72}, {ctrl_minus, 1, 48}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.want);
    for (int i = 0; i < step.times; ++i) QTest::keyClick(memo, Qt::Key(step.key), Qt::ControlModifier);
    EXPECT_EQ(TextSize(*front), step.want);
  }
  EXPECT_EQ(memo->font().family(), QStringLiteral("IPAGothic"));
  EXPECT_TRUE(memo->font().bold());
  ASSERT_TRUE(WriteSettings(ini(), front->Finish()));
  EXPECT_NE(kabtest::ReadFile(ini()).find("[FONT]\nNAME=IPAGothic\nSIZE=48\nSTYLE=1\n"), std::string::npos)
      << kabtest::ReadFile(ini());
}

// F11 fills the screen and comes back; quitting in full screen keeps the window's own place and
// size. F1 opens the help window.
TEST_F(QtKeysTest, FullScreenAndHelp) {
  auto front = StartFront();
  TForm1& form = front->form();
  QTest::keyClick(form.Button(1), Qt::Key_F11);
  EXPECT_TRUE(form.isFullScreen());
  QTest::keyClick(form.Memo1(), Qt::Key_F11);
  EXPECT_FALSE(form.isFullScreen());
  QTest::keyClick(&form, Qt::Key_F11);
  EXPECT_TRUE(form.isFullScreen());
  QTest::keyClick(form.Memo1(), Qt::Key_F1);
  ASSERT_NE(front->help_window(), nullptr);
  EXPECT_TRUE(front->help_window()->isVisible());
  ASSERT_TRUE(WriteSettings(ini(), front->Finish()));
  EXPECT_TRUE(kabtest::ReadFile(ini()).starts_with("[WINDOW]\nTOP=32\nLEFT=32\nHEIGHT=360\nWIDTH=512\n"))
      << kabtest::ReadFile(ini());
}

// Ctrl+O is the menu's open command: without a novel the open dialog (テキストの選択), with the
// novel of the command line that novel (テキストを開く).
TEST_F(QtKeysTest, CtrlOOpensAsTheMenuDoes) {
  {
    auto front = StartFront();
    QString title;
    QTimer::singleShot(20, [&] {
      if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        title = dialog->windowTitle();
        dialog->reject();
      }
    });
    QTest::keyClick(front->form().Memo1(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_EQ(title, QStringLiteral("KABブラウザ (開く)"));
    EXPECT_FALSE(front->reader().view().novel_open);
    front->Finish();
  }
  auto front = StartFront(CompileNovel(kChoices));
  OkEveryBox ok;
  QTest::keyClick(front->form().Button(1), Qt::Key_O, Qt::ControlModifier);
  EXPECT_TRUE(front->reader().view().novel_open);
  EXPECT_EQ(Page(*front), "first page");
  front->Finish();
}

// A page longer than the window opens at its top, the first page and each one after, even when
// the page before was read to its end.
TEST_F(QtKeysTest, ALongPageOpensAtItsTop) {
  std::string page;
  for (int line = 1; line <= 40; ++line) page += "line " + std::to_string(line) + "\r\n";
  kabtest::WriteFile(ini(), "[FONT]\nNAME=IPAGothic\nSIZE=28\nSTYLE=0\n");
  auto front = StartReading("TITLE=long\r\nVERSION=1.00\r\n#A\r\n" + page + "?END\r\nB\r\n#B\r\n" + page +
                            "?END\r\nA\r\n");
  QScrollBar* bar = front->form().Memo1()->verticalScrollBar();
  for (int turn = 0; turn < 2; ++turn) {
    SCOPED_TRACE(turn);
    QTest::qWait(20);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(front->form().Memo1()->cursorForPosition(QPoint(2, 2)).block().text(), QStringLiteral("line 1"));
    bar->setValue(bar->maximum());
    QTest::keyClick(front->form().Memo1(), Qt::Key_Space);
  }
  front->Finish();
}

// With music on, each loop of it has its pause, Panel1 disabled for 0.6 s. A key, a click on a
// button, a click on the text or Backspace that comes then is not lost: nothing happens inside the
// pause, and the reader acts on it once the music plays again.
TEST_F(QtKeysTest, WhatIsPressedDuringTheMusicPauseIsNotLost) {
  std::string source = kChoices;
  for (const char* page : {"#START\r\n", "#ONE\r\n", "#TWO\r\n", "#THREE\r\n"}) {
    const size_t at = source.find(page) + std::string(page).size();
    source.insert(at, ">BGM=theme.mid\r\n");
  }
  kabtest::WriteFile(novel_dir() / "theme.mid", "MThd");
  using Act = std::function<void(TForm1&)>;
  struct Case {
    const char* label;
    Act before;  // what leads to the page the pause comes on
    Act press;
    const char* page;
  } cases[] = {
      {"b", nullptr, [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_B); }, "page two"},
      {"3", nullptr, [](TForm1& f) { QTest::keyClick(&f, Qt::Key_3); }, "page three"},
      {"a click on B", nullptr, [](TForm1& f) { QTest::mouseClick(f.Button(2), Qt::LeftButton); }, "page two"},
      {"Space after a choice", [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_C); },
       [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_Space); }, "first page"},
      {"a click on the text after a choice", [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_A); },
       [](TForm1& f) { QTest::mouseClick(f.Memo1()->viewport(), Qt::LeftButton, {}, QPoint(5, 5)); }, "first page"},
      {"Backspace after a choice", [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_A); },
       [](TForm1& f) { QTest::keyClick(f.Memo1(), Qt::Key_Backspace); }, "first page"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    auto player = std::make_unique<SilentPlayer>();
    SilentPlayer& silent = *player;
    auto front = StartReading(source, std::move(player));
    TForm1& form = front->form();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    if (c.before) c.before(form);
    const std::string shown = Page(*front);
    ASSERT_TRUE(silent.IsPlaying());
    bool pressed = false, panel_disabled = false;
    std::string page_in_pause;
    // Pressed from inside the pause's own event loop, the way a reader's press comes.
    QTimer press;
    press.setInterval(10);
    QObject::connect(&press, &QTimer::timeout, [&] {
      if (pressed || !front->reader().view().in_music_pause) return;
      pressed = true;
      panel_disabled = !form.Panel1()->isEnabled();
      c.press(form);
      page_in_pause = Page(*front);
    });
    press.start();
    silent.EndPlay();
    EXPECT_TRUE(QTest::qWaitFor([&] { return pressed && !front->reader().view().in_music_pause; }, 5000))
        << "waited for a press inside the music pause and for the pause's end";
    press.stop();
    ASSERT_TRUE(pressed);
    EXPECT_TRUE(panel_disabled);
    EXPECT_EQ(page_in_pause, shown);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Page(*front) == c.page; }, 5000)) << "waited for " << c.page;
    EXPECT_EQ(Page(*front), c.page);
    EXPECT_TRUE(silent.IsPlaying());
    EXPECT_TRUE(form.Panel1()->isEnabled());
    front->Finish();
    fs::remove(novel_dir() / "keys.D01");
  }
}

}  // namespace
