// main_window: TForm1, the reader's main window: Memo1 for the page, Panel1 with Button1 to Button6
// along the bottom, and the context menu PopupMenu1. The small adapters here give the core's
// TextArea, ChoiceButtons, MenuItems and MainWindow over these widgets; the handlers are the
// front's, reached through the callbacks.
// Trap: the buttons are placed by hand (FormResize's rule), not by a layout, so a narrow window
// gives the left ones negative left edges as the rule says.
#pragma once

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>
#include <array>
#include <functional>
#include <map>
#include <vector>

#include "reader/host.h"

namespace kab::reader::qt {

inline constexpr int kPanelHeight = 39;
inline constexpr int kButtonWidth = 48;
inline constexpr int kButtonHeight = 26;
inline constexpr int kButtonTop = 7;
inline constexpr int kButtonSpacing = 56;

// FormResize: the left edge of button k (1..6) on a panel of the given width.
constexpr int ButtonLeft(int panel_width, int k) { return panel_width - kButtonSpacing * k; }

class TForm1;

class QtTextArea : public TextArea {
 public:
  explicit QtTextArea(TForm1& form) : form_(form) {}
  void Clear() override;
  void AppendLine(BytesView line) override;
  void SetBackgroundColour(Rgb colour) override;
  void SetTextColour(Rgb colour) override;
  void Repaint() override;

  // The page's lines as the core gave them (Shift-JIS), since the last Clear: what the voice says.
  const std::vector<Bytes>& lines() const { return lines_; }
  // The lines given since the last call (or since the Clear after it): the new part of the page.
  std::vector<Bytes> TakeNewLines();
  // The contrast option: text below 4.5:1 against the background is shown black or white. The
  // colours the novel asked for are kept here and applied again when the option changes.
  void SetContrastOverride(bool on);
  bool contrast_override() const { return contrast_; }

 private:
  void ApplyColours();

  TForm1& form_;
  std::vector<Bytes> lines_;
  size_t taken_ = 0;
  Rgb background_{255, 255, 255};
  Rgb text_{0, 0, 0};
  bool contrast_ = false;
  bool top_pending_ = false;  // the page's top is set again from the event loop
};

class QtButtons : public ChoiceButtons {
 public:
  explicit QtButtons(TForm1& form) : form_(form) {}
  void SetVisible(int number, bool visible) override;
  void SetCaption(int number, BytesView caption) override;
  void SetFocus(int number) override;
  // The caption the core last gave button number (Shift-JIS), for its accessible name.
  BytesView caption(int number) const { return captions_[size_t(number - 1)]; }

 private:
  TForm1& form_;
  std::array<Bytes, 6> captions_;
};

class QtMenu : public MenuItems {
 public:
  explicit QtMenu(TForm1& form) : form_(form) {}
  void SetVisible(MenuItem item, bool visible) override;
  void SetEnabled(MenuItem item, bool enabled) override;
  void SetChecked(MenuItem item, bool checked) override;

 private:
  TForm1& form_;
};

class QtMainWindow : public MainWindow {
 public:
  explicit QtMainWindow(TForm1& form) : form_(form) {}
  void SetCaption(BytesView caption) override;
  void ShowAndRaise() override;
  void SetBusy(bool busy) override;

 private:
  TForm1& form_;
};

// What the form's controls and menu items raise; the front fills them in.
struct FormHandlers {
  std::function<void(int tag)> button_click;
  std::function<void(MenuItem item)> menu_click;  // Project1, Fixed1, Temp1, Opentmp1, MID1..OTHER1, Back1
  std::function<void()> font_click;
  std::function<void()> index_click;
  std::function<void()> about_click;
  std::function<void()> exit_click;
  std::function<void()> history_click;  // History1, PageUp
  std::function<void()> wheel_up_at_top;  // the wheel turned up with Memo1 at its top
  // Closing the window; the event is accepted.
  std::function<void()> close;
  // The main window has been shown and raised: a window that stays above it is raised again, since
  // without a window manager nothing else keeps that order.
  std::function<void()> raised;
  // Memo1 was cleared or given a line: a page is being shown.
  std::function<void()> page_changed;
  // The reading aids of Reading1.
  std::function<void()> voice_click;
  std::function<void()> contrast_click;
  // A click on Memo1 that selected nothing, raised from the event loop once the click is over; the
  // front follows "Next" with it, never a choice.
  std::function<void()> text_click;
  // The reading menu's items: the skip of read pages, of every page, auto-advance (each toggles).
  std::function<void()> skip_read_click;
  std::function<void()> skip_all_click;
  std::function<void()> auto_click;
  // One of the auto-advance waits (percent of the default) was chosen.
  std::function<void(int percent)> auto_wait_click;
};

// The waits the reading menu offers, in percent of the default: from half to ten times as long.
inline constexpr int kAutoWaits[] = {50, 100, 200, 500, 1000};

class TForm1 : public QWidget {
 public:
  TForm1();

