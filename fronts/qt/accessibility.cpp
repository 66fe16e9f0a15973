#include "fronts/qt/accessibility.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "engine/texts.h"
#include "fronts/qt/about_box.h"
#include "fronts/qt/main_window.h"
#include "fronts/qt/texts.h"
#include "reader/spoken_page.h"

namespace kab::reader::qt {

namespace {

constexpr const char* kPageNoticeName = "PageNotice";
constexpr const char* kNoticeBarName = "PageNoticeBar";

// Qt shows a plain QFrame as a frame, a window's role: Orca then takes Panel1 for a window of its
// own that is not active and drops every focus change onto a choice button. Panel1 groups
// controls, as a panel does. The page notice is a notification, which Orca reads out whenever one
// appears; inside a status bar Orca reads it without the word "notification" before the page.
QAccessibleInterface* Interfaces(const QString& class_name, QObject* object) {
  if (!object || !object->isWidgetType()) return nullptr;
  auto* widget = static_cast<QWidget*>(object);
  if (class_name == QLatin1String("QFrame") && object->objectName() == QLatin1String("Panel1"))
    return new QAccessibleWidget(widget, QAccessible::Grouping);
  if (class_name == QLatin1String("QWidget") && object->objectName() == QLatin1String(kPageNoticeName))
    return new QAccessibleWidget(widget, QAccessible::Notification);
  if (class_name == QLatin1String("QWidget") && object->objectName() == QLatin1String(kNoticeBarName))
    return new QAccessibleWidget(widget, QAccessible::StatusBar);
  return nullptr;
}

// The main window's focus changes, told to a screen reader once the event loop is back: a page
// turn moves the focus while the page is built, before the page is told, and Orca would say the
// button before the page. While a page is to be told, they wait for it; then the focus is told
// once, where it ended, and not at all when it ended where it was last told.
struct FocusNews {
  QPointer<QWidget> form;
  QPointer<QObject> told;  // the object a screen reader was last told has the focus
  bool held = false;       // a focus change in the main window not told yet
  bool page_pending = false;
  bool release_posted = false;
};

FocusNews& News() {
  static FocusNews news;
  return news;
}

void OnAccessibilityUpdate(QAccessibleEvent* event);

// On to the platform's bridge, which Qt calls when no handler is installed.
void Tell(QAccessibleEvent* event) {
  QAccessible::installUpdateHandler(nullptr);
  QAccessible::updateAccessibility(event);
  QAccessible::installUpdateHandler(OnAccessibilityUpdate);
}

void ReleaseFocus() {
  FocusNews& news = News();
  if (!news.held || !news.form) return;
  news.held = false;
  QWidget* focus = news.form->focusWidget();
  if (!focus || !focus->hasFocus() || focus == news.told) return;
  news.told = focus;
  QAccessibleEvent event(focus, QAccessible::Focus);
  Tell(&event);
}

void OnAccessibilityUpdate(QAccessibleEvent* event) {
  FocusNews& news = News();
  if (event->type() == QAccessible::Focus) {
    // A control's own focus; the menu bar's items (a child of the bar, which takes no focus) are
    // told as they come.
    QObject* object = event->object();
    auto* widget = object && object->isWidgetType() ? static_cast<QWidget*>(object) : nullptr;
    const bool held = news.form && widget && event->child() < 0 && widget->focusPolicy() != Qt::NoFocus &&
                      (widget == news.form || news.form->isAncestorOf(widget));
    if (held) {
      news.held = true;
      if (!news.release_posted) {
        news.release_posted = true;
        QTimer::singleShot(0, news.form, [] {
          News().release_posted = false;
          if (!News().page_pending) ReleaseFocus();
        });
      }
      return;
    }
    news.told = object;
  }
  Tell(event);
}

}  // namespace

void MakeAccessible(TForm1& form) {
  static const bool installed = [] {
    QAccessible::installFactory(Interfaces);
    return true;
  }();
  (void)installed;
  News().form = &form;
  QAccessible::installUpdateHandler(OnAccessibilityUpdate);
  QPlainTextEdit* memo = form.Memo1();
  // A caret for the keyboard, so that a screen reader can read the page line by line and a reader
  // can select a part of it. Read-only, so no key changes the text; Enter and Space reach the
  // front's key map before the text sees them.
  memo->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  memo->setFocusPolicy(Qt::StrongFocus);
  memo->setAccessibleName(QString::fromUtf8(kMemoName));
  form.Panel1()->setAccessibleName(QString::fromUtf8(kPanelName));
  // A pixel under the text area, shown once a page is whole; a screen reader reads its name. Both
  // widgets paint nothing.
  auto* bar = new QWidget(&form);
  bar->setObjectName(QString::fromUtf8(kNoticeBarName));
  bar->setGeometry(0, 0, 1, 1);
  bar->setFocusPolicy(Qt::NoFocus);
  bar->lower();
  auto* notice = new QWidget(bar);
  notice->setObjectName(QString::fromUtf8(kPageNoticeName));
  notice->setGeometry(0, 0, 1, 1);
  notice->setFocusPolicy(Qt::NoFocus);
  notice->hide();
}

void NameChoiceButtons(TForm1& form, std::span<const engine::Choice> choices) {
  for (int n = 1; n <= 6; ++n) {
    auto on_button = [n](const engine::Choice& choice) { return choice.button == n; };
    const auto choice = std::find_if(choices.begin(), choices.end(), on_button);
    // An empty name gives the caption back as the name.
    form.Button(n)->setAccessibleName(choice == choices.end() ? QString() : ToQString(reader::ChoiceButtonName(*choice)));
  }
}

void AnnouncePage(TForm1& form, const QString& spoken) {
  // A page built with no button given the focus (the story's end, a page that failed) leaves it
  // on none: the leftmost button the page shows (the highest-numbered) takes it.
  QWidget* focus = form.focusWidget();
  if (!focus || !focus->isVisibleTo(&form)) {
    for (int n = 6; n >= 1; --n) {
      if (!form.Button(n)->isVisibleTo(&form)) continue;
      form.Button(n)->setFocus(Qt::OtherFocusReason);
      break;
    }
  }
  // The page is told once, by the notice alone: a focused button that carried it too (as its
  // description) was heard with it again whenever the focus moved to that button.
  auto* notice = form.findChild<QWidget*>(QString::fromUtf8(kPageNoticeName));
  if (notice) {
    notice->hide();
    notice->setAccessibleName(spoken);
    if (!spoken.isEmpty()) notice->show();
  }
  News().page_pending = false;
  ReleaseFocus();
}

void HoldFocusForPage() { News().page_pending = true; }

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
