#include "fronts/term/interactive.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "formats/cp932.h"
#include "fronts/kit/settings_file.h"
#include "fronts/term/front.h"

namespace kab::reader::term {

namespace {

// How the keys are given: on a terminal each key acts at once; from a pipe or a file, one line is
// one key (an empty line is Enter).
constexpr const char* kHelpOnTerminal = "Keys (each acts at once):\n";
constexpr const char* kHelpOnLines = "Type a command and press Enter:\n";
// The keys that need no table row of their own: the buttons.
constexpr const char* kHelpButtons =
    "  Enter Space  press the button in focus (Next, the choice A, or 開く to open)\n"
    "  ← →          move the focus between the buttons (on a terminal)\n"
    "  a .. f       choose that choice\n"
    "  1 .. 6       choose the first to the sixth choice from the left\n";

// What the novel (or a file name) puts on the terminal, with its control characters escaped so that
// it cannot retitle the terminal, write its clipboard or fake a prompt; the line ends are ours.
std::string Shown(BytesView sjis) { return EscapeControlsUtf8(Cp932ToUtf8(sjis)); }
std::string ShownName(const std::string& name) { return EscapeControlsUtf8(name); }

std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

class InteractiveFront : public TermFront {
 public:
  explicit InteractiveFront(std::unique_ptr<NotifyingPlayer> player)
      : TermFront(std::move(player)), input_(STDIN_FILENO), keys_(STDIN_FILENO) {}

  int Run(const fs::path& program_directory, const std::optional<fs::path>& novel);

  std::optional<fs::path> ChooseNovel() override;
  void ShowError(BytesView text) override { Print("error: " + Shown(text) + "\n"); }
  ProgramAnswer AskToRunProgram(const ProgramRequest& request) override;
  void ProgramNotStarted(const ProgramRequest& request) override {
    Print("The program was not started: " + ShownName(request.program.string()) + "\n");
  }
  void ShowNotice(const Notice& notice) override {
    std::fputs(NoticeLine(notice, ShownName(notice.file.string())).c_str(), stderr);
  }

 protected:
  bool RunModal(TermAboutBox& box) override;

 private:
  // One key of the page, from either kind of input.
  void Execute(const Key& key);
  void Press(int number);
  // A press by the reader's PressLabel or PressPlace; false where no choice stood there.
  bool PressChoice(const std::function<bool()>& press);
  void PressDefault();
  void MoveFocus(int step);  // -1 to the left, +1 to the right
  void OpenNovel();
  void TemporarySave();
  void OpenTemporarySave();
  void SwitchMid();
  void SwitchWav();
  void SwitchOther();
  void ShowAgain() { Render(true); }
  void QuitReading() { MarkClosing(); }
  void PrintHelp();
  void ShowVersion();
  void ShowSwitches();
  void ShowBacklog();
  void GoBack();
  void RenderButtons();
  // The next key of the page: one key on a terminal, one line otherwise; kEnd at the end of input.
  Key NextKey();
  void CycleSkip();
  void ToggleAuto();
  // While auto-advance is on, the reading time that passed as NextKey waited: pages it turned are
  // drawn, and the prompt is given again.
  void PassWaitingTime(uint64_t ms);
  // A line "status: ..." when the status words have changed since the last one.
  void ShowStatus();
  void Render(bool always);
  void PrintBox(const TermAboutBox& box);
  // The reader's answer; nullopt once the input has ended, which quits. Ask takes one key on a
  // terminal (Enter is the empty answer), AskLine a typed line there too.
  std::optional<std::string> Ask(const std::string& question);
  std::optional<std::string> AskLine(const std::string& question);
  // Marks the program as ending; false, for a box's loop to return.
  bool Quit();
  static void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  struct Command {
    char key;
    void (InteractiveFront::*run)();
    const char* help;  // the help's line, after the key
  };
  static const Command kCommands[];

