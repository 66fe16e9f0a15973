// The Qt front's reading aids on the offscreen platform: holding Ctrl skips read pages and stops
// at an unread one or a choice, the reading menu's toggles, auto-advance by its timer, and the
// status words in Panel1.
#include <gtest/gtest.h>
#include <QApplication>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <memory>

#include "test_support.h"
#include "qt_environment.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/front.h"
#include "fronts/qt/history_window.h"
#include "sound/silent_player.h"

namespace {

namespace fs = std::filesystem;
using namespace kab::reader;
using namespace kab::reader::qt;

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new kabtest::QtEnvironment("qt_skip_test"));

QString Q(const char* utf8) { return QString::fromUtf8(utf8); }

class SkipAndAutoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_ / "prog");
    fs::create_directories(dir_ / "novel");
    setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
    kabtest::WriteFile(dir_ / "novel" / "t.txt",
                       kabtest::SjisLines({"TITLE=試験", "#ONE", "一頁目。", "?END", "TWO", "#TWO", "二頁目。", "?END",
                                           "THREE", "#THREE", "三頁目。", "?000", "左", "FOUR", "?000", "右", "FOUR",
                                           "?END", "#FOUR", ">WAV=chime.wav", "四頁目。", "?END", "FIVE",
                                           "#FIVE", "おしまい。", "/"}));
    kabtest::RunOptions options;
    options.cwd = dir_ / "novel";
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"t.txt"}, options).exit_code, 0);
  }
  void TearDown() override { unsetenv("XDG_DATA_HOME"); }

  // KAB started on the novel and 開く pressed, its slot dialog closed with Ok.
  std::unique_ptr<QtFront> OpenNovel(const std::string& ini = "") {
    kabtest::WriteFile(dir_ / "prog" / "kab.ini", ini);
    auto front = std::make_unique<QtFront>(std::make_unique<SilentPlayer>());
    const ReaderSettings settings = ReadSettings(dir_ / "prog" / "kab.ini");
    front->Start(dir_ / "prog", dir_ / "novel" / "t.kab", settings);
    front->ShowMainWindow(settings);
    QTimer::singleShot(20, [] {
      if (auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget()))
        QTest::mouseClick(box->Okbutton(), Qt::LeftButton);
    });
    front->form().Button(1)->click();
    EXPECT_TRUE(front->reader().view().novel_open);
    return front;
  }
  // The first line of Memo1: a choice page lists its choices below.
  static QString Page(QtFront& front) { return front.form().Memo1()->toPlainText().section(QChar(u'\n'), 0, 0); }
  static QString Status(QtFront& front) { return front.form().Status1()->text(); }

  kabtest::TempDir dir_;
};

TEST_F(SkipAndAutoTest, HoldingCtrlSkipsReadPagesWhileHeldAndStopsAtAChoice) {
  {
    auto front = OpenNovel();
    for (int press : {1, 1, 1, 1}) front->form().Button(press)->click();  // to the end, by 右
    EXPECT_EQ(Status(*front), Q("おわり"));
    front->Finish();
  }
  auto front = OpenNovel();
  ASSERT_EQ(Page(*front), Q("一頁目。"));
  QTest::keyPress(&front->form(), Qt::Key_Control);
  EXPECT_EQ(Status(*front), Q("既読スキップ"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Page(*front) == Q("三頁目。"); }, 2000)) << Page(*front).toStdString();
  QTest::qWait(100);
  EXPECT_EQ(Page(*front), Q("三頁目。"));  // the choice holds it
  QTest::keyRelease(&front->form(), Qt::Key_Control);
  EXPECT_EQ(Status(*front), Q(""));
  front->form().Button(2)->click();  // 左: FOUR, read, but Ctrl is up
  QTest::qWait(100);
  EXPECT_EQ(Page(*front), Q("四頁目。"));
  // Ctrl with another key is a shortcut: no page passes.
  QTest::keyPress(&front->form(), Qt::Key_Control);
  QTest::keyClick(&front->form(), Qt::Key_K, Qt::ControlModifier);
  QTest::qWait(300);
  EXPECT_EQ(Page(*front), Q("四頁目。"));
  EXPECT_EQ(Status(*front), Q(""));
  QTest::keyRelease(&front->form(), Qt::Key_Control);
  front->Finish();
}

// Going back ends a skip of the menu: left on, it would pass the page gone back to at once.
TEST_F(SkipAndAutoTest, GoingBackEndsTheSkip) {
  {
    auto front = OpenNovel();
    for (int press : {1, 1, 1, 1}) front->form().Button(press)->click();
    front->Finish();
  }
  auto front = OpenNovel();
  front->form().Action("SkipRead1")->trigger();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Page(*front) == Q("三頁目。"); }, 2000)) << Page(*front).toStdString();
  front->form().Item(MenuItem::kBack1)->trigger();
  QTest::qWait(200);
  EXPECT_EQ(Page(*front), Q("二頁目。"));
  EXPECT_FALSE(front->form().Action("SkipRead1")->isChecked());
  EXPECT_EQ(Status(*front), Q(""));
  front->Finish();
}

