#include "fronts/qt/front.h"

#include <algorithm>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QTreeView>
#include <QFileInfo>
#include <QFontDialog>
#include <QFontInfo>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <cstdio>

#include "formats/cp932.h"
#include "fronts/qt/accessibility.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/placement.h"
#include "fronts/qt/program_question.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

// Posted from the sound device's thread when a play has ended.
const QEvent::Type kPlayEnded = QEvent::Type(QEvent::registerEventType());
// The least width the open dialog keeps for its name column.
constexpr int kOpenDialogNameRoom = 220;
// How long one turn of the music pause waits for events.
constexpr int kPauseSliceMs = 5;
// One page of a skip per turn: about 60 pages a second, fast to read past and slow enough to see.
constexpr int kSkipStepMs = 16;
// How often auto-advance looks at the clock; the wait is measured, not counted in turns.
constexpr int kAutoTickMs = 50;
// How often a handed novel looks again for the reader to be idle.
constexpr int kHandedRetryMs = 100;
// The height of a window manager's title bar, about; the window is known to have one only once
// shown. A window whose top lies less than this above a screen still shows a part of its title.
constexpr int kTitleBarHeight = 24;
// How long a shown window waits for a window manager's frame before it takes it there is none.
constexpr int kFrameWaitMs = 5000;

// Takes a window manager's frame off the window's own size, once the manager has put it round the
// shown window (a move or a resize tells of it), so that the outer size is the settings' one, the
// one written back at the end. Once only, and not over a size the reader has given the window
// meanwhile; gone once fitted, or after a while without a frame (no window manager).
class FrameFit : public QObject {
 public:
  FrameFit(QWidget& window, QSize outer) : QObject(&window), window_(window), outer_(outer) {
    window.installEventFilter(this);
    QTimer::singleShot(kFrameWaitMs, this, [this] { deleteLater(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize)
      QTimer::singleShot(0, this, [this] { Fit(); });
    return false;
  }

 private:
  void Fit() {
    if (done_) return;
    const QSize extra = window_.frameGeometry().size() - window_.size();
    if (extra.width() <= 0 && extra.height() <= 0) {
      // Not framed yet; a size other than the settings' is the reader's own.
      if (window_.size() != outer_) Finish();
      return;
    }
    Finish();
    if (window_.size() == outer_ && !window_.isFullScreen() && !window_.isMaximized())
      window_.resize(std::max(outer_.width() - extra.width(), 1), std::max(outer_.height() - extra.height(), 1));
  }
  void Finish() {
    done_ = true;
    window_.removeEventFilter(this);
    deleteLater();
  }

  QWidget& window_;
  const QSize outer_;
  bool done_ = false;
};

}  // namespace

ReaderSettings PlacedOnScreens(ReaderSettings settings, const QList<QRect>& screens) {
  const QRect primary = screens.isEmpty() ? QRect(0, 0, 1024, 768) : screens.front();
  settings.width = std::clamp(settings.width, 1, std::max(primary.width(), 1));
  settings.height = std::clamp(settings.height, 1, std::max(primary.height(), 1));
  // The title bar's band along the window's top, in 64 bits: a place near the end of int would
  // overflow its right edge.
  const long long left = settings.left, right = left + settings.width;
  const long long top = settings.top, bottom = top + kTitleBarHeight;
  const bool title_on_a_screen = std::any_of(screens.begin(), screens.end(), [&](const QRect& screen) {
    const long long screen_left = screen.x(), screen_right = screen_left + screen.width();
    const long long screen_top = screen.y(), screen_bottom = screen_top + screen.height();
    return left < screen_right && right > screen_left && top < screen_bottom && bottom > screen_top;
  });
  if (title_on_a_screen) return settings;
  settings.left = std::clamp(settings.left, primary.x(), primary.x() + primary.width() - settings.width);
  settings.top = std::clamp(settings.top, primary.y(), primary.y() + primary.height() - settings.height);
  return settings;
}

QList<QRect> ScreenRects() {
  QList<QRect> rects;
  if (QScreen* primary = QGuiApplication::primaryScreen()) rects.append(primary->geometry());
  for (QScreen* screen : QGuiApplication::screens())
    if (screen != QGuiApplication::primaryScreen()) rects.append(screen->geometry());
  if (rects.isEmpty()) rects.append(QRect(0, 0, 1024, 768));
  return rects;
}

void ApplySettings(TForm1& form, Reader& reader, const ReaderSettings& given) {
  const ReaderSettings settings = PlacedOnScreens(given, ScreenRects());
  form.Memo1()->setFont(FontFromSettings(settings));
  reader.SetSoundSwitches(settings.mid, settings.wav, settings.other);
  reader.SetProgramsAllowed(settings.programs);
  form.move(settings.left, settings.top);
  form.resize(settings.width, settings.height);
}

void ShowAtSettings(TForm1& form, const ReaderSettings& given) {
  const ReaderSettings settings = PlacedOnScreens(given, ScreenRects());
  form.move(settings.left, settings.top);
  form.resize(settings.width, settings.height);
  // The settings give the outer size; a window manager's frame is known only once it has framed
  // the shown window, which may come after the show.
  new FrameFit(form, QSize(settings.width, settings.height));
  form.show();
  QCoreApplication::processEvents();
}

QSize ScreenSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->size() : QSize(1024, 768);
}

