// The reading aids of KAB in-process on the offscreen platform: what a screen reader finds through
// Qt's accessibility (Memo1's text and name, the buttons named by their choices, the page told on
// the focused button, the dialog's controls named), the voice through a fake speech engine (the
// page and then its choices, "v", the options, no engine), and the contrast option.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "test_support.h"
#include "qt_environment.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/front.h"
#include "fronts/qt/texts.h"
#include "fronts/qt/voice.h"
#include "sound/silent_player.h"

// Failures show the texts, not their UTF-16 units.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QStringList& texts, std::ostream* out) { *out << texts.join(" | ").toStdString(); }

namespace {

namespace fs = std::filesystem;
using namespace kab::reader;
using namespace kab::reader::qt;
using kabtest::Sjis;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kabtest::QtEnvironment("qt_reading_test"));

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

// What the fake engine was asked, shared with the test after the voice owns the engine.
struct SpeechLog {
  int made = 0;
  bool available = true;
  QStringList said;
  int stops = 0;
  QString voice_name;
  double rate = -99, volume = -99;
  std::function<void()> fail;  // what an engine that was starting calls when it cannot speak
};

class FakeSpeechEngine : public SpeechEngine {
 public:
  explicit FakeSpeechEngine(std::shared_ptr<SpeechLog> log) : log_(std::move(log)) {}
  bool Available() override { return log_->available; }
  void SetFailureHandler(std::function<void()> failed) override { log_->fail = std::move(failed); }
  void Say(const QString& text) override { log_->said << text; }
  void Stop() override { ++log_->stops; }
  void SetVoiceName(const QString& name) override { log_->voice_name = name; }
  void SetRate(double rate) override { log_->rate = rate; }
  void SetVolume(double volume) override { log_->volume = volume; }

 private:
  std::shared_ptr<SpeechLog> log_;
};

SpeechEngineFactory FakeFactory(std::shared_ptr<SpeechLog> log) {
  return [log] {
    ++log->made;
    return std::make_unique<FakeSpeechEngine>(log);
  };
}

// Closes the stock message box that comes up next, and tells its text.
void CloseNextMessageBox(std::shared_ptr<QString> text) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, text] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    *text = box->text();
    box->accept();
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

// Oks every slot dialog that comes up while the test waits.
void OkEverySlotDialog() {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer] {
    auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget());
    if (box && box->isVisible()) QTest::mouseClick(box->Okbutton(), Qt::LeftButton);
    if (!QApplication::activeModalWidget() && timer->property("seen").toBool()) {
      timer->stop();
      timer->deleteLater();
    }
    if (box) timer->setProperty("seen", true);
  });
  timer->start();
}

// Three pages: two choices; a page whose yellow text on white cannot be read, with Next; the end.
const std::vector<std::string> kNovel = {
    "TITLE=読書", "#START", "丘の上に鐘がある。", "?000", "森へ", "WOODS", "?000", "帰る", "HOME", "?END",
    "#WOODS", ">COL=07", ">FCL=06", "森は静かだ。", "?END", "HOME",
    "#HOME", "家に着いた。", "/"};

class ReadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "prog");
    fs::create_directories(dir_ / "novel");
    kabtest::WriteFile(dir_ / "novel/read.txt", kabtest::SjisLines(kNovel));
    kabtest::RunOptions options;
    options.cwd = dir_ / "novel";
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"read.txt"}, options).exit_code, 0);
  }

  // KAB's start with these settings, the novel opened with Ok in its slot dialog.
  std::unique_ptr<QtFront> OpenNovel(const ReaderSettings& settings, SpeechEngineFactory factory) {
    auto front = std::make_unique<QtFront>(std::make_unique<SilentPlayer>());
    front->SetSpeechEngineFactory(std::move(factory));
    front->Start(dir_ / "prog", dir_ / "novel/read.kab", settings);
    front->ShowMainWindow(settings);
    OkEverySlotDialog();
    front->form().Button(1)->click();
    QTest::qWait(60);
    return front;
  }
  void Press(QtFront& front, int button) {
    front.form().Button(button)->click();
    QTest::qWait(60);
  }
  void PressV(QtFront& front) {
    // A window's shortcut works in the active window.
    front.form().activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&front.form()));
    QTest::keyClick(&front.form(), Qt::Key_V);
    QTest::qWait(30);
  }

  kabtest::TempDir dir_;
};

