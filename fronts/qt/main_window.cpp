#include "fronts/qt/main_window.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <utility>

#include "fronts/qt/accessibility.h"
#include "fronts/qt/fonts.h"
#include "reader/contrast.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

constexpr int kClientWidth = 348;
constexpr int kClientHeight = 224;

QColor ToColor(Rgb colour) { return QColor(colour.red, colour.green, colour.blue); }

}  // namespace

void QtTextArea::Clear() {
  form_.NotePageChange();
  form_.Memo1()->clear();
  lines_.clear();
  taken_ = 0;
  if (form_.handlers.page_changed) form_.handlers.page_changed();
}

// appendPlainText follows the end while the view is at its end, which an empty page always is:
// a page longer than the window would open at its last lines. The page opens at its top.
void QtTextArea::AppendLine(BytesView line) {
  QPlainTextEdit* memo = form_.Memo1();
  form_.NotePageChange();
  memo->appendPlainText(ToQString(line));
  memo->verticalScrollBar()->setValue(0);
  lines_.emplace_back(line);
  if (form_.handlers.page_changed) form_.handlers.page_changed();
  // Memo1 lays a long page out in parts after it was handed over, and keeps its end in view as it
  // goes; the top is set again once the event loop has run that.
  if (top_pending_) return;
  top_pending_ = true;
  QTimer::singleShot(0, memo, [this, memo] {
    top_pending_ = false;
    memo->verticalScrollBar()->setValue(0);
  });
}

std::vector<Bytes> QtTextArea::TakeNewLines() {
  std::vector<Bytes> lines(lines_.begin() + std::ptrdiff_t(taken_), lines_.end());
  taken_ = lines_.size();
  return lines;
}

void QtTextArea::SetBackgroundColour(Rgb colour) {
  background_ = colour;
  ApplyColours();
}

void QtTextArea::SetTextColour(Rgb colour) {
  text_ = colour;
  ApplyColours();
}

void QtTextArea::SetContrastOverride(bool on) {
  contrast_ = on;
  ApplyColours();
}

void QtTextArea::ApplyColours() {
  QPalette palette = form_.Memo1()->palette();
  palette.setColor(QPalette::Base, ToColor(background_));
  palette.setColor(QPalette::Text, ToColor(contrast_ ? ReadableTextColour(text_, background_) : text_));
  form_.Memo1()->setPalette(palette);
}

void QtTextArea::Repaint() { form_.Memo1()->viewport()->repaint(); }

void QtButtons::SetVisible(int number, bool visible) {
  if (number < 1 || number > 6) return;
  // Qt hands the focus of a button being hidden to the next control, Memo1, while the page is
  // built: a screen reader would leave the choices and read the text area. The reader gives a
  // button the focus once the page is whole.
  if (!visible && form_.focusWidget() == form_.Button(number)) form_.Button(number)->clearFocus();
  form_.Button(number)->setVisible(visible);
  form_.PlaceStatus();
}

void QtButtons::SetCaption(int number, BytesView caption) {
  if (number < 1 || number > 6) return;
  captions_[size_t(number - 1)] = Bytes(caption);
  form_.Button(number)->setText(ButtonCaption(caption));
}

void QtButtons::SetFocus(int number) {
  if (number < 1 || number > 6) return;
  form_.Button(number)->setFocus(Qt::OtherFocusReason);
  form_.NoteButtonFocus(number);
}

void QtMenu::SetVisible(MenuItem item, bool visible) { form_.Item(item)->setVisible(visible); }
void QtMenu::SetEnabled(MenuItem item, bool enabled) { form_.Item(item)->setEnabled(enabled); }
void QtMenu::SetChecked(MenuItem item, bool checked) { form_.Item(item)->setChecked(checked); }

// The caption is the novel's title once a novel is open: the first sign of its language.
void QtMainWindow::SetCaption(BytesView caption) {
  InstallStockTranslationsFor(caption);
  form_.setWindowTitle(ToQString(caption));
}