// The part of the main window's screen that windows may take (the desktop's panels left out).
QRect AvailableArea(const QWidget& window) {
  QScreen* screen = window.screen();
  return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), ScreenSize());
}

// The window manager's frame around the main window; a window of ours never shown yet gets the
// same, near enough, once it is.
QSize FrameOf(const QWidget& window) {
  const QSize extra = window.frameGeometry().size() - window.size();
  return QSize(std::max(extra.width(), 0), std::max(extra.height(), 0));
}

QtFront::QtFront(std::unique_ptr<NotifyingPlayer> player)
    : form_(std::make_unique<TForm1>()),
      graphic_(std::make_unique<TForm2>()),
      player_(std::move(player)),
      kit_(*this, {form_->text_area, form_->choice_buttons, form_->menu, form_->window, *graphic_}, *player_,
           storage_) {
  // postEvent is safe from any thread; the event is handled on this one.
  player_->SetWakeup([this] { QCoreApplication::postEvent(this, new QEvent(kPlayEnded)); });
  ConnectHandlers();
  skip_timer_.setInterval(kSkipStepMs);
  connect(&skip_timer_, &QTimer::timeout, this, [this] { SkipTimeout(); });
  auto_timer_.setInterval(kAutoTickMs);
  connect(&auto_timer_, &QTimer::timeout, this, [this] { AutoTimeout(); });
}

QtFront::~QtFront() {
  qApp->removeEventFilter(this);
  player_->SetWakeup({});
  QCoreApplication::removePostedEvents(this, kPlayEnded);
  delete help_.data();
}

