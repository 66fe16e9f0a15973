#include "fronts/term/batch.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <string>

#include "formats/cp932.h"
#include "sound/silent_player.h"

namespace kab::reader::term {

namespace {

// One input line, split so that a path or typed text keeps its own blanks in rest while a button
// or slot number is ready in number.
struct Command {
  std::string word;
  std::string rest;  // the bytes after the first blank, as they stand
  int number = 0;    // rest read as a decimal number; 0 when it is none
};

Command ParseCommand(const std::string& line) {
  Command command;
  const size_t blank = line.find(' ');
  command.word = line.substr(0, blank);
  if (blank != std::string::npos) command.rest = line.substr(blank + 1);
  const size_t first = command.rest.find_first_not_of(' ');
  const size_t last = command.rest.find_last_not_of(' ');
  // Blanks around the number are dropped and the whole remainder must be digits: "press  3 " gives
  // 3, while "press 3x" stops before the end and leaves 0, as does a value too large for int.
  if (first != std::string::npos) {
    const char* begin = command.rest.data() + first;
    const char* end = command.rest.data() + last + 1;
    int value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error == std::errc() && stop == end) command.number = value;
  }
  return command;
}

class BatchFront : public TermFront {
 public:
  BatchFront(const BatchOptions& options, std::unique_ptr<NotifyingPlayer> player)
      : TermFront(std::move(player)),
        utf8_(options.utf8),
        allow_programs_(options.allow_programs),
        input_(STDIN_FILENO) {
  }

  int Run(const BatchOptions& options);

  std::optional<fs::path> ChooseNovel() override;
  void ShowError(BytesView text) override;
  ProgramAnswer AskToRunProgram(const ProgramRequest&) override {
    return allow_programs_ ? ProgramAnswer::kRunOnce : ProgramAnswer::kDoNotRun;
  }
  void ProgramNotStarted(const ProgramRequest& request) override;
  void ShowNotice(const Notice& notice) override {
    std::fputs(NoticeLine(notice, notice.file.string()).c_str(), stderr);
  }

 protected:
  bool RunModal(TermAboutBox& box) override;

 private:
  std::optional<std::string> NextLine(bool top_level);
  // A command of the main window, with no box up.
  void ExecuteMain(const Command& command, const std::string& line);
  void EndPlay(const std::string& line);
  // A handler that may show a page, then the skip that page lets run.
  template <typename Fn>
  void RunPageHandler(Fn&& handler);
  void ReadingCommand(const Command& command, const std::string& line);
  void Show();
  void ShowBacklog();
  void Ignore(const std::string& line, const char* reason) const;
  Bytes Text(BytesView sjis) const { return utf8_ ? Cp932ToUtf8(sjis) : Bytes(sjis); }
  void Write(const std::string& text) const;

