// host: everything the reader asks of its front, as small interfaces that name only what the reader
// uses: the text area, the six buttons, the menu items, the main window, the about box, the open
// dialog, the media player, the graphic window, the platform and the files (Storage). The Qt window,
// the terminal and the tests' fakes each implement them; platform/ gives Storage for Linux.
//
// Trap: every call comes on the front's one thread. A media player whose device calls back on
// another thread queues the end of a play and lets the front deliver it to Player1Notify from its
// own event loop; nothing here is ever called from two threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/bytes.h"

namespace kab::reader {

struct Rgb {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Rgb&) const = default;
};

// Memo1: read-only, word-wrapping; lines are Shift-JIS bytes.
class TextArea {
 public:
  virtual ~TextArea() = default;
  virtual void Clear() = 0;
  virtual void AppendLine(BytesView line) = 0;
  virtual void SetBackgroundColour(Rgb colour) = 0;
  virtual void SetTextColour(Rgb colour) = 0;
  virtual void Repaint() = 0;  // paint now, not at the next turn of the event loop
};

// Button1 .. Button6 on Panel1; number is the button's Tag, 1 to 6.
class ChoiceButtons {
 public:
  virtual ~ChoiceButtons() = default;
  virtual void SetVisible(int number, bool visible) = 0;
  virtual void SetCaption(int number, BytesView caption) = 0;
  virtual void SetFocus(int number) = 0;
};

enum class MenuItem { kProject1, kFixed1, kTemp1, kOpentmp1, kMID1, kWAV1, kOTHER1, kBack1 };

class MenuItems {
 public:
  virtual ~MenuItems() = default;
  virtual void SetVisible(MenuItem item, bool visible) = 0;
  virtual void SetEnabled(MenuItem item, bool enabled) = 0;
  virtual void SetChecked(MenuItem item, bool checked) = 0;
};

// TForm1 itself, and Panel1 as a whole.
class MainWindow {
 public:
  virtual ~MainWindow() = default;
  virtual void SetCaption(BytesView caption) = 0;
  virtual void ShowAndRaise() = 0;
  // The music pause: busy cursor on, Panel1 disabled, PopupMenu1 detached; and back.
  virtual void SetBusy(bool busy) = 0;
};

// TAboutBox, created for one use. The core sets the handlers of Radio1 (another item chosen) and
// Erasebtn before showing it; the front calls them while the box is up.
class AboutBox {
 public:
  virtual ~AboutBox() = default;
  virtual void SetCaption(BytesView caption) = 0;
  virtual void SetComment(BytesView comment) = 0;
  virtual void SetEditVisible(bool visible) = 0;
  virtual void SetEditText(BytesView text) = 0;
  virtual Bytes EditText() const = 0;
  virtual void SetRadioVisible(bool visible) = 0;
  virtual void SetRadioItem(int item) = 0;  // 1..4; selects without raising the handler
  virtual int RadioItem() const = 0;
  virtual void SetEraseVisible(bool visible) = 0;
  virtual void SetClientHeight(int height) = 0;
  virtual void FocusOk() = 0;
  virtual void FocusEdit() = 0;
  // Modal until closed; true when closed with Ok. A front whose main window is closed meanwhile
  // throws ApplicationClosing out of it.
  virtual bool ShowModal() = 0;

  std::function<void()> on_radio_click;
  std::function<void()> on_erase_click;
};

// Thrown by a front out of a modal loop when the program is ending. It is no std::exception, so no
// handler of the core catches it; the operation that showed the box is left unfinished.
struct ApplicationClosing {};

// Something of a novel's files that the reader passed over and went on without, which the person
// reading should hear of all the same.
enum class NoticeKind {
  kSoundTooLarge,  // a sound or music file above kMaxMediaFileSize: not played
  kSlotNotCopied,  // a read-only novel's slot file that may not be copied (a link): read as fresh
};

struct Notice {
  NoticeKind kind;
  fs::path file;       // as found
  std::string reason;  // why, in the locale's words (an errno text); empty when the kind says it
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::unique_ptr<AboutBox> CreateAboutBox() = 0;
  // ODialog: an existing compiled novel, or nullopt when the reader cancels.
  virtual std::optional<fs::path> RunOpenDialog() = 0;
  // The general error report: a message box with the error's text (Shift-JIS).
  virtual void ReportError(BytesView text) = 0;
  // Told once as it happens; the reader's status words carry it too, until the page after turns,
  // so a front that shows them needs nothing more.
  virtual void ShowNotice(const Notice& notice) { (void)notice; }
};

class MediaDeviceError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PlayResult { kSuccessful, kAborted, kFailure };

// Player1. Open and Play throw MediaDeviceError. A play with the notification request on ends with
// one notification to the front (kSuccessful at the end of the file, kAborted when closed first),
// which the front hands to Player1Notify from its event loop. Playing a file that has reached its end
// starts it again from the beginning.
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  virtual void SetFileName(const fs::path& file) = 0;
  virtual void Open() = 0;
  virtual void SetNotify(bool notify) = 0;
  virtual void Play() = 0;
  virtual void Close() = 0;
};

// TForm2 and its bitmap. LoadPicture throws std::runtime_error (text in the locale's encoding) for a
// file that is not a picture; that ends the page with the general error report.
class GraphicWindow {
 public:
  virtual ~GraphicWindow() = default;
  virtual void LoadPicture(const fs::path& file) = 0;
  virtual int PictureWidth() const = 0;
  virtual int PictureHeight() const = 0;
  virtual void SetClientSize(int width, int height) = 0;
  virtual int OuterWidth() const = 0;
  virtual int OuterHeight() const = 0;
  virtual void SetOuterWidth(int width) = 0;
  virtual void SetOuterHeight(int height) = 0;
  virtual void ShowOnTop() = 0;  // show, bring to the front, stay on top
  virtual void Hide() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;
  virtual void ProcessMessages() = 0;
  virtual uint32_t TickCount() = 0;  // milliseconds
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
  // Detached, without a shell; the result is not awaited and failures are ignored.
  virtual void StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) = 0;
};

