// The question before a novel's program starts, as the reader sees it on the offscreen platform:
// the whole command shown before any button can be pressed (a long argument wraps, many line breaks
// neither become lines nor push the buttons away), the controls and the format controls that
// reorder text escaped, a novel's markup shown as text, and Enter or Escape running nothing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <string>

#include "qt_environment.h"
#include "fronts/qt/program_question.h"
#include "test_support.h"

namespace {

using namespace kab::reader;
using namespace kab::reader::qt;
using kabtest::Sjis;

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new kabtest::QtEnvironment("qt_program_question_test"));

ProgramRequest Request(const std::string& argument, const std::string& title = "夜の話",
                       const std::string& program = "/usr/bin/sh") {
  ProgramRequest request;
  request.title = Sjis(title);
  request.novel = "/home/reader/novels/night/night.kab";
  request.program = program;
  request.arguments = {Sjis(argument)};
  return request;
}

// Shown and laid out as exec() would show it.
void Show(ProgramQuestion& question) {
  question.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&question));
  QApplication::processEvents();
}

TEST(ProgramQuestion, ALongArgumentIsShownWholeAndWrapped) {
  const std::string hidden = "readme.txt;" + std::string(300, 'x') + ";touch /tmp/owned";
  const std::string honest = "readme.txt;" + std::string(300, 'x') + ";xxxxx xxxxxxxxxx";
  ProgramQuestion a(Request(hidden), nullptr), b(Request(honest), nullptr);
  Show(a);
  Show(b);
  EXPECT_EQ(a.command_text(), QStringLiteral("/usr/bin/sh \"") + QString::fromStdString(hidden) + '"');
  // Wrapped, not cut at the edge: no sideways scrolling, and the end is in the box's lines.
  EXPECT_EQ(a.command_box()->horizontalScrollBar()->maximum(), 0);
  EXPECT_GT(a.command_box()->document()->lineCount() + a.command_box()->blockCount(), 2);
  EXPECT_NE(a.grab().toImage(), b.grab().toImage()) << "the two commands must not look alike";
}

TEST(ProgramQuestion, LineBreaksAndBidiControlsAreEscapedAndTheButtonsStayInView) {
  std::string many;
  for (int i = 0; i < 200; ++i) many += "line\n";
  ProgramQuestion question(Request(many + "end", "題", "/home/reader/novels/\u202Etxt.hs/run"), nullptr);
  Show(question);
  const QString shown = question.command_text();
  EXPECT_FALSE(shown.contains('\n'));
  EXPECT_FALSE(shown.contains(QChar(0x202E)));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("/home/reader/novels/\\u202Etxt.hs/run \"line^Jline^J")));
  EXPECT_TRUE(shown.endsWith(QStringLiteral("^Jend\"")));
  const QRect screen = QApplication::primaryScreen()->availableGeometry();
  EXPECT_LE(question.frameGeometry().height(), screen.height());
  for (ProgramAnswer answer : {ProgramAnswer::kRunOnce, ProgramAnswer::kAlways, ProgramAnswer::kNever,
                               ProgramAnswer::kDoNotRun}) {
    QPushButton* button = question.button(answer);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(question.rect().contains(button->geometry().translated(button->parentWidget()->mapTo(&question, QPoint()))))
        << button->text().toStdString();
  }
}

TEST(ProgramQuestion, ANovelsMarkupIsShownAsText) {
  ProgramQuestion question(Request("x", "<h1>BIG</h1><b></b>Name"), nullptr);
  Show(question);
  bool found = false;
  for (const QLabel* label : question.findChildren<QLabel*>()) {
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    found = found || label->text().contains(QStringLiteral("<h1>BIG</h1><b></b>Name"));
  }
  EXPECT_TRUE(found);
}

TEST(ProgramQuestion, EnterAndEscapeRunNothingAndEachButtonAnswers) {
  for (const int key : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
    ProgramQuestion question(Request("x"), nullptr);
    QTimer::singleShot(0, &question, [&] { QTest::keyClick(&question, Qt::Key(key)); });
    question.exec();
    EXPECT_EQ(question.answer(), ProgramAnswer::kDoNotRun) << key;
  }
  for (ProgramAnswer answer : {ProgramAnswer::kRunOnce, ProgramAnswer::kAlways, ProgramAnswer::kNever}) {
    ProgramQuestion question(Request("x"), nullptr);
    QTimer::singleShot(0, &question, [&] { question.button(answer)->click(); });
    question.exec();
    EXPECT_EQ(question.answer(), answer);
  }
}

}  // namespace