TEST_F(ReadingTest, AScreenReaderFindsThePageTheChoicesAndThePageTurn) {
  auto log = std::make_shared<SpeechLog>();
  std::unique_ptr<QtFront> front = OpenNovel(ReaderSettings{}, FakeFactory(log));
  ASSERT_TRUE(front->reader().view().novel_open);
  TForm1& form = front->form();

  QAccessibleInterface* memo = QAccessible::queryAccessibleInterface(form.Memo1());
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->text(QAccessible::Name), Q("本文"));
  ASSERT_NE(memo->textInterface(), nullptr);
  const QString page = memo->textInterface()->text(0, memo->textInterface()->characterCount());
  EXPECT_EQ(page, Q("丘の上に鐘がある。\n \n A: 森へ\n B: 帰る"));
  EXPECT_TRUE(form.Memo1()->textInteractionFlags() & Qt::TextSelectableByKeyboard);

  // Button2 is A, Button1 is B; the reader put the focus on A. The page is told by a notice in a
  // status bar (which Orca reads without the word "notification"), its lines and then each choice
  // once; not on the buttons too, which a focus change would say again.
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.Button(2))->text(QAccessible::Name), Q("A: 森へ"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.Button(1))->text(QAccessible::Name), Q("B: 帰る"));
  EXPECT_TRUE((form.focusWidget() == form.Button(2)));
  auto* notice = form.findChild<QWidget*>(QStringLiteral("PageNotice"));
  ASSERT_NE(notice, nullptr);
  QAccessibleInterface* told = QAccessible::queryAccessibleInterface(notice);
  ASSERT_NE(told, nullptr);
  EXPECT_EQ(told->role(), QAccessible::Notification);
  ASSERT_NE(told->parent(), nullptr);
  EXPECT_EQ(told->parent()->role(), QAccessible::StatusBar);
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(told->text(QAccessible::Name), Q("丘の上に鐘がある。\nA: 森へ\nB: 帰る"));
  EXPECT_EQ(form.Button(2)->accessibleDescription(), QString());
  EXPECT_EQ(form.Button(1)->accessibleDescription(), QString());

  // The next page has only Next: its caption is its name, and the notice tells the new page.
  Press(*front, 2);
  EXPECT_EQ(QAccessible::queryAccessibleInterface(form.Button(1))->text(QAccessible::Name), Q("Next"));
  EXPECT_TRUE((form.focusWidget() == form.Button(1)));
  EXPECT_EQ(told->text(QAccessible::Name), Q("森は静かだ。"));
  EXPECT_TRUE(notice->isVisible());
  EXPECT_EQ(form.Button(1)->accessibleDescription(), QString());
  EXPECT_EQ(log->made, 0);  // no voice was asked for: no engine made
  front->Finish();
}

// The read-only text with its caret does not keep the keys that press the choices: Return typed
// with the caret in the text follows the choice that had the focus, and the page turns.
TEST_F(ReadingTest, Memo1LeavesEnterAndSpaceToTheWindow) {
  std::unique_ptr<QtFront> front = OpenNovel(ReaderSettings{}, FakeFactory(std::make_shared<SpeechLog>()));
  QPlainTextEdit* memo = front->form().Memo1();
  front->form().activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&front->form()));
  memo->setFocus();
  QTest::keyClick(memo, Qt::Key_Return);
  QTest::qWait(60);
  EXPECT_EQ(memo->toPlainText(), Q("森は静かだ。"));
  front->Finish();
}

TEST_F(ReadingTest, VoiceReadsThePageAndThenItsChoicesAndVToggles) {
  auto log = std::make_shared<SpeechLog>();
  ReaderSettings settings;
  settings.voice_name = "fake ja";
  settings.voice_rate = 5;
  settings.voice_volume = 140;  // clamped
  std::unique_ptr<QtFront> front = OpenNovel(settings, FakeFactory(log));
  EXPECT_EQ(log->made, 0);

  PressV(*front);
  ASSERT_EQ(log->made, 1);
  EXPECT_EQ(log->voice_name, Q("fake ja"));
  EXPECT_DOUBLE_EQ(log->rate, 0.5);
  EXPECT_DOUBLE_EQ(log->volume, 1.0);
  EXPECT_TRUE(front->form().Action("Voice1")->isChecked());
  // The page shown when the voice came on, its choices once, after it.
  EXPECT_EQ(log->said, QStringList{Q("丘の上に鐘がある。\nA: 森へ\nB: 帰る")});

  Press(*front, 2);
  EXPECT_EQ(log->said.size(), 2);
  EXPECT_EQ(log->said.value(1), Q("森は静かだ。"));

  PressV(*front);
  EXPECT_FALSE(front->form().Action("Voice1")->isChecked());
  EXPECT_GE(log->stops, 1);
  Press(*front, 1);
  EXPECT_EQ(log->said.size(), 2);
  EXPECT_EQ(log->made, 1);
  EXPECT_FALSE(front->Finish().voice);
}

