#include "fronts/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <algorithm>

#include "engine/texts.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/main_window.h"
#include "fronts/qt/texts.h"
#include "reader/spoken_page.h"

namespace kab::reader::qt {

namespace {

constexpr const char* kPageNoticeName = "PageNotice";

// Qt shows a plain QFrame as a frame, a window's role: Orca then takes Panel1 for a window of its
// own that is not active and drops every focus change onto a choice button. Panel1 groups
// controls, as a panel does. The page notice is a notification, which Orca reads out whenever one
// appears.
QAccessibleInterface* Interfaces(const QString& class_name, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (class_name == QLatin1String("QFrame") && object->objectName() == QLatin1String("Panel1"))
    return new QAccessibleWidget(widget, QAccessible::Grouping);
  if (class_name == QLatin1String("QWidget") && object->objectName() == QLatin1String(kPageNoticeName))
    return new QAccessibleWidget(widget, QAccessible::Notification);
  return nullptr;
}

}  // namespace

void MakeAccessible(TForm1& form) {
  static const bool installed = [] {
    QAccessible::installFactory(Interfaces);
    return true;
  }();
  (void)installed;
  QPlainTextEdit* memo = form.Memo1();
  // A caret for the keyboard, so that a screen reader can read the page line by line and a reader
  // can select a part of it. Read-only, so no key changes the text; Enter and Space reach the
  // front's key map before the text sees them.
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setAccessibleName(QString::fromUtf8(kMemoName));
  form.Panel1()->setAccessibleName(QString::fromUtf8(kPanelName));
  // A pixel under the text area, shown once a page is whole; a screen reader reads its name.
  auto* notice = new QWidget(&form);
  notice->setObjectName(QString::fromUtf8(kPageNoticeName));
  notice->setGeometry(0, 0, 1, 1);
  notice->setFocusPolicy(Qt::NoFocus);
  notice->hide();
  notice->lower();
}

void NameChoiceButtons(TForm1& form, std::span<const engine::Choice> choices) {
  for (int n = 1; n <= 6; ++n) {
    auto on_button = [n](const engine::Choice& choice) { return choice.button == n; };
    const auto choice = std::find_if(choices.begin(), choices.end(), on_button);
    // An empty name gives the caption back as the name.
    form.Button(n)->setAccessibleName(choice == choices.end() ? QString() : ToQString(reader::ChoiceButtonName(*choice)));
  }
}

void AnnouncePage(TForm1& form, const QString& page_text, const QString& spoken) {
  // The window's focus child, which keeps its place while another window is in front.
  QPushButton* target = nullptr;
  for (int n = 1; n <= 6; ++n)
    if (form.Button(n)->isVisibleTo(&form) && form.focusWidget() == form.Button(n)) target = form.Button(n);
  for (int n = 6; n >= 1 && !target; --n)
    if (form.Button(n)->isVisibleTo(&form)) target = form.Button(n);
  for (int n = 1; n <= 6; ++n)
    if (form.Button(n) != target) form.Button(n)->setAccessibleDescription(QString());
  if (target) target->setAccessibleDescription(page_text);
  // A page built with no button given the focus (the story's end, a page that failed) leaves it
  // on none: the buttons keep it.
  QWidget* focus = form.focusWidget();
  if (target && (!focus || !focus->isVisibleTo(&form))) target->setFocus(Qt::OtherFocusReason);
  // Orca 43 does not read a change of the focused button's description from Qt 6.4, which sends
  // the object instead of the new text with it; it reads a notification that appears.
  auto* notice = form.findChild<QWidget*>(QString::fromUtf8(kPageNoticeName), Qt::FindDirectChildrenOnly);
  if (!notice) return;
  notice->hide();
  notice->setAccessibleName(spoken);
  if (!spoken.isEmpty()) notice->show();
}

void NameDialogControls(TAboutBox& box) {
  for (int item = 1; item <= 4; ++item)
    box.RadioButton(item)->setAccessibleName(QString::fromUtf8(kSlotItemName).arg(item));
  box.Radio1()->setAccessibleName(box.Radio1()->title().trimmed());
  box.Edit1()->setAccessibleName(QString::fromUtf8(kEditName));
  box.Okbutton()->setAccessibleName(box.Okbutton()->text());
  box.Erasebtn()->setAccessibleName(box.Erasebtn()->text());
}

void TellComment(TAboutBox& box) {
  const QString comment = box.Comment()->text();
  box.Okbutton()->setAccessibleDescription(comment);
  const int checked = box.CheckedItem();
  for (int item = 1; item <= 4; ++item)
    box.RadioButton(item)->setAccessibleDescription(item == checked ? comment : QString());
}

}  // namespace kab::reader::qt