void QtFront::ConnectHandlers() {
  FormHandlers& h = form_->handlers;
  h.button_click = [this](int tag) {
    kit_.RunHandler([&] { reader().Button1Click(tag); });
    RefreshHistory();
    ShowStatus();
  };
  h.menu_click = [this](MenuItem item) {
    // Going back ends the skip, by the kit's rule for every front.
    if (item == MenuItem::kBack1) {
      kit_.reading().GoBack();
      UpdateReading();
    } else {
      kit_.RunHandler([&] {
        switch (item) {
          case MenuItem::kProject1: reader().Project1Click(); break;
          case MenuItem::kFixed1: reader().Fixed1Click(); break;
          case MenuItem::kTemp1: reader().Temp1Click(); break;
          case MenuItem::kOpentmp1: reader().Opentmp1Click(); break;
          case MenuItem::kMID1: reader().SoundClick(SoundSwitch::kMID1); break;
          case MenuItem::kWAV1: reader().SoundClick(SoundSwitch::kWAV1); break;
          case MenuItem::kOTHER1: reader().SoundClick(SoundSwitch::kOTHER1); break;
          case MenuItem::kBack1: break;  // through the reading controls, above
        }
      });
    }
    // The history shows the reading as it now stands.
    RefreshHistory();
    ShowStatus();
  };
  h.history_click = [this] { History1Click(); };
  // Only a page read before is above the page; a wheel turned idly opens no empty window.
  h.wheel_up_at_top = [this] {
    if (reader().backlog().pages().size() > 1) History1Click();
  };
  h.skip_read_click = [this] {
    kit_.reading().ToggleSkip(SkipMode::kRead);
    UpdateReading();
  };
  h.skip_all_click = [this] {
    kit_.reading().ToggleSkip(SkipMode::kAll);
    UpdateReading();
  };
  h.auto_click = [this] { SetAutoAdvance(!kit_.reading().auto_advance()); };
  h.auto_wait_click = [this](int percent) {
    kit_.reading().SetAutoSpeed(percent);
    UpdateReading();
  };
  h.font_click = [this] { Font1Click(); };
  h.index_click = [this] { Index1Click(); };
  h.about_click = [this] { About1Click(); };
  h.exit_click = [this] { form_->close(); };
  h.close = [this] { RequestClose(); };
  // A click turns a page of "Next" alone (one choice, or a target after ?END), as Enter does; on a
  // page of choices it does nothing: a reader clicks into the text to focus the window, to clear a
  // selection or out of habit, and must not have chosen by that.
  h.text_click = [this] {
    if (reader().view().choices.size() == 1) Advance();
  };
  // Every key typed into the main window passes the key map first, whichever widget has the focus,
  // and Ctrl is seen held or let go wherever the focus is.
  qApp->installEventFilter(this);
  graphic_->key_pressed = [this] { form_->window.ShowAndRaise(); };
  h.raised = [this] { graphic_->RaiseIfOnTop(); };
  h.page_changed = [this] { SchedulePageAnnouncement(); };
  h.voice_click = [this] { Voice1Click(); };
  h.contrast_click = [this] { Contrast1Click(); };
  graphic_->place = [this] {
    return BesideMainWindow(form_->frameGeometry(), graphic_->OuterSize(FrameOf(*form_)), AvailableArea(*form_));
  };
}

void QtFront::Start(const fs::path& program_directory, const std::optional<fs::path>& novel,
                    const ReaderSettings& settings) {
  kit_.RunHandler([&] { reader().FormCreate(program_directory, novel); });
  ApplySettings(*form_, reader(), settings);
  voice_.SetOptions({QString::fromStdString(settings.voice_name), settings.voice_rate, settings.voice_volume});
  voice_wanted_ = settings.voice;
  if (voice_wanted_) QTimer::singleShot(0, this, [this] { StartVoiceFromSettings(); });
  form_->text_area.SetContrastOverride(settings.contrast);
  form_->Action("Contrast1")->setChecked(settings.contrast);
  const QFont font = form_->Memo1()->font();
  base_text_size_ = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  kit_.reading().ApplySettings(settings);
  SetAutoAdvance(settings.auto_advance);
}

void QtFront::TakeHandedNovel(const std::optional<fs::path>& novel) {
  if (kit_.closing() || quitting_ || finishing_) return;
  form_->window.ShowAndRaise();
  if (!novel) return;
  handed_ = novel;
  if (!handed_waiting_) OpenHandedNovelWhenIdle();
}

void QtFront::OpenHandedNovelWhenIdle() {
  handed_waiting_ = false;
  if (!handed_ || kit_.closing() || quitting_ || finishing_) return;
  // A box's modal loop or a handler below this event would be cut in the middle: Fixed1 is only
  // ever run from the idle loop, and so is this.
  if (!Idle()) {
    handed_waiting_ = true;
    QTimer::singleShot(kHandedRetryMs, this, [this] { OpenHandedNovelWhenIdle(); });
    return;
  }
  const fs::path novel = *handed_;
  handed_.reset();
  bool opened = false;
  kit_.RunHandler([&] { opened = reader().OpenHandedNovel(novel); });
  if (!opened && !kit_.closing()) std::fprintf(stderr, "KAB: not a novel, not opened: %s\n", novel.c_str());
}