TEST_F(ReadingTest, VoiceOnInTheSettingsSpeaksTheFirstPageAndIsKept) {
  auto log = std::make_shared<SpeechLog>();
  ReaderSettings settings;
  settings.voice = true;
  std::unique_ptr<QtFront> front = OpenNovel(settings, FakeFactory(log));
  EXPECT_EQ(log->made, 1);
  ASSERT_FALSE(log->said.isEmpty());
  EXPECT_EQ(log->said.back(), Q("丘の上に鐘がある。\nA: 森へ\nB: 帰る"));
  EXPECT_TRUE(front->Finish().voice);
}

// No engine at all, and one that was starting and then could not speak: both end greyed, with a
// notice since the reader had asked.
TEST_F(ReadingTest, WithoutASpeechEngineTheItemSaysSo) {
  for (bool fails_later : {false, true}) {
    SCOPED_TRACE(fails_later ? "fails once started" : "no engine");
    auto log = std::make_shared<SpeechLog>();
    log->available = fails_later;
    std::unique_ptr<QtFront> front = OpenNovel(ReaderSettings{}, FakeFactory(log));
    auto notice = std::make_shared<QString>();
    CloseNextMessageBox(notice);
    PressV(*front);
    if (fails_later) {
      EXPECT_TRUE(front->form().Action("Voice1")->isChecked());
      log->available = false;
      log->fail();
    }
    QTest::qWait(50);
    EXPECT_EQ(*notice, Q(kVoiceMissing));
    QAction* item = front->form().Action("Voice1");
    EXPECT_FALSE(item->isChecked());
    EXPECT_FALSE(item->isEnabled());
    EXPECT_EQ(item->text(), Q(kVoiceMissing1));
    Press(*front, 2);
    EXPECT_EQ(log->said.size(), fails_later ? 1 : 0);  // nothing more once it is known silent
    EXPECT_FALSE(front->Finish().voice);
  }
}

TEST_F(ReadingTest, ContrastOptionShowsUnreadableTextBlackAndKeepsTheNovelsColours) {
  ReaderSettings settings;
  settings.contrast = true;
  std::unique_ptr<QtFront> front = OpenNovel(settings, FakeFactory(std::make_shared<SpeechLog>()));
  Press(*front, 2);  // yellow on white
  QPlainTextEdit* memo = front->form().Memo1();
  EXPECT_EQ(memo->palette().color(QPalette::Base), QColor(255, 255, 255));
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(0, 0, 0));
  EXPECT_EQ(front->reader().view().text_colour, 6);
  EXPECT_EQ(front->reader().view().background, 7);
  EXPECT_TRUE(front->form().Action("Contrast1")->isChecked());

  front->form().Action("Contrast1")->trigger();  // off: the novel's own colours come back
  EXPECT_EQ(memo->palette().color(QPalette::Text), QColor(255, 255, 0));
  EXPECT_FALSE(front->Finish().contrast);
}

TEST(DialogNames, TheSlotDialogsControlsAreNamed) {
  QtAboutBox box(nullptr, [](QtAboutBox&) { return true; });
  for (int item = 1; item <= 4; ++item)
    EXPECT_EQ(QAccessible::queryAccessibleInterface(box.form().RadioButton(item))->text(QAccessible::Name),
              Q("スロット %1").arg(item));
  EXPECT_EQ(box.form().Radio1()->accessibleName(), Q("Select File"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(box.form().Okbutton())->text(QAccessible::Name), Q("Ok"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(box.form().Edit1())->text(QAccessible::Name), Q("入力欄"));
  // Asking for a string variable, the edit box is named by the question.
  box.SetComment(Sjis("あなたの名前は？"));
  EXPECT_EQ(QAccessible::queryAccessibleInterface(box.form().Edit1())->text(QAccessible::Name), Q("あなたの名前は？"));
}

}  // namespace
