#include "fronts/qt/accessibility.h"

#include "engine/texts.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/main_window.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

void MakeAccessible(TForm1& form) {
  QPlainTextEdit* memo = form.Memo1();
  // A caret for the keyboard, so that a screen reader can read the page line by line and a reader
  // can select a part of it. Read-only, so no key changes the text; Enter and Space reach the
  // front's key map before the text sees them.
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setAccessibleName(QString::fromUtf8(kMemoName));
  form.Panel1()->setAccessibleName(QString::fromUtf8(kPanelName));
}

void NameChoiceButtons(TForm1& form, const std::vector<Bytes>& choice_texts) {
  const int count = int(choice_texts.size());
  for (int n = 1; n <= 6; ++n) {
    QPushButton* button = form.Button(n);
    if (n > count) {
      // An empty name gives the caption back as the name.
      button->setAccessibleName(QString());
      continue;
    }
    const Bytes& text = choice_texts[size_t(count - n)];
    const QString caption = ToQString(form.choice_buttons.caption(n));
    button->setAccessibleName(text.empty() ? caption : caption + QStringLiteral(": ") + ToQString(text));
  }
}

void AnnouncePage(TForm1& form, const QString& page_text) {
  // The window's focus child, which keeps its place while another window is in front.
  QPushButton* target = nullptr;
  for (int n = 1; n <= 6; ++n)
    if (form.Button(n)->isVisibleTo(&form) && form.focusWidget() == form.Button(n)) target = form.Button(n);
  for (int n = 6; n >= 1 && !target; --n)
    if (form.Button(n)->isVisibleTo(&form)) target = form.Button(n);
  for (int n = 1; n <= 6; ++n)
    if (form.Button(n) != target) form.Button(n)->setAccessibleDescription(QString());
  if (target) target->setAccessibleDescription(page_text);
}

void NameDialogControls(TAboutBox& box) {
  for (int item = 1; item <= 4; ++item)
    box.RadioButton(item)->setAccessibleName(QString::fromUtf8(kSlotItemName).arg(item));
  box.Radio1()->setAccessibleName(box.Radio1()->title().trimmed());
  box.Edit1()->setAccessibleName(QString::fromUtf8(kEditName));
  box.Okbutton()->setAccessibleName(box.Okbutton()->text());
  box.Erasebtn()->setAccessibleName(box.Erasebtn()->text());
}

}  // namespace kab::reader::qt