TEST_F(SkipAndAutoTest, TheReadingMenuAndTheStatusWords) {
  auto front = OpenNovel();
  TForm1& form = front->form();
  EXPECT_EQ(Status(*front), Q(""));
  form.Item(MenuItem::kTemp1)->trigger();
  EXPECT_EQ(Status(*front), Q("一時保存しました"));
  form.Action("Auto1")->trigger();
  EXPECT_TRUE(form.Action("Auto1")->isChecked());
  EXPECT_EQ(Status(*front), Q("一時保存しました　オート"));
  form.Action("Auto1")->trigger();
  form.Button(1)->click();
  EXPECT_EQ(Status(*front), Q(""));  // the page has turned
  // Skip all passes TWO, which was never read, and stops at THREE's choice.
  form.Action("SkipAll1")->trigger();
  EXPECT_EQ(Status(*front), Q("全スキップ"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return Page(*front) == Q("三頁目。"); }, 2000));
  form.Action("SkipRead1")->trigger();
  EXPECT_FALSE(form.Action("SkipAll1")->isChecked());
  EXPECT_EQ(Status(*front), Q("既読スキップ"));
  form.Action("SkipRead1")->trigger();
  EXPECT_EQ(Status(*front), Q(""));
  // The wait: the default ticked, ten times as long chosen and kept.
  EXPECT_TRUE(form.AutoWaitItem(100)->isChecked());
  form.AutoWaitItem(1000)->trigger();
  EXPECT_TRUE(form.AutoWaitItem(1000)->isChecked());
  EXPECT_FALSE(form.AutoWaitItem(100)->isChecked());
  // The status words stand left of the buttons shown.
  const QRect words = form.Status1()->geometry();
  EXPECT_GT(words.width(), 0);
  EXPECT_LE(words.right(), form.Button(2)->geometry().left());
  EXPECT_EQ(front->Finish().auto_speed, 1000);
}

// A temporary save that cannot be written shows the write-error notice, and then the status words
// say that it was not saved, never that it was.
TEST_F(SkipAndAutoTest, AFailedTemporarySaveIsToldAsSuch) {
  auto front = OpenNovel();
  fs::create_directory(dir_ / "novel" / "t.KA$");  // no file can take its place
  bool notice = false;
  QTimer::singleShot(20, [&] {
    if (auto* box = dynamic_cast<TAboutBox*>(QApplication::activeModalWidget())) {
      notice = box->Comment()->text() == Q("ユーザーデータ書込み不能");
      QTest::mouseClick(box->Okbutton(), Qt::LeftButton);
    }
  });
  front->form().Item(MenuItem::kTemp1)->trigger();
  EXPECT_TRUE(notice) << "the write-error notice was not shown";
  EXPECT_EQ(Status(*front), Q("一時保存できませんでした"));
  fs::remove(dir_ / "novel" / "t.KA$");
  front->form().Item(MenuItem::kTemp1)->trigger();
  EXPECT_EQ(Status(*front), Q("一時保存しました"));
  front->Finish();
}

// A sound file above the size limit (FOUR's, sparse) is passed over: the page shows with no error
// report, and the status words say why there is no sound until the page turns.
TEST_F(SkipAndAutoTest, ASoundFileTooLargeIsToldInTheStatusWords) {
  kabtest::WriteFile(dir_ / "novel" / "chime.wav", "");
  fs::resize_file(dir_ / "novel" / "chime.wav", (uint64_t(256) << 20) + 1);
  auto front = OpenNovel();
  // An error report would hold the press that showed it: closed here, and told.
  QString reported;
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      reported = box->text();
      box->accept();
    }
  });
  closer.start();
  for (int press : {1, 1, 2}) front->form().Button(press)->click();  // to FOUR, by 左
  closer.stop();
  EXPECT_EQ(reported, Q("")) << "an error report came up";
  EXPECT_EQ(Page(*front), Q("四頁目。"));
  EXPECT_EQ(Status(*front), Q("音声ファイルが大きすぎます"));
  front->form().Button(1)->click();
  EXPECT_EQ(Status(*front), Q("おわり"));
  front->Finish();
}

TEST_F(SkipAndAutoTest, AutoAdvanceTurnsPagesByItselfFromTheSettings) {
  // At 1 % the wait is a few milliseconds: the timer's turns decide.
  auto front = OpenNovel("[READING]\nAUTO=1\nAUTOSPEED=1\n");
  EXPECT_TRUE(front->form().Action("Auto1")->isChecked());
  // An open history follows the pages auto-advance turns.
  front->form().Action("History1")->trigger();
  ASSERT_NE(front->history_window(), nullptr);
  for (int percent : kAutoWaits) EXPECT_FALSE(front->form().AutoWaitItem(percent)->isChecked()) << percent;
  EXPECT_TRUE(QTest::qWaitFor([&] { return Page(*front) == Q("三頁目。"); }, 3000)) << Page(*front).toStdString();
  QTest::qWait(200);
  EXPECT_EQ(Page(*front), Q("三頁目。"));
  EXPECT_TRUE(front->history_window()->text()->toPlainText().contains(Q("三頁目。")))
      << front->history_window()->text()->toPlainText().toStdString();
  const ReaderSettings kept = front->Finish();
  EXPECT_TRUE(kept.auto_advance);
  EXPECT_EQ(kept.auto_speed, 1);
}

}  // namespace