void QtMainWindow::ShowAndRaise() {
  form_.show();
  form_.raise();
  form_.activateWindow();
  // A box that is up (an error notice, the slot dialog) stays above the window it belongs to: a
  // window raised over its own modal box hides the box and looks frozen.
  if (QWidget* modal = QApplication::activeModalWidget(); modal != nullptr && modal != &form_) {
    modal->raise();
    modal->activateWindow();
  }
  if (form_.handlers.raised) form_.handlers.raised();
}

void QtMainWindow::SetBusy(bool busy) {
  if (busy) QApplication::setOverrideCursor(Qt::WaitCursor);
  else QApplication::restoreOverrideCursor();
  form_.Panel1()->setEnabled(!busy);
  form_.SetPopupAttached(!busy);
  form_.SetMusicPause(busy);
}

TForm1::TForm1() : text_area(*this), choice_buttons(*this), menu(*this), window(*this) {
  setObjectName(QStringLiteral("TForm1"));
  setWindowTitle(QString::fromUtf8(kMainCaption));
  QFont form_font(QString::fromUtf8(kDefaultFontName.data(), qsizetype(kDefaultFontName.size())));
  form_font.setPixelSize(16);
  form_font.setBold(true);
  setFont(form_font);

  memo_ = new QPlainTextEdit(this);
  memo_->setObjectName(QStringLiteral("Memo1"));
  memo_->setReadOnly(true);
  // Selectable by the mouse only: a read-only area with no insertion point, wherever it is clicked.
  memo_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  memo_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo_->setFrameShape(QFrame::NoFrame);
  memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  memo_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  memo_->setTabChangesFocus(true);
  memo_->setFocusPolicy(Qt::ClickFocus);
  memo_->setUndoRedoEnabled(false);
  QFont memo_font(QString::fromUtf8(kDefaultFontName.data(), qsizetype(kDefaultFontName.size())));
  memo_font.setPixelSize(19);
  memo_->setFont(memo_font);
  // PopupMenu1 is the window's menu everywhere, the text area included.
  memo_->setContextMenuPolicy(Qt::NoContextMenu);
  memo_->installEventFilter(this);
  memo_->viewport()->installEventFilter(this);
  memo_->installEventFilter(this);
  installEventFilter(this);  // a Tab typed with the window itself focused
  caret_width_ = memo_->cursorWidth();
  ShowCaret(false);

  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("Panel1"));
  panel_->setFixedHeight(kPanelHeight);
  panel_->setFrameShape(QFrame::Panel);
  panel_->setFrameShadow(QFrame::Sunken);
  panel_->installEventFilter(this);
  for (int n = 1; n <= 6; ++n) {
    auto* button = new QPushButton(panel_);
    button->setObjectName(QStringLiteral("Button%1").arg(n));
    button->resize(kButtonWidth, kButtonHeight);
    button->setAutoDefault(false);
    button->setVisible(n == 1);
    button->installEventFilter(this);
    connect(button, &QPushButton::clicked, this, [this, n] {
      if (handlers.button_click) handlers.button_click(n);
    });
    buttons_[size_t(n - 1)] = button;
  }
  buttons_[0]->setText(QStringLiteral("開く"));
  // Left of the buttons, which stand from the right edge: a narrow window hides it behind them.
  status_ = new QLabel(panel_);
  status_->setObjectName(QStringLiteral("Status1"));
  status_->setTextFormat(Qt::PlainText);
  status_->lower();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(memo_, 1);
  layout->addWidget(panel_);
  resize(kClientWidth, kClientHeight);

  popup_ = new QMenu(this);
  popup_->setObjectName(QStringLiteral("PopupMenu1"));
  items_[MenuItem::kProject1] = AddItem(popup_, "Project1", kProject1);
  items_[MenuItem::kFixed1] = AddItem(popup_, "Fixed1", kFixed1);
  AddItem(popup_, "Font1", kFont1);
  sound_ = popup_->addMenu(QString::fromUtf8(kSound1));
  sound_->setObjectName(QStringLiteral("Sound1"));
  sound_->menuAction()->setObjectName(QStringLiteral("Sound1"));
  items_[MenuItem::kMID1] = AddItem(sound_, "MID1", kMID1);
  items_[MenuItem::kWAV1] = AddItem(sound_, "WAV1", kWAV1);
  items_[MenuItem::kOTHER1] = AddItem(sound_, "OTHER1", kOTHER1);
  // 読書: what a reader of today expects around the page, beside the menus of old.
  reading_ = popup_->addMenu(QString::fromUtf8(kReading1));
  reading_->setObjectName(QStringLiteral("Reading1"));
  reading_->menuAction()->setObjectName(QStringLiteral("Reading1"));
  {
    // PageUp first scrolls a long page up and opens the history at its top, as the wheel does; the
    // item names the key without holding it, and a key of the window's own does the rest.
    AddItem(reading_, "History1", kHistory1)->setText(QString::fromUtf8(kHistory1) + QStringLiteral("\tPgUp"));
    auto* page_up = new QAction(this);
    page_up->setObjectName(QStringLiteral("PageUpKey"));
    page_up->setShortcut(QKeySequence(Qt::Key_PageUp));
    connect(page_up, &QAction::triggered, this, [this] {
      QScrollBar* bar = memo_->verticalScrollBar();
      if (bar->value() > bar->minimum()) bar->triggerAction(QAbstractSlider::SliderPageStepSub);
      else if (handlers.history_click) handlers.history_click();
    });
    QAction* back = AddItem(reading_, "Back1", kBack1);
    back->setShortcut(QKeySequence(Qt::Key_Backspace));
    back->setEnabled(false);
    items_[MenuItem::kBack1] = back;
    // The keys work with the menu closed: the window holds the actions too, for itself alone.
    for (QAction* action : {page_up, back}) {
      action->setShortcutContext(Qt::WindowShortcut);
      addAction(action);
    }
  }
  // Voice1 and Contrast1: the voice and the contrast option. "v" works wherever the focus is in
  // the window, so the action is the window's too, not only the menu's.
  {
    QAction* voice = AddItem(reading_, "Voice1", kVoice1);
    voice->setCheckable(true);
    voice->setShortcut(QKeySequence(Qt::Key_V));
    voice->setShortcutContext(Qt::WindowShortcut);
    addAction(voice);
    QAction* contrast = AddItem(reading_, "Contrast1", kContrast1);
    contrast->setCheckable(true);
  }
  // Skip and auto-advance.
  reading_->addSeparator();
  {
    const std::pair<const char*, const char*> toggles[] = {
        {"SkipRead1", kSkipRead1}, {"SkipAll1", kSkipAll1}, {"Auto1", kAuto1}};
    for (const auto& [name, caption] : toggles) AddItem(reading_, name, caption)->setCheckable(true);
    QMenu* waits = reading_->addMenu(QString::fromUtf8(kAutoWait1));
    waits->setObjectName(QStringLiteral("AutoWait1"));
    waits->menuAction()->setObjectName(QStringLiteral("AutoWait1"));
    // Optional: a wait from kab.ini that the menu does not offer leaves every item unticked.
    auto* group = new QActionGroup(waits);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (int percent : kAutoWaits) {
      QAction* item = waits->addAction(QStringLiteral("×%1").arg(percent / 100.0));
      item->setObjectName(QStringLiteral("AutoWait%1").arg(percent));
      item->setCheckable(true);
      group->addAction(item);
      connect(item, &QAction::triggered, this, [this, percent] {
        if (handlers.auto_wait_click) handlers.auto_wait_click(percent);
      });
    }
  }
  popup_->addSeparator()->setObjectName(QStringLiteral("N1"));
  items_[MenuItem::kTemp1] = AddItem(popup_, "Temp1", kTemp1);
  items_[MenuItem::kOpentmp1] = AddItem(popup_, "Opentmp1", kOpentmp1);
  popup_->addSeparator()->setObjectName(QStringLiteral("N2"));
  AddItem(popup_, "Index1", kIndex1);
  AddItem(popup_, "About1", kAbout1);
  popup_->addSeparator()->setObjectName(QStringLiteral("N3"));
  AddItem(popup_, "Exit1", kExit1);

  for (MenuItem item : {MenuItem::kMID1, MenuItem::kWAV1, MenuItem::kOTHER1}) {
    items_[item]->setCheckable(true);
    items_[item]->setChecked(true);
  }
  items_[MenuItem::kTemp1]->setEnabled(false);
  items_[MenuItem::kOpentmp1]->setEnabled(false);

  for (auto [item, action] : items_) {
    connect(action, &QAction::triggered, this, [this, item = item] {
      if (handlers.menu_click) handlers.menu_click(item);
    });
  }
  auto hook = [this](const char* name, std::function<void()> FormHandlers::*slot) {
    connect(Action(name), &QAction::triggered, this, [this, slot] {
      if (handlers.*slot) (handlers.*slot)();
    });
  };
  hook("Font1", &FormHandlers::font_click);
  hook("Index1", &FormHandlers::index_click);
  hook("About1", &FormHandlers::about_click);
  hook("Exit1", &FormHandlers::exit_click);
  hook("History1", &FormHandlers::history_click);
  hook("Voice1", &FormHandlers::voice_click);
  hook("Contrast1", &FormHandlers::contrast_click);

  MakeAccessible(*this);
  hook("SkipRead1", &FormHandlers::skip_read_click);
  hook("SkipAll1", &FormHandlers::skip_all_click);
  hook("Auto1", &FormHandlers::auto_click);
}

