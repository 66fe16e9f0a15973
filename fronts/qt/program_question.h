// program_question: the question KAB asks before a novel's program starts. Everything that decides
// what runs (the program as it will be started, each argument, the novel) is shown whole and as
// plain text before any button can be pressed: controls and the format controls that reorder or
// hide text are escaped, a long argument wraps anywhere, and many lines scroll inside a box of
// bounded height, so the buttons stay on the screen.
#pragma once

#include <QDialog>

#include "reader/host.h"

class QPlainTextEdit;
class QPushButton;

namespace kab::reader::qt {

class ProgramQuestion : public QDialog {
 public:
  ProgramQuestion(const ProgramRequest& request, QWidget* parent);
  ProgramAnswer answer() const { return answer_; }
  // The command as shown: the program, then each argument in quotes, escaped.
  static QString CommandText(const ProgramRequest& request);
  QString command_text() const;
  QPlainTextEdit* command_box() const { return command_; }
  QPushButton* button(ProgramAnswer answer) const;

 private:
  QPlainTextEdit* command_ = nullptr;
  QPushButton* buttons_[4] = {};
  ProgramAnswer answer_ = ProgramAnswer::kDoNotRun;
};

// The text shown for a program, an argument or a path: UTF-8 (or the locale's bytes) with controls
// and hidden format controls made visible.
QString ShownForQuestion(const std::string& utf8);

}  // namespace kab::reader::qt