ReaderSettings QtFront::CurrentSettings() const {
  ReaderSettings s;
  // In full screen the window's own place and size are kept, the ones it comes back to.
  QRect outer = form_->isFullScreen() && normal_frame_.isValid() ? normal_frame_ : form_->frameGeometry();
  if (!form_->isFullScreen() && outer == form_->geometry() && !frame_margins_.isNull())
    outer = form_->geometry().marginsAdded(frame_margins_);
  s.top = outer.top();
  s.left = outer.left();
  s.height = outer.height();
  s.width = outer.width();
  const QFont font = form_->Memo1()->font();
  s.font_name = font.family().toStdString();
  s.font_size = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  s.font_style = FontStyleNumber(font);
  const MenuState& menu = kit_.reader().menu_state();
  s.mid = menu.mid;
  s.wav = menu.wav;
  s.other = menu.other;
  s.voice = voice_wanted_;
  s.voice_name = voice_.options().name.toStdString();
  s.voice_rate = voice_.options().rate;
  s.voice_volume = voice_.options().volume;
  s.contrast = form_->text_area.contrast_override();
  kit_.reading().KeepIn(s);
  return s;
}

ReaderSettings QtFront::Finish() {
  // StopSound ends the play with an end of its own; handed on from the final save's notice loop, it
  // would run Player1Notify inside FormDestroy.
  player_->SetWakeup({});
  QCoreApplication::removePostedEvents(this, kPlayEnded);
  finishing_ = true;
  // After an ordinary quit the kit is not closing yet, so the final save's write-error notice is
  // shown modally and the program ends once the reader has closed it. After a close that ended a
  // box, the kit is closing and the notice is passed over.
  kit_.Finish();
  return CurrentSettings();
}

void QtFront::HandlersUnwound() { QCoreApplication::quit(); }

void QtFront::RequestClose() {
  HideWindows();
  if (finishing_) {
    // A signal while the final save's notice is up ends the notice and what is left of FormDestroy.
    kit_.MarkClosing();
    RejectModalDialogs();
    return;
  }
  if (kit_.depth() == 0) {
    // No handler is running: the event loop ends and FormDestroy runs as the program ends, with the
    // reader still there to read the final save's notice. The font dialog is cancelled.
    quitting_ = true;
    RejectModalDialogs();
    QCoreApplication::quit();
    return;
  }
  kit_.MarkClosing();
  RejectModalDialogs();
  if (kit_.depth() == 0) QCoreApplication::quit();
}

void QtFront::HideWindows() {
  form_->hide();
  graphic_->hide();
  if (help_) help_->close();
  if (history_) history_->close();
}

void QtFront::RejectModalDialogs() {
  // Every modal loop that is up ends; the closing guard then throws out of the box's ShowModal.
  for (int guard = 0; guard < 16; ++guard) {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) break;
    dialog->reject();
  }
}

std::unique_ptr<AboutBox> QtFront::CreateAboutBox() {
  TAboutBox* made = spare_box_.data();
  spare_box_ = nullptr;
  return std::make_unique<QtAboutBox>(form_.get(), [this](QtAboutBox& box) { return RunModal(box); }, made);
}

void QtFront::PrepareFirstBox() {
  if (spare_box_ || kit_.closing() || quitting_) return;
  spare_box_ = new TAboutBox(form_.get());
  spare_box_->CreateWindowAhead();
}

bool QtFront::RunModal(QtAboutBox& box) {
  return kit_.RunModal(box, [&] { return box.form().exec() == QDialog::Accepted; });
}