  QPlainTextEdit* Memo1() { return memo_; }
  QFrame* Panel1() { return panel_; }
  QPushButton* Button(int number) { return buttons_[size_t(number - 1)]; }
  QMenu* PopupMenu1() { return popup_; }
  QMenu* Sound1() { return sound_; }
  // 読書(&R), the reading aids, after the menu's items.
  QMenu* Reading1() { return reading_; }
  // The item of one of kAutoWaits ("AutoWait100" and so on), checked for the wait in force.
  QAction* AutoWaitItem(int percent) { return reading_->findChild<QAction*>(QStringLiteral("AutoWait%1").arg(percent)); }
  // The status words in the free left part of Panel1 (Shift-JIS; empty for none).
  QLabel* Status1() { return status_; }
  void SetStatus(BytesView sjis);
  // The status words' room follows the buttons shown.
  void PlaceStatus();
  // The action of an item the core knows, or of Font1, Index1, About1, Exit1, History1, Voice1,
  // Contrast1, SkipRead1, SkipAll1, Auto1 by object name.
  QAction* Item(MenuItem item) { return items_.at(item); }
  QAction* Action(const char* name);
  // Whether PopupMenu1 is attached (it is detached during the music pause).
  void SetPopupAttached(bool attached) { popup_attached_ = attached; }
  // The music pause disables Panel1; a click on one of its buttons then still reaches the reader,
  // which keeps it for the pause's end.
  void SetMusicPause(bool pause) {
    music_pause_ = pause;
    pressed_button_ = 0;
  }
  // Shows PopupMenu1 at a global position, when attached.
  void ShowPopup(const QPoint& global);
  // The button that Enter and Space press: the visible button with the focus; else the one that had
  // it last, while still visible (a click into the text takes the focus away); else the leftmost
  // visible one, where the reader puts the focus. 0 when no button is visible.
  int ButtonToPress() const;
  // The reader gave the button the focus; noted here too, as a window that is not active yet gets
  // no focus event for it.
  void NoteButtonFocus(int number) { focused_button_ = number; }
  // Memo1 was cleared or given a line.
  void NotePageChange() { ++page_serial_; }

  FormHandlers handlers;
  QtTextArea text_area;
  QtButtons choice_buttons;
  QtMenu menu;
  QtMainWindow window;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QAction* AddItem(QMenu* menu, const char* name, const char* caption);
  void PlaceButtons();
  // Memo1's caret shows only while the keyboard (Tab, a shortcut, a screen reader's move) gave it
  // the focus; a click of either button gives it none. A focus handed back as a menu or a dialog
  // closes keeps it as it was: a right click for the menu, the font dialog and its Cancel leave
  // every pixel of the page as it was.
  void FollowCaretRule(Qt::FocusReason reason);

  QPlainTextEdit* memo_;
  QFrame* panel_;
  std::array<QPushButton*, 6> buttons_{};
  QMenu* popup_;
  QMenu* sound_;
  QMenu* reading_;
  QLabel* status_;
  std::map<MenuItem, QAction*> items_;
  bool popup_attached_ = true;
  bool music_pause_ = false;  // Panel1 disabled by the music pause
  int pressed_button_ = 0;    // the button the left button went down on during the pause
  int focused_button_ = 0;  // the button given the focus last
  QPoint press_at_;         // where the left button went down on Memo1
  bool pressed_ = false;
  unsigned page_serial_ = 0;  // Memo1's changes so far
  unsigned press_page_ = 0;   // page_serial_ at that press
  // Memo1's caret: hidden by any mouse press in the text (the reader clicked, and a read-only page
  // has no insertion point there), shown when the Tab key brings the focus in, for a screen reader
  // and for reading by the arrows. tab_key_ tells a Tab typed by the reader from the focus that Qt
  // passes on with the same reason when the focused button is hidden.
  void ShowCaret(bool shown);
  int caret_width_ = 1;
  bool tab_key_ = false;
};

}  // namespace kab::reader::qt