  bool utf8_;
  bool allow_programs_;
  LineInput input_;
  std::optional<fs::path> last_open_path_;
};

int BatchFront::Run(const BatchOptions& options) {
  Start(options.program_directory, options.novel);
  while (!closing()) {
    kit_.DeliverNotifications();
    // Delivering notifications can itself close the reader; without this second check one more
    // line would be read and waited for.
    if (closing()) break;
    std::optional<std::string> line = NextLine(true);
    if (!line) break;
    const Command command = ParseCommand(*line);
    if (command.word == "quit") break;
    ExecuteMain(command, *line);
  }
  // Reached by quit, end of input and closing alike. The result is 0 even after errors, which show
  // only as "error:" lines in the output.
  Finish();
  return 0;
}

std::optional<std::string> BatchFront::NextLine(bool top_level) {
  // Between commands the player's ends of play are handed on as they come; inside a modal box they
  // wait until the handler that showed it has returned.
  if (!top_level) return input_.ReadLine();
  // The wakeup is drained before PlayEnded, so a signal that comes during the handling is not
  // wiped out with the old one.
  return input_.ReadLine(wakeup_.read_fd(), [this] {
    wakeup_.Drain();
    kit_.PlayEnded();
  });
}

void BatchFront::ExecuteMain(const Command& command, const std::string& line) {
  const MenuState& menu = reader().menu_state();
  const std::string& word = command.word;
  if (word == "show") {
    Show();
  } else if (word == "press") {
    if (!buttons_.visible(command.number)) return Ignore(line, "no such button is visible");
    RunPageHandler([&] { reader().Button1Click(command.number); });
  } else if (word == "open" && !command.rest.empty()) {
    if (!menu.project_visible) return Ignore(line, "the menu offers no choice of a novel");
    last_open_path_ = fs::path(command.rest);
    RunPageHandler([&] { reader().Project1Click(); });
  } else if (word == "open") {
    if (menu.project_visible) return Ignore(line, "no novel was named on the command line");
    RunPageHandler([&] { reader().Fixed1Click(); });
  } else if (word == "temp") {
    if (!menu.temp_enabled) return Ignore(line, "the temporary save is disabled");
    kit_.RunHandler([&] { reader().Temp1Click(); });
  } else if (word == "opentemp") {
    if (!menu.opentmp_enabled) return Ignore(line, "opening the temporary save is disabled");
    RunPageHandler([&] { reader().Opentmp1Click(); });
  } else if (word == "skip" || word == "auto" || word == "tick" || word == "status") {
    ReadingCommand(command, line);
  } else if (word == "sound") {
    std::optional<SoundSwitch> item;
    if (command.rest == "mid") item = SoundSwitch::kMID1;
    if (command.rest == "wav") item = SoundSwitch::kWAV1;
    if (command.rest == "other") item = SoundSwitch::kOTHER1;
    if (!item) return Ignore(line, "the sound switches are mid, wav and other");
    kit_.RunHandler([&] { reader().SoundClick(*item); });
  } else if (word == "musicend") {
    EndPlay(line);
  } else if (word == "backlog") {
    ShowBacklog();
  } else if (word == "back") {
    if (!menu.back_enabled) return Ignore(line, "there is no page to go back to");
    kit_.reading().GoBack();
  } else if (word == "slot" || word == "erase" || word == "type" || word == "ok") {
    Ignore(line, "no dialog is up");
  } else if (!line.empty()) {
    Ignore(line, "unknown command");
  }
}

// True means ok was given, false that the run is closing. Other commands leave the box up and read
// on, and those of the main window are refused because the handler that showed the box has not
// returned yet.
bool BatchFront::RunModal(TermAboutBox& box) {
  for (;;) {
    std::optional<std::string> line = NextLine(false);
    const Command command = ParseCommand(line.value_or(""));
    const std::string& word = command.word;
    // The end of input quits as "quit" does; the kit leaves what showed the box unfinished.
    if (!line || word == "quit") {
      MarkClosing();
      return false;
    }
    if (word == "ok") return true;
    if (word == "show") {
      Show();
    } else if (word == "backlog") {
      ShowBacklog();
    } else if (word == "slot") {
      if (!box.ChooseRadio(command.number)) Ignore(*line, "the dialog offers no such slot");
    } else if (word == "erase") {
      if (!box.PressErase()) Ignore(*line, "the dialog has no erase button");
    } else if (word == "type") {
      // The bytes count as Shift-JIS unless UTF-8 was asked for. A failed conversion leaves the
      // edit box as it was and the dialog up.
      Bytes text = command.rest;
      if (utf8_) {
        std::optional<Bytes> converted = Utf8ToCp932(command.rest);
        if (!converted) {
          Ignore(*line, "the text has no Shift-JIS form");
          continue;
        }
        text = *converted;
      }
      if (!box.TypeEdit(text)) Ignore(*line, "the dialog has no edit box");
    } else if (word == "musicend") {
      EndPlay(*line);
    } else if (word == "press" || word == "open" || word == "temp" || word == "opentemp" || word == "sound" ||
               word == "back" || word == "skip" || word == "auto" || word == "tick" || word == "status") {
      Ignore(*line, "a dialog is up");
    } else if (!line->empty()) {
      Ignore(*line, "unknown command");
    }
  }
}

template <typename Fn>
void BatchFront::RunPageHandler(Fn&& handler) {
  // A false from RunHandler holds the skip back, so only a handler that ran through leads on to
  // further pages.
  if (kit_.RunHandler(handler)) RunSkip();
}

void BatchFront::ReadingCommand(const Command& command, const std::string& line) {
  const std::string& word = command.word;
  if (word == "skip") {
    std::optional<SkipMode> mode;
    if (command.rest == "read") mode = SkipMode::kRead;
    if (command.rest == "all") mode = SkipMode::kAll;
    if (command.rest == "off") mode = SkipMode::kOff;
    if (!mode) return Ignore(line, "skip is read, all or off");
    kit_.reading().ChooseSkip(*mode);
    RunSkip();
  } else if (word == "auto") {
    if (command.rest != "on" && command.rest != "off") return Ignore(line, "auto is on or off");
    kit_.reading().SetAutoAdvance(command.rest == "on");
  } else if (word == "tick") {
    uint64_t ms = 0;
    const char* end = command.rest.data() + command.rest.size();
    auto [stop, error] = std::from_chars(command.rest.data(), end, ms);
    if (command.rest.empty() || error != std::errc() || stop != end) return Ignore(line, "tick takes milliseconds");
    if (kit_.reading().PassReadingTime(ms) && !kit_.closing()) RunSkip();
  } else {
    const Bytes status = reader().view().status;
    Write("status: " + (status.empty() ? std::string("-") : Text(status)) + "\n");
  }
}

void BatchFront::EndPlay(const std::string& line) {
  // Only the silent player can be told that a play is over; with any other player the cast gives
  // null and the command is refused.
  auto* silent = dynamic_cast<SilentPlayer*>(player_.get());
  if (silent == nullptr) return Ignore(line, "plays end by themselves without --no-sound");
  silent->EndPlay();
}

std::optional<fs::path> BatchFront::ChooseNovel() {
  // The open dialog accepts only a file that exists, and names it by its full path.
  std::error_code error;
  if (!last_open_path_ || !fs::is_regular_file(*last_open_path_, error)) return std::nullopt;
  fs::path chosen = fs::absolute(*last_open_path_, error);
  // If the full path cannot be formed, the path is returned as it was typed.
  return error ? *last_open_path_ : chosen;
}

void BatchFront::ShowError(BytesView text) { Write("error: " + Text(text) + "\n"); }

void BatchFront::Show() {
  const ReaderView& state = reader().view();
  const MenuState& menu = reader().menu_state();
  std::string out = "caption: " + Text(window_.caption()) + "\n";
  out += "memo:\n";
  for (const Bytes& line : memo_.lines()) out += "|" + Text(line) + "\n";
  std::string buttons;
  for (int number = 6; number >= 1; --number) {
    if (!buttons_.visible(number)) continue;
    if (!buttons.empty()) buttons += ' ';
    buttons += std::to_string(number) + "=" + Text(buttons_.caption(number));
  }
  out += "buttons: " + buttons + "\n";
  const int focus = buttons_.focus();
  out += "focus: " + (focus == 0 ? std::string("-") : std::to_string(focus)) + "\n";
  if (const TermAboutBox* box = top_box())
    out += "dialog: " + Text(box->caption()) + " | " + Text(box->comment()) + "\n";
  out += "colours: " + std::to_string(int(state.background)) + " " + std::to_string(int(state.text_colour)) + "\n";
  out += "sound: " + (state.player_file.empty() ? std::string("-") : Text(state.player_file)) + "\n";
  out += "picture: " + (state.shown_picture.empty() ? std::string("-") : Text(state.shown_picture)) + "\n";
  std::string items;
  auto add = [&](bool on, const char* name) {
    if (!on) return;
    if (!items.empty()) items += ' ';
    items += name;
  };
  add(menu.temp_enabled, "Temp1");
  add(menu.opentmp_enabled, "Opentmp1");
  add(menu.mid, "MID1");
  add(menu.wav, "WAV1");
  add(menu.other, "OTHER1");
  out += "menu: " + items + "\n.\n";
  Write(out);
}

// The pages of the reading oldest first, the current one last: its lines, then for each page but
// the current one the caption pressed after it; "-" between pages, "." at the end.
void BatchFront::ShowBacklog() {
  // Three pages give two ">" lines and two "-" lines; an empty backlog gives just the closing ".".
  const std::deque<BacklogPage>& pages = reader().backlog().pages();
  std::string out;
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) out += "-\n";
    for (const Bytes& line : pages[i].lines) out += "|" + Text(line) + "\n";
    if (i + 1 < pages.size()) out += "> " + Text(pages[i].pressed) + "\n";
  }
  Write(out + ".\n");
}

// AskToRunProgram agrees whenever programs are allowed, so a refusal in that case is put down to
// the settings.
void BatchFront::ProgramNotStarted(const ProgramRequest& request) {
  std::string line = request.program.string();
  for (const Bytes& argument : request.arguments) line += " " + Text(argument);
  std::fprintf(stderr, "kabplay: program not started (%s): %s\n",
               allow_programs_ ? "forbidden by the settings" : "no --allow-programs", line.c_str());
}

void BatchFront::Ignore(const std::string& line, const char* reason) const {
  std::fprintf(stderr, "kabplay: ignored (%s): %s\n", reason, line.c_str());
}

void BatchFront::Write(const std::string& text) const {
  std::fwrite(text.data(), 1, text.size(), stdout);
  // Standard output into a pipe is buffered in blocks; without the flush, a program waiting for
  // the reply before its next command could wait forever.
  std::fflush(stdout);
}

}  // namespace

// The front takes over the player, and both last for this one run.
int RunBatch(const BatchOptions& options, std::unique_ptr<NotifyingPlayer> player) {
  BatchFront front(options, std::move(player));
  return front.Run(options);
}

}  // namespace kab::reader::term
