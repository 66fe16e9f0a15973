#include "fronts/qt/program_question.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextOption>
#include <QVBoxLayout>

#include "formats/cp932.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

QString ShownSjis(BytesView sjis) { return ShownForQuestion(Cp932ToUtf8(sjis)); }

// A label that shows what it is given as text, never as markup, and breaks long words anywhere.
QLabel* PlainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setText(text);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

constexpr int kBoxLines = 8;  // the command box's height; more lines scroll inside it

}  // namespace

QString ShownForQuestion(const std::string& utf8) { return QString::fromUtf8(EscapeControlsUtf8(utf8)); }

QString ProgramQuestion::CommandText(const ProgramRequest& request) {
  QString command = ShownForQuestion(request.program.string());
  for (const Bytes& argument : request.arguments) command += QStringLiteral(" \"") + ShownSjis(argument) + '"';
  return command;
}

ProgramQuestion::ProgramQuestion(const ProgramRequest& request, QWidget* parent) : QDialog(parent) {
  setWindowTitle(QString::fromUtf8(kApplicationTitle));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(PlainLabel(QString::fromUtf8(kProgramQuestion).arg(ShownSjis(request.title)), this));
  layout->addWidget(PlainLabel(QString::fromUtf8(kProgramNovel) + ShownForQuestion(request.novel.string()), this));
  layout->addWidget(PlainLabel(QString::fromUtf8(kProgramCommand), this));

  command_ = new QPlainTextEdit(this);
  command_->setReadOnly(true);
  command_->setObjectName(QStringLiteral("command"));
  command_->setAccessibleName(QString::fromUtf8(kProgramCommand));
  // An argument without a blank is still shown whole: it wraps at any character.
  command_->setWordWrapMode(QTextOption::WrapAnywhere);
  command_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  command_->setLayoutDirection(Qt::LeftToRight);
  command_->setPlainText(CommandText(request));
  const QFontMetrics metrics(command_->font());
  command_->setFixedHeight(metrics.lineSpacing() * kBoxLines + 2 * command_->frameWidth() + 8);
  command_->setMinimumWidth(metrics.averageCharWidth() * 60);
  layout->addWidget(command_);

  auto* box = new QDialogButtonBox(this);
  const struct {
    ProgramAnswer answer;
    const char* text;
    QDialogButtonBox::ButtonRole role;
  } kButtons[] = {{ProgramAnswer::kRunOnce, kProgramRunOnce, QDialogButtonBox::AcceptRole},
                  {ProgramAnswer::kAlways, kProgramAlways, QDialogButtonBox::AcceptRole},
                  {ProgramAnswer::kNever, kProgramNever, QDialogButtonBox::RejectRole},
                  {ProgramAnswer::kDoNotRun, kProgramDoNotRun, QDialogButtonBox::RejectRole}};
  for (const auto& b : kButtons) {
    QPushButton* button = box->addButton(QString::fromUtf8(b.text), b.role);
    button->setAutoDefault(false);
    buttons_[int(b.answer)] = button;
    const ProgramAnswer answer = b.answer;
    connect(button, &QPushButton::clicked, this, [this, answer] {
      answer_ = answer;
      done(answer == ProgramAnswer::kRunOnce || answer == ProgramAnswer::kAlways ? Accepted : Rejected);
    });
  }
  // A screen reader says the focused button and its description, not the dialog's labels: each
  // button carries the whole question, the command as it will start included.
  const QString told = QString::fromUtf8(kProgramQuestion).arg(ShownSjis(request.title)) + '\n' +
                       QString::fromUtf8(kProgramCommand) + ' ' + CommandText(request);
  for (QPushButton* b : buttons_) b->setAccessibleDescription(told);
  // Enter and Escape both keep the program from running.
  button(ProgramAnswer::kDoNotRun)->setDefault(true);
  button(ProgramAnswer::kDoNotRun)->setFocus();
  layout->addWidget(box);
}

QString ProgramQuestion::command_text() const {
  return command_ == nullptr ? QString() : command_->toPlainText();
}

QPushButton* ProgramQuestion::button(ProgramAnswer answer) const { return buttons_[int(answer)]; }

}  // namespace kab::reader::qt