void LayOutOpenDialog(QFileDialog& dialog) {
  auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
  if (view == nullptr) return;  // the desktop's own dialog, which lays itself out
  // Qt's own dialog gives the size, type and date columns fixed widths that cut a size such as
  // "123.45 KiB" or a Japanese date. Once a directory's entries are known, each of them takes the
  // width of its longest entry or its caption, and the name what is left; the dialog grows as far
  // as the screen lets it, so that the name keeps room.
  const auto fit = [&dialog, view] {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    int others = 0;
    for (int column = 1; column < header->count(); ++column) {
      if (header->isSectionHidden(column)) continue;
      header->setSectionResizeMode(column, QHeaderView::Interactive);
      const int width =
          std::max(static_cast<QAbstractItemView*>(view)->sizeHintForColumn(column), header->sectionSizeHint(column));
      header->resizeSection(column, width);
      others += width;
    }
    const int wanted = others + kOpenDialogNameRoom + dialog.width() - view->viewport()->width();
    const int room = ScreenSize().width();
    if (dialog.width() < wanted) dialog.resize(std::min(wanted, room), dialog.height());
  };
  // Later, with the view as context: the dialog may be gone by then.
  QObject::connect(&dialog, &QFileDialog::directoryEntered, view, [view, fit] { QTimer::singleShot(0, view, fit); });
  if (auto* model = qobject_cast<QFileSystemModel*>(view->model()))
    QObject::connect(model, &QFileSystemModel::directoryLoaded, view, [view, fit] { QTimer::singleShot(0, view, fit); });
  fit();
}