void TForm1::SetStatus(BytesView sjis) {
  const QString text = ToQString(sjis);
  if (status_->text() != text) status_->setText(text);
}

// From the left edge to the leftmost button shown: a page of one "Next" leaves most of the panel.
void TForm1::PlaceStatus() {
  constexpr int kStatusLeft = 8;
  int right = panel_->width();
  for (int k = 1; k <= 6; ++k)
    if (!buttons_[size_t(k - 1)]->isHidden()) right = ButtonLeft(panel_->width(), k);
  status_->setGeometry(kStatusLeft, 0, std::max(right - 2 * kStatusLeft, 0), kPanelHeight);
}

QAction* TForm1::AddItem(QMenu* menu_, const char* name, const char* caption) {
  QAction* action = menu_->addAction(QString::fromUtf8(caption));
  action->setObjectName(QString::fromUtf8(name));
  return action;
}

QAction* TForm1::Action(const char* name) {
  for (QMenu* menu_ : {popup_, sound_, reading_})
    for (QAction* action : menu_->actions())
      if (action->objectName() == QLatin1String(name)) return action;
  return nullptr;
}

void TForm1::ShowPopup(const QPoint& global) {
  if (popup_attached_) popup_->popup(global);
}

int TForm1::ButtonToPress() const {
  int leftmost = 0;
  for (int n = 1; n <= 6; ++n) {
    const QPushButton* button = buttons_[size_t(n - 1)];
    if (button->isHidden()) continue;
    if (button->hasFocus() || button == focusWidget()) return n;
    leftmost = n;
  }
  if (focused_button_ != 0 && !buttons_[size_t(focused_button_ - 1)]->isHidden()) return focused_button_;
  return leftmost;
}