// A lock on a novel, released when destroyed.
class NovelLock {
 public:
  virtual ~NovelLock() = default;
};

// A novel's program as it would be started, for the reader to agree to first: a novel is someone
// else's work, and its programs run with the reader's user.
struct ProgramRequest {
  Bytes title;         // the novel's title (Shift-JIS)
  fs::path novel;      // its .kab
  Bytes novel_sha256;  // the .kab's digest: with the path, the novel's identity
  fs::path program;    // argv[0] as it will be started
  std::vector<Bytes> arguments;
};

// The reader's choices; kDoNotRun is the default, for a closed question too.
enum class ProgramAnswer { kDoNotRun, kRunOnce, kAlways, kNever };

// Trap: "always" and "never" belong to one novel identity, its path and its digest; a changed
// .kab is a new novel and is asked about again. A front that cannot ask answers kDoNotRun.
class ProgramConsent {
 public:
  virtual ~ProgramConsent() = default;
  // kAlways or kNever as remembered for the request's novel; nullopt when nothing is.
  virtual std::optional<ProgramAnswer> RememberedAnswer(const ProgramRequest& request) = 0;
  virtual void RememberAnswer(const ProgramRequest& request, ProgramAnswer answer) = 0;
  virtual ProgramAnswer AskToRunProgram(const ProgramRequest& request) = 0;
  // A program that was found but not started (forbidden, refused); the front may say so.
  virtual void ProgramNotStarted(const ProgramRequest& request) = 0;
};

// The reader's files. Names are DOS names as the reader builds them (a directory, the novel's base
// name and an extension) or as a record gives them; the host finds what stands for them. The
// reader touches no file but through here.
class Storage {
 public:
  virtual ~Storage() = default;
  // The whole file the name stands for: a regular file of at most max_size bytes (kMax...FileSize
  // in formats/bytes.h). Throws IoError naming the file (as found, else as given).
  virtual Bytes ReadFile(BytesView name, uint64_t max_size) = 0;
  // The regular file the name stands for, to hand to the player or the graphic window; nullopt
  // when there is none. One bigger than kMaxMediaFileSize throws IoError (EFBIG).
  virtual std::optional<fs::path> FindFile(BytesView name) = 0;
  // While on, the directory listings that FindFile reads for names that miss are
  // kept and read again only after it is turned off. The reader keeps them for one page: files
  // may come and go between pages, never inside one.
  virtual void KeepListings(bool keep) { (void)keep; }
  // Puts bytes in the place of the file the name stands for, whole or not at all. Throws
  // ReplaceError; the old file is whole unless created() says the new one took its place.
  virtual void ReplaceFile(BytesView name, BytesView bytes) = 0;
  // Puts a copy of a novel's user data file in the reader's own place: only a regular file, opened
  // without following a symbolic link (a novel's slot file may point at the reader's private
  // files), of at most kMaxUserDataFileSize; the copy is readable by the user alone. Throws IoError
  // naming from when it cannot be read, ReplaceError when the copy cannot be written.
  virtual void CopyUserDataFile(BytesView from, BytesView to) = 0;
  // Removes what a replace of the file that was killed half-way left behind, and nothing that a
  // save under way in another process is writing.
  virtual void RemoveStaleTemporaries(BytesView name) = 0;
  // The file attribute query: whether the current user may not write the file or its directory;
  // nullopt when the query fails (no such file).
  virtual std::optional<bool> QueryReadOnly(BytesView name) = 0;
  // Whether a new file can be created under the write probe's name; the probe does not stay.
  virtual bool CreateWriteProbe(const fs::path& file) = 0;
  // Where the user data of the novels in novel_directory go when neither that directory nor the
  // program's can take them: a directory of their own, readable by the user alone, so that novels
  // of one base name in two directories keep apart. Created when needed. Ends with "/".
  virtual Bytes FallbackUserDataDirectory(BytesView novel_directory) = 0;
  // Held while a novel is open, so that a second reader of the novel keeps off its user data.
  // nullptr when another reader holds it; an owner that holds nothing when no lock can be made here
  // (no runtime directory), since a reader must not be kept from its novel for that.
  virtual std::unique_ptr<NovelLock> LockNovel(BytesView novel) = 0;
  // The program file a program record names; nullopt when it is nowhere.
  virtual std::optional<fs::path> FindProgram(BytesView name) = 0;
  // A novel named on the command line: whether it exists and is no directory.
  virtual bool IsNovelFile(const fs::path& path) = 0;
  // The absolute form of a path the reader was given, without resolving links.
  virtual Bytes AbsolutePath(const fs::path& path) = 0;
  // The name of the file that keeps which pages of the novel (directory, base name) were read: in
  // the user's own data directory, since a novel's directory may be shared or read-only. Empty when
  // the host keeps none; the marks then last as long as the reading.
  virtual Bytes ReadMarksName(BytesView novel_directory, BytesView base_name) {
    (void)novel_directory;
    (void)base_name;
    return {};
  }
};

// What the core is given; the front owns every part.
struct Host {
  TextArea& memo;
  ChoiceButtons& buttons;
  MenuItems& menu;
  MainWindow& window;
  Dialogs& dialogs;
  MediaPlayer& player;
  GraphicWindow& graphic;
  Platform& platform;
  Storage& storage;
  ProgramConsent& consent;
};

}  // namespace kab::reader