std::optional<fs::path> QtFront::ChooseNovel() {
  QFileDialog dialog(form_.get(), QString::fromUtf8(kOpenDialogTitle), QString(), QString::fromUtf8(kOpenDialogFilter));
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  LayOutOpenDialog(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return std::nullopt;
  return fs::path(QFile::encodeName(chosen).toStdString());
}

void QtFront::ShowError(BytesView text) {
  if (kit_.closing()) {
    const std::string utf8 = Cp932ToUtf8(text);
    std::fprintf(stderr, "KAB: %s\n", utf8.c_str());
    return;
  }
  // The text may name a novel's files: shown as text, never as markup.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kApplicationTitle), ToQString(text), QMessageBox::Ok,
                  form_.get());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

ProgramAnswer QtFront::AskToRunProgram(const ProgramRequest& request) {
  ProgramQuestion question(request, form_.get());
  question.exec();
  return question.answer();
}

void QtFront::ProcessMessages() {
  if (!reader().in_music_pause()) {
    QCoreApplication::processEvents();
    return;
  }
  // The pause waits for events instead of spinning.
  QEventLoop loop;
  QTimer::singleShot(kPauseSliceMs, &loop, &QEventLoop::quit);
  loop.exec();
}

void QtFront::SetMenuSkip(SkipMode mode) {
  kit_.reading().ChooseSkip(mode);
  UpdateReading();
}

void QtFront::SetAutoAdvance(bool on) {
  kit_.reading().SetAutoAdvance(on);
  auto_clock_.restart();
  if (on) {
    auto_timer_.start();
  } else {
    auto_timer_.stop();
  }
  UpdateReading();
}

void QtFront::UpdateReading() {
  const kit::ReadingControls& reading = kit_.reading();
  if (reading.skip_in_force() == SkipMode::kOff) {
    skip_timer_.stop();
  } else if (!skip_timer_.isActive()) {
    skip_timer_.start();
  }
  form_->Action("SkipRead1")->setChecked(reading.chosen_skip() == SkipMode::kRead);
  form_->Action("SkipAll1")->setChecked(reading.chosen_skip() == SkipMode::kAll);
  form_->Action("Auto1")->setChecked(reading.auto_advance());
  for (int percent : kAutoWaits) form_->AutoWaitItem(percent)->setChecked(percent == reading.auto_speed());
  ShowStatus();
}

void QtFront::ShowStatus() { form_->SetStatus(reader().view().status); }

// Only between handlers: a box that is up, or the music pause, holds the skip where it is.
void QtFront::SkipTimeout() {
  if (!Idle()) return;
  if (kit_.reading().SkipStep()) RefreshHistory();
  ShowStatus();
}

void QtFront::AutoTimeout() {
  const uint64_t elapsed = uint64_t(auto_clock_.restart());
  if (!Idle()) return;
  if (kit_.reading().PassReadingTime(elapsed)) RefreshHistory();
  ShowStatus();
}

// A page turned by the skip or by auto-advance: an open history follows it, where it stands.
void QtFront::RefreshHistory() {
  if (history_ && history_->isVisible()) history_->ShowBacklog(reader().backlog(), form_->Memo1()->font());
}

bool QtFront::event(QEvent* event) {
  if (event->type() != kPlayEnded) return QObject::event(event);
  // Once the reader has quit, no handler runs any more, though FormDestroy is still to come.
  if (!quitting_) kit_.PlayEnded();
  return true;
}

void QtFront::Font1Click() {
  if (kit_.closing() || quitting_ || kit_.depth() > 0) return;
  const QFont memo = form_->Memo1()->font();
  QFontDialog dialog(form_.get());
  dialog.setObjectName(QStringLiteral("FDialog"));
  dialog.setCurrentFont(FontForDialog(memo));
  // What Ok on the untouched dialog gives back: the dialog's own reading of Memo1's font.
  const QFont offered = dialog.currentFont();
  if (dialog.exec() != QDialog::Accepted || kit_.closing() || quitting_) return;
  form_->Memo1()->setFont(FontFromDialog(memo, offered, dialog.selectedFont()));
  const QFont chosen = form_->Memo1()->font();
  base_text_size_ = chosen.pointSize() > 0 ? chosen.pointSize() : QFontInfo(chosen).pointSize();
}

bool QtFront::Idle() const {
  return !kit_.closing() && !quitting_ && !finishing_ && kit_.depth() == 0 &&
         !kit_.reader().in_music_pause() && QApplication::activeModalWidget() == nullptr;
}

bool QtFront::InMusicPause() const {
  return !kit_.closing() && !quitting_ && !finishing_ && kit_.reader().in_music_pause() &&
         QApplication::activeModalWidget() == nullptr;
}

bool QtFront::eventFilter(QObject* watched, QEvent* event) {
  // Holding Ctrl, wherever the focus is: the application's key events pass here first.
  const QEvent::Type type = event->type();
  if (type == QEvent::KeyPress || type == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool held = kit_.reading().skip_held();
    if (key->key() == Qt::Key_Control && !key->isAutoRepeat() && held != (type == QEvent::KeyPress)) {
      kit_.reading().HoldSkip(type == QEvent::KeyPress);
      UpdateReading();
    } else if (key->key() != Qt::Key_Control && type == QEvent::KeyPress && held) {
      // Ctrl with another key is a shortcut, not a hold.
      kit_.reading().HoldSkip(false);
      UpdateReading();
    }
  } else if (type == QEvent::ApplicationDeactivate && kit_.reading().skip_held()) {
    // The release goes to another program's window: the skip must not run on unseen.
    kit_.reading().HoldSkip(false);
    UpdateReading();
  }
  if ((type == QEvent::Move || type == QEvent::Resize) && watched == form_.get() && form_->isVisible() &&
      !form_->isFullScreen()) {
    const QRect frame = form_->frameGeometry(), inner = form_->geometry();
    if (frame != inner)
      frame_margins_ = QMargins(inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
                                frame.bottom() - inner.bottom());
  }
  // A click in the main window brings it in front of a picture the reader has let go of by a click;
  // a window manager raises it anyway, a bare X server leaves that to us.
  if (type == QEvent::MouseButtonPress && watched->isWidgetType() &&
      static_cast<QWidget*>(watched)->window() == form_.get() && graphic_->isVisible() && !graphic_->stays_on_top())
    form_->raise();
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  if (static_cast<QWidget*>(watched)->window() != form_.get()) return false;
  return KeyPressed(*static_cast<QKeyEvent*>(event));
}

bool QtFront::KeyPressed(const QKeyEvent& event) {
  const KeyAction action = KeyActionFor(event);
  if (action.command == KeyCommand::kNone) return false;
  if (!Idle()) {
    // The pause keeps what the reader pressed; what waits for no page acts at once.
    const KeyCommand c = action.command;
    const bool kept = c == KeyCommand::kAdvance || c == KeyCommand::kChooseLetter || c == KeyCommand::kChooseNth ||
                      c == KeyCommand::kOpen;
    const bool at_once = c == KeyCommand::kHelp || c == KeyCommand::kQuit || c == KeyCommand::kTextLarger ||
                         c == KeyCommand::kTextSmaller || c == KeyCommand::kTextDefault ||
                         c == KeyCommand::kFullScreen;
    if (!InMusicPause() || !(kept || at_once)) return true;
  }
  // A held key would turn page after page, unread; the text size may run on.
  const bool repeat = event.isAutoRepeat();
  const bool open = reader().novel_open();
  switch (action.command) {
    case KeyCommand::kNone: break;
    case KeyCommand::kAdvance:
      if (!repeat) Advance();
      break;
    case KeyCommand::kChooseLetter:
      if (repeat || !open) break;
      if (const int n = reader().ButtonOfLabel(char('A' + action.argument)); n != 0) PressButton(n);
      break;
    case KeyCommand::kChooseNth:
      if (repeat || !open) break;
      if (const int n = reader().ButtonOfPlace(action.argument); n != 0) PressButton(n);
      break;
    case KeyCommand::kHelp: Index1Click(); break;
    case KeyCommand::kOpen:
      if (repeat) break;
      form_->handlers.menu_click(reader().menu_state().project_visible ? MenuItem::kProject1 : MenuItem::kFixed1);
      break;
    case KeyCommand::kQuit: form_->handlers.exit_click(); break;
    case KeyCommand::kTextLarger:
    case KeyCommand::kTextSmaller:
    case KeyCommand::kTextDefault: ChangeTextSize(action.command); break;
    case KeyCommand::kFullScreen:
      if (!repeat) ToggleFullScreen();
      break;
  }
  return true;
}

void QtFront::Advance() {
  if (!Idle() && !InMusicPause()) return;
  if (const int number = form_->ButtonToPress(); number != 0) PressButton(number);
}

void QtFront::PressButton(int number) {
  // A disabled button does not click; the reader keeps the press instead.
  if (InMusicPause()) {
    if (form_->handlers.button_click) form_->handlers.button_click(number);
    return;
  }
  form_->Button(number)->click();
}

void QtFront::ChangeTextSize(KeyCommand command) {
  QFont font = form_->Memo1()->font();
  const int now = font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
  int size = base_text_size_;
  if (command == KeyCommand::kTextLarger) size = LargerTextSize(now);
  if (command == KeyCommand::kTextSmaller) size = SmallerTextSize(now);
  if (size == now || size <= 0) return;
  font.setPointSize(size);
  form_->Memo1()->setFont(font);
}

void QtFront::ToggleFullScreen() {
  if (form_->isFullScreen()) {
    form_->showNormal();
    return;
  }
  normal_frame_ = form_->frameGeometry();
  form_->showFullScreen();
}

std::vector<QString> QtFront::HelpFileCandidates() {
  const QString program = QCoreApplication::applicationDirPath();
  const QString name = QString::fromUtf8(kHelpFileName);
  return {QDir(program).filePath(name), QDir(program).filePath(QStringLiteral("../share/kab/") + name)};
}

void QtFront::Index1Click() {
  if (kit_.closing()) return;
  QString found;
  QStringList looked;
  for (const QString& candidate : HelpFileCandidates()) {
    looked << QDir::cleanPath(candidate);
    if (QFileInfo(candidate).isFile()) {
      found = candidate;
      break;
    }
  }
  if (found.isEmpty()) {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8(kApplicationTitle),
                    QString::fromUtf8(kHelpMissing).arg(QString::fromUtf8(kHelpFileName), looked.join('\n')),
                    QMessageBox::Ok, form_.get());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return;
  }
  if (!help_) {
    help_ = new QTextBrowser();
    help_->setObjectName(QStringLiteral("HelpWindow"));
    help_->setWindowTitle(QString::fromUtf8(kHelpTitle));
    help_->setOpenExternalLinks(true);
    help_->resize(560, 480);
    // Beside the main window, where the page stays readable, or over its right part when the
    // screen has no room; a new window would otherwise open at 0,0 over the page.
    const QSize screen = ScreenSize();
    const QRect main = form_->frameGeometry();
    help_->move(std::clamp(main.right() + 1, 0, std::max(screen.width() - help_->width(), 0)),
                std::clamp(main.top(), 0, std::max(screen.height() - help_->height(), 0)));
  }
  QUrl url = QUrl::fromLocalFile(QFileInfo(found).absoluteFilePath());
  url.setFragment(QString::fromUtf8(kHelpTopic));
  help_->setSource(url);
  help_->scrollToAnchor(QString::fromUtf8(kHelpTopic));
  help_->show();
  help_->raise();
  help_->activateWindow();
}