void TForm1::ShowCaret(bool shown) { memo_->setCursorWidth(shown ? caret_width_ : 0); }

void TForm1::PlaceButtons() {
  const int width = panel_->width();
  for (int k = 1; k <= 6; ++k) buttons_[size_t(k - 1)]->move(ButtonLeft(width, k), kButtonTop);
  PlaceStatus();
}

// Seen before Memo1 takes the focus, so its caret starts blinking, or not, by the flags set here.
void TForm1::FollowCaretRule(Qt::FocusReason reason) {
  bool caret;
  switch (reason) {
    case Qt::MouseFocusReason:
      caret = false;
      break;
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
      caret = true;
      break;
    default:  // handed back by a menu, a dialog or the window coming back: as it was
      return;
  }
  const Qt::TextInteractionFlags flags =
      caret ? Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard : Qt::TextSelectableByMouse;
  if (memo_->textInteractionFlags() != flags) memo_->setTextInteractionFlags(flags);
}

void TForm1::closeEvent(QCloseEvent* event) {
  event->accept();
  if (handlers.close) handlers.close();
}

void TForm1::contextMenuEvent(QContextMenuEvent* event) {
  ShowPopup(event->globalPos());
  event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ && event->type() == QEvent::Resize) PlaceButtons();
  // Wheel up with the page at its top reads back: the page before is above this one.
  if (watched == memo_->viewport() && event->type() == QEvent::Wheel) {
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QScrollBar* bar = memo_->verticalScrollBar();
    if (wheel->angleDelta().y() > 0 && bar->value() == bar->minimum() && handlers.wheel_up_at_top) {
      handlers.wheel_up_at_top();
      return true;
    }
  }
  if (watched == memo_ && event->type() == QEvent::FocusIn)
    FollowCaretRule(static_cast<QFocusEvent*>(event)->reason());
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Tab || key == Qt::Key_Backtab) tab_key_ = true;
  }
  if (event->type() == QEvent::FocusIn) {
    for (int n = 1; n <= 6; ++n)
      if (watched == buttons_[size_t(n - 1)]) focused_button_ = n;
    if (watched == memo_) {
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (tab_key_ && (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)) ShowCaret(true);
    }
    tab_key_ = false;
  }
  if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonPress) ShowCaret(false);
  const bool press = event->type() == QEvent::MouseButtonPress, release = event->type() == QEvent::MouseButtonRelease;
  // A disabled button sees no click of its own, but its events still pass here: a click on it during
  // the music pause (down and up on the same shown button) is the reader's press all the same.
  if (music_pause_ && (press || release) && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    for (int n = 1; n <= 6; ++n) {
      QPushButton* button = buttons_[size_t(n - 1)];
      if (watched != button || button->isHidden()) continue;
      const bool inside = button->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (press) {
        pressed_button_ = inside ? n : 0;
      } else if (std::exchange(pressed_button_, 0) == n && inside && handlers.button_click) {
        handlers.button_click(n);
      }
      return true;
    }
  }
  if (watched == memo_->viewport() && (press || release) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    if (press) {
      pressed_ = true;
      press_at_ = at;
      press_page_ = page_serial_;
    } else if (pressed_) {
      pressed_ = false;
      // A drag selects text and a double click selects a word; only a plain click turns the page.
      // The click is followed once Memo1 has seen its release, since the page it shows is replaced.
      const bool moved = (at - press_at_).manhattanLength() >= QApplication::startDragDistance();
      if (!moved && !memo_->textCursor().hasSelection())
        QMetaObject::invokeMethod(this, [this] {
          if (handlers.text_click) handlers.text_click();
        }, Qt::QueuedConnection);
    }
  }
  if (watched == memo_->viewport() && event->type() == QEvent::MouseButtonDblClick) {
    // Two quick clicks whose first turned the page: the second is a click on the new page, not a
    // double click on a word of the page gone, and it is not shown to Memo1 as one.
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() == Qt::LeftButton && press_page_ != page_serial_) {
      pressed_ = true;
      press_at_ = mouse->position().toPoint();
      press_page_ = page_serial_;
      return true;
    }
    pressed_ = false;
  }
  if (watched == memo_->viewport() && event->type() == QEvent::ContextMenu) {
    ShowPopup(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace kab::reader::qt