  LineInput input_;
  KeyMode keys_;
  uint64_t drawn_memo_ = ~uint64_t(0);
  uint64_t drawn_buttons_ = ~uint64_t(0);
  Bytes shown_status_;
};

int InteractiveFront::Run(const fs::path& program_directory, const std::optional<fs::path>& novel) {
  kit_.RememberProgramAnswersIn(
      settings::ConfigDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")) / "programs.txt");
  Start(program_directory, novel);
  Print("kabplay: press Enter to open the novel, ? for help.\n");
  while (!closing()) {
    kit_.DeliverNotifications();
    if (closing()) break;
    Render(false);
    ShowStatus();
    Print("> ");
    const Key key = NextKey();
    if (key.kind == Key::kEnd) {
      Print("\n");
      break;
    }
    Execute(key);
  }
  Finish();
  return 0;
}

// The page's keys besides the buttons, in the order the help lists them.
const InteractiveFront::Command InteractiveFront::kCommands[] = {
    {'n', &InteractiveFront::OpenNovel, "open a novel (テキストの選択 / テキストを開く)"},
    {'t', &InteractiveFront::TemporarySave, "temporary save (一時保存)"},
    {'o', &InteractiveFront::OpenTemporarySave, "open the temporary save (一時保存を開く)"},
    {'m', &InteractiveFront::SwitchMid, "switch playing .MID files on or off"},
    {'w', &InteractiveFront::SwitchWav, "switch playing .WAV files on or off"},
    {'x', &InteractiveFront::SwitchOther, "switch playing other sound files on or off"},
    // The letters a to f only ever choose: a key that chose on one page and did something else on
    // another would end a story for a reader who wanted the history.
    {'l', &InteractiveFront::ShowBacklog, "backlog: the pages read so far (h and PageUp too)"},
    {'h', &InteractiveFront::ShowBacklog, nullptr},
    {'p', &InteractiveFront::GoBack, "back one page (Backspace too)"},
    {'s', &InteractiveFront::CycleSkip, "skip read pages: off, then read pages, then all pages offering only Next, then off"},
    {'u', &InteractiveFront::ToggleAuto, "auto-advance on or off (on a terminal: pages offering only Next turn by themselves)"},
    {'v', &InteractiveFront::ShowVersion, "version of the novel (バージョン情報)"},
    {'r', &InteractiveFront::ShowAgain, "show the page again"},
    {'q', &InteractiveFront::QuitReading, "quit; the reading is saved in its slot"},
    {'?', &InteractiveFront::PrintHelp, "this help"},
};

Key InteractiveFront::NextKey() {
  const auto woken = [this] {
    wakeup_.Drain();
    kit_.PlayEnded();
  };
  if (keys_.active()) {
    // Auto-advance needs time to pass while no key comes: the wait is cut into slices, each one
    // handed to the reader as reading time.
    constexpr int kAutoSliceMs = 100;
    Key key;
    for (;;) {
      const bool waiting = reader().AutoAdvanceWait().has_value();
      const auto since = std::chrono::steady_clock::now();
      key = input_.ReadKey(wakeup_.read_fd(), woken, waiting ? kAutoSliceMs : -1);
      if (key.kind != Key::kTimeout) break;
      const auto passed = std::chrono::steady_clock::now() - since;
      PassWaitingTime(uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(passed).count()));
      if (closing()) return {Key::kEnd};
    }
    // The key typed stays on the screen after the prompt, as a line would.
    if (key.kind == Key::kChar && key.ch != ' ') Print(std::string(1, key.ch));
    if (key.kind != Key::kEnd) Print("\n");
    return key;
  }
  std::optional<std::string> line = input_.ReadLine(wakeup_.read_fd(), woken);
  if (!line) return {Key::kEnd};
  const std::string command = Trim(*line);
  if (command.empty()) return {Key::kEnter};
  if (command.size() != 1) return {Key::kOther};
  return {Key::kChar, command[0]};
}

void InteractiveFront::Execute(const Key& key) {
  switch (key.kind) {
    case Key::kEnter: return PressDefault();
    case Key::kLeft: return MoveFocus(-1);
    case Key::kRight: return MoveFocus(+1);
    case Key::kPageUp: return ShowBacklog();
    case Key::kBackspace: return GoBack();
    case Key::kChar: break;
    default: return Print("Unknown command; ? for help.\n");
  }
  if (key.ch == ' ') return PressDefault();
  // The n-th choice from the left, as in the window, or the choice of that letter.
  if (key.ch >= '1' && key.ch <= '6') {
    if (!PressChoice([&] { return reader().PressPlace(key.ch - '0'); }))
      Print(std::string("There is no choice ") + key.ch + ".\n");
    return;
  }
  const char lower = char(std::tolower(static_cast<unsigned char>(key.ch)));
  if (lower >= 'a' && lower <= 'f') {
    const char letter = char(std::toupper(static_cast<unsigned char>(lower)));
    if (!PressChoice([&] { return reader().PressLabel(letter); }))
      Print(std::string("There is no choice ") + letter + ".\n");
    return;
  }
  for (const Command& command : kCommands) {
    if (command.key != lower) continue;
    (this->*command.run)();
    return;
  }
  Print("Unknown command; ? for help.\n");
}

void InteractiveFront::OpenNovel() {
  const MenuState& menu = reader().menu_state();
  kit_.RunHandler([&] { menu.project_visible ? reader().Project1Click() : reader().Fixed1Click(); });
}

void InteractiveFront::TemporarySave() {
  if (!reader().menu_state().temp_enabled) return Print("Nothing to save yet: open a novel first.\n");
  kit_.RunHandler([&] { reader().Temp1Click(); });
  if (closing()) return;
  // After the write-error notice, "saved" would be a lie.
  Print(reader().temp_saved().value_or(false) ? "Saved temporarily.\n" : "The temporary save was not written.\n");
}

void InteractiveFront::OpenTemporarySave() {
  if (!reader().menu_state().opentmp_enabled) return Print("There is no temporary save.\n");
  kit_.RunHandler([&] { reader().Opentmp1Click(); });
}

void InteractiveFront::SwitchMid() {
  kit_.RunHandler([&] { reader().SoundClick(SoundSwitch::kMID1); });
  ShowSwitches();
}

void InteractiveFront::SwitchWav() {
  kit_.RunHandler([&] { reader().SoundClick(SoundSwitch::kWAV1); });
  ShowSwitches();
}

void InteractiveFront::SwitchOther() {
  kit_.RunHandler([&] { reader().SoundClick(SoundSwitch::kOTHER1); });
  ShowSwitches();
}

void InteractiveFront::GoBack() {
  if (!reader().menu_state().back_enabled) return Print("There is no page to go back to.\n");
  kit_.reading().GoBack();
}

void InteractiveFront::PrintHelp() {
  std::string text = keys_.active() ? kHelpOnTerminal : kHelpOnLines;
  text += kHelpButtons;
  for (const Command& command : kCommands)
    if (command.help != nullptr) text += std::string("  ") + command.key + "            " + command.help + "\n";
  Print(text);
}

// The buttons stand from Button6 on the left to Button1 on the right.
void InteractiveFront::MoveFocus(int step) {
  const int focus = buttons_.focus();
  int number = focus;
  if (focus == 0) {
    for (int n = 1; n <= 6; ++n)
      if (buttons_.visible(n)) number = step > 0 ? std::max(number, n) : (number == 0 ? n : number);
  } else {
    for (int n = focus - step; n >= 1 && n <= 6; n -= step) {
      if (!buttons_.visible(n)) continue;
      number = n;
      break;
    }
  }
  if (number == 0) return Print("No button to move to.\n");
  buttons_.SetFocus(number);
  RenderButtons();
}

void InteractiveFront::Press(int number) {
  if (kit_.RunHandler([&] { reader().Button1Click(number); })) RunSkip();
}

bool InteractiveFront::PressChoice(const std::function<bool()>& press) {
  bool pressed = false;
  if (kit_.RunHandler([&] { pressed = press(); }) && pressed) RunSkip();
  return pressed;
}

void InteractiveFront::CycleSkip() {
  kit_.reading().CycleSkip();
  RunSkip();
}

void InteractiveFront::ToggleAuto() {
  kit_.reading().ToggleAutoAdvance();
  if (!keys_.active() && kit_.reading().auto_advance())
    Print("Auto-advance turns pages only on a terminal; from a pipe it waits for the keys.\n");
}

void InteractiveFront::PassWaitingTime(uint64_t ms) {
  if (!kit_.reading().PassReadingTime(ms) || closing()) return;
  RunSkip();
  kit_.DeliverNotifications();
  if (closing()) return;
  Print("\n");
  Render(false);
  ShowStatus();
  Print("> ");
}

void InteractiveFront::ShowStatus() {
  const Bytes status = reader().view().status;
  if (status == shown_status_) return;
  shown_status_ = status;
  Print("status: " + (status.empty() ? std::string("-") : Shown(status)) + "\n");
}

void InteractiveFront::PressDefault() {
  int number = buttons_.focus();
  if (number == 0 && buttons_.visible(1)) number = 1;
  if (number == 0) return Print("No button to press.\n");
  Press(number);
}

void InteractiveFront::ShowVersion() {
  // About1Click: a plain about box with the loaded novel's version.
  kit_.RunHandler([&] {
    TermAboutBox box(*this);
    box.SetComment(reader().AboutComment());
    box.ShowModal();
  });
}

void InteractiveFront::ShowSwitches() {
  const MenuState& menu = reader().menu_state();
  auto mark = [](bool on) { return on ? "on " : "off"; };
  Print(std::string("Sound: .MID ") + mark(menu.mid) + "  .WAV " + mark(menu.wav) + "  other " +
        mark(menu.other) + "\n");
}

void InteractiveFront::ShowBacklog() {
  const std::deque<BacklogPage>& pages = reader().backlog().pages();
  if (pages.empty()) return Print("Nothing has been read yet.\n");
  std::string out = "\n── backlog ──\n";
  for (size_t i = 0; i < pages.size(); ++i) {
    if (i > 0) out += "·\n";
    for (const Bytes& line : pages[i].lines) out += Shown(line) + "\n";
    if (i + 1 < pages.size()) out += "  → " + Shown(pages[i].pressed) + "\n";
  }
  Print(out + "── now ──\n");
}

void InteractiveFront::Render(bool always) {
  if (!always && memo_.version() == drawn_memo_ && buttons_.version() == drawn_buttons_) return;
  drawn_memo_ = memo_.version();
  drawn_buttons_ = buttons_.version();
  std::string out = "\n── " + Shown(window_.caption()) + " ──\n";
  for (const Bytes& line : memo_.lines()) out += Shown(line) + "\n";
  const ReaderView& state = reader().view();
  if (graphic_.visible())
    out += "[picture " + ShownName(graphic_.file().filename().string()) + ", " + std::to_string(graphic_.PictureWidth()) +
           "x" + std::to_string(graphic_.PictureHeight()) + "]\n";
  if (!state.player_file.empty()) {
    const std::string sound = Cp932ToUtf8(state.player_file);
    out += "[sound " + ShownName(sound.substr(sound.find_last_of("/\\") + 1)) + "]\n";
  }
  Print(out);
  RenderButtons();
}

void InteractiveFront::RenderButtons() {
  std::string row;
  for (int number = 6; number >= 1; --number) {
    if (!buttons_.visible(number)) continue;
    row += (number == buttons_.focus() ? "[*" : "[") + Shown(buttons_.caption(number)) + "] ";
  }
  if (!row.empty()) Print(row + "\n");
}

void InteractiveFront::PrintBox(const TermAboutBox& box) {
  Print("┌ " + Shown(box.caption()) + "\n│ " + Shown(box.comment()) + "\n");
}

bool InteractiveFront::RunModal(TermAboutBox& box) {
  PrintBox(box);
  for (;;) {
    if (box.radio_visible()) {
      std::optional<std::string> answer =
          Ask("Slot 1-4 (now " + std::to_string(box.RadioItem()) + "), e = erase, Enter = Ok, q = quit: ");
      if (!answer) return false;
      const std::string text = Trim(*answer);
      if (text.empty()) return true;
      if (text == "q" || text == "Q") return Quit();
      if (text == "e" || text == "E") {
        box.PressErase();
      } else if (text.size() == 1 && text[0] >= '1' && text[0] <= '4') {
        box.ChooseRadio(text[0] - '0');
      } else {
        Print("Type 1, 2, 3 or 4, e, or just Enter.\n");
        continue;
      }
      PrintBox(box);
    } else if (box.edit_visible()) {
      std::optional<std::string> answer =
          AskLine("Answer (Enter keeps \"" + Shown(box.EditText()) + "\", Ctrl-D quits): ");
      if (!answer) return false;
      if (answer->empty()) return true;
      std::optional<Bytes> sjis = Utf8ToCp932(*answer);
      if (!sjis) {
        Print("That text cannot be written in Shift-JIS; try again.\n");
        continue;
      }
      box.TypeEdit(*sjis);
      return true;
    } else {
      std::optional<std::string> answer = Ask("Enter = Ok, q = quit: ");
      if (!answer) return false;
      const std::string text = Trim(*answer);
      if (text == "q" || text == "Q") return Quit();
      return true;
    }
  }
}

std::optional<std::string> InteractiveFront::Ask(const std::string& question) {
  if (!keys_.active()) return AskLine(question);
  Print(question);
  const Key key = input_.ReadKey();
  if (key.kind == Key::kChar && key.ch != ' ') Print(std::string(1, key.ch));
  Print("\n");
  switch (key.kind) {
    case Key::kEnd:
      Quit();
      return std::nullopt;
    case Key::kEnter: return std::string();
    case Key::kChar: return key.ch == ' ' ? std::string() : std::string(1, key.ch);
    default: return std::string("?");
  }
}

std::optional<std::string> InteractiveFront::AskLine(const std::string& question) {
  // A typed answer is edited and echoed by the terminal itself; its mode is given back before the
  // question shows, so that nothing is typed into key mode.
  keys_.Pause();
  Print(question);
  std::optional<std::string> answer = input_.ReadLine();
  keys_.Resume();
  if (!answer) {
    Print("\n");
    Quit();
  }
  return answer;
}

bool InteractiveFront::Quit() {
  MarkClosing();
  return false;
}

ProgramAnswer InteractiveFront::AskToRunProgram(const ProgramRequest& request) {
  std::string command = ShownName(request.program.string());
  for (const Bytes& argument : request.arguments) command += " \"" + Shown(argument) + "\"";
  Print("The novel \"" + Shown(request.title) + "\" (" + ShownName(request.novel.string()) +
        ") wants to start a program:\n  " + command + "\n");
  for (;;) {
    std::optional<std::string> answer =
        Ask("Run it? o = once, a = always for this novel, n = never for this novel, Enter = do not run: ");
    if (!answer) return ProgramAnswer::kDoNotRun;
    const std::string text = Trim(*answer);
    if (text.empty()) return ProgramAnswer::kDoNotRun;
    if (text == "o" || text == "O") return ProgramAnswer::kRunOnce;
    if (text == "a" || text == "A") return ProgramAnswer::kAlways;
    if (text == "n" || text == "N") return ProgramAnswer::kNever;
    Print("Type o, a or n, or just Enter.\n");
  }
}

std::optional<fs::path> InteractiveFront::ChooseNovel() {
  // At the end of input the kit's closing guard leaves the opening unfinished.
  std::optional<std::string> answer = AskLine("Novel to open (a .kab file; Enter cancels): ");
  if (!answer) return std::nullopt;
  const std::string name = Trim(*answer);
  if (name.empty()) return std::nullopt;
  std::error_code error;
  if (!fs::is_regular_file(name, error)) {
    Print("No such file: " + ShownName(name) + "\n");
    return std::nullopt;
  }
  fs::path chosen = fs::absolute(name, error);
  return error ? fs::path(name) : chosen;
}

}  // namespace

int RunInteractive(const fs::path& program_directory, const std::optional<fs::path>& novel,
                   std::unique_ptr<NotifyingPlayer> player) {
  InteractiveFront front(std::move(player));
  return front.Run(program_directory, novel);
}

}  // namespace kab::reader::term