void QtFront::History1Click() {
  if (kit_.closing() || quitting_) return;
  if (!history_) {
    history_ = new HistoryWindow(form_.get());
    // Beside the page and clear of a picture shown beside it.
    QRect taken = form_->frameGeometry();
    if (graphic_->isVisible()) taken |= graphic_->frameGeometry();
    history_->move(BesideMainWindow(taken, history_->size() + FrameOf(*form_), AvailableArea(*form_)));
  }
  history_->ShowBacklog(reader().backlog(), form_->Memo1()->font());
  history_->show();
  history_->raise();
  history_->activateWindow();
}

void QtFront::About1Click() {
  kit_.RunHandler([&] {
    std::unique_ptr<AboutBox> box = CreateAboutBox();
    box->SetComment(reader().AboutComment());
    box->ShowModal();
  });
}

void QtFront::SchedulePageAnnouncement() {
  if (announcement_pending_) return;
  announcement_pending_ = true;
  HoldFocusForPage();
  QTimer::singleShot(0, this, [this] { AnnouncePageNow(); });
}

void QtFront::AnnouncePageNow() {
  if (kit_.closing() || quitting_ || finishing_) return;
  // Still inside the handler (a dialog of the opening, a picture, the music pause): the page is not
  // whole yet.
  if (kit_.depth() > 0) {
    QTimer::singleShot(20, this, [this] { AnnouncePageNow(); });
    return;
  }
  announcement_pending_ = false;
  const ReaderView& view = reader().view();
  const std::vector<Bytes> lines = form_->text_area.TakeNewLines();
  NameChoiceButtons(*form_, view.choices);
  spoken_ = PageToSpeak(lines, view);
  AnnouncePage(*form_, SpokenText(spoken_));
  voice_.ReadPage(spoken_);
}

void QtFront::StartVoiceFromSettings() {
  if (kit_.closing() || quitting_ || voice_.on()) return;
  // No notice at start-up: the menu item says why the voice is silent.
  WatchVoice(false);
  if (voice_.TurnOn()) voice_.ReadPage(spoken_);
  ShowVoiceState();
}

void QtFront::Voice1Click() {
  if (kit_.closing() || quitting_) return;
  if (voice_.on()) {
    voice_.TurnOff();
    voice_wanted_ = false;
  } else {
    WatchVoice(true);
    if (voice_.TurnOn()) {
      voice_wanted_ = true;
      voice_.ReadPage(spoken_);
    } else {
      voice_wanted_ = false;
      TellVoiceMissing();
    }
  }
  ShowVoiceState();
}

void QtFront::WatchVoice(bool tell) {
  voice_.on_missing = [this, tell] {
    ShowVoiceState();
    if (tell) {
      voice_wanted_ = false;
      TellVoiceMissing();
    }
  };
}

void QtFront::TellVoiceMissing() {
  ShowVoiceState();
  if (kit_.closing() || quitting_ || finishing_) return;
  QMessageBox::information(form_.get(), QString::fromUtf8(kApplicationTitle), QString::fromUtf8(kVoiceMissing));
}

void QtFront::ShowVoiceState() {
  QAction* item = form_->Action("Voice1");
  item->setChecked(voice_.on());
  // Turned on once without an engine: the item stays in the menu, greyed, saying why.
  if (voice_.missing()) {
    item->setEnabled(false);
    item->setText(QString::fromUtf8(kVoiceMissing1));
  }
}

void QtFront::Contrast1Click() {
  form_->text_area.SetContrastOverride(form_->Action("Contrast1")->isChecked());
}

}  // namespace kab::reader::qt
