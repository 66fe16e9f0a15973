#include "fronts/term/interactive.h"

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "formats/cp932.h"
#include "fronts/kit/settings_file.h"
#include "fronts/term/front.h"

namespace kab::reader::term {

namespace {

constexpr const char* kHelp =
    "Type a command and press Enter:\n"
    "  a .. f   choose that choice\n"
    "  Enter    press the button in focus (Next, the choice A, or 開く to open)\n"
    "  p        open a novel (テキストの選択 / テキストを開く)\n"
    "  t        temporary save (一時保存)\n"
    "  o        open the temporary save (一時保存を開く)\n"
    "  m w x    switch playing .MID, .WAV and other sound files on or off\n"
    "  v        version of the novel (バージョン情報)\n"
    "  s        skip: off, then read pages, then all pages offering only Next, then off again\n"
    "  r        show the page again\n"
    "  q        quit; the reading is saved in its slot\n"
    "  ?        this help\n";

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
      : TermFront(std::move(player)), input_(STDIN_FILENO) {}

  int Run(const fs::path& program_directory, const std::optional<fs::path>& novel);

  std::optional<fs::path> ChooseNovel() override;
  void ShowError(BytesView text) override { Print("error: " + Shown(text) + "\n"); }
  ProgramAnswer AskToRunProgram(const ProgramRequest& request) override;
  void ProgramNotStarted(const ProgramRequest& request) override {
    Print("The program was not started: " + ShownName(request.program.string()) + "\n");
  }

 protected:
  bool RunModal(TermAboutBox& box) override;

 private:
  void Execute(const std::string& command);
  void Press(int number);
  void PressDefault();
  void ShowVersion();
  void ShowSwitches();
  void CycleSkip();
  void RunSkip();
  // A line "status: ..." when the status words have changed since the last one.
  void ShowStatus();
  void Render(bool always);
  void PrintBox(const TermAboutBox& box);
  // The reader's answer; nullopt once the input has ended, which quits.
  std::optional<std::string> Ask(const std::string& question);
  // Marks the program as ending; false, for a box's loop to return.
  bool Quit();
  static void Print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  LineInput input_;
  uint64_t drawn_memo_ = ~uint64_t(0);
  uint64_t drawn_buttons_ = ~uint64_t(0);
  Bytes shown_status_;
};

int InteractiveFront::Run(const fs::path& program_directory, const std::optional<fs::path>& novel) {
  kit_.RememberProgramAnswersIn(
      qt::ConfigDirectory(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")) / "programs.txt");
  Start(program_directory, novel);
  Print("kabplay: press Enter to open the novel, ? for help.\n");
  while (!closing()) {
    kit_.DeliverNotifications();
    if (closing()) break;
    Render(false);
    ShowStatus();
    Print("> ");
    std::optional<std::string> line = input_.ReadLine(wakeup_.read_fd(), [this] {
      wakeup_.Drain();
      kit_.PlayEnded();
    });
    if (!line) {
      Print("\n");
      break;
    }
    Execute(Trim(*line));
  }
  Finish();
  return 0;
}

void InteractiveFront::Execute(const std::string& command) {
  const MenuState& menu = reader().menu_state();
  if (command.empty()) return PressDefault();
  if (command.size() != 1) {
    Print("Unknown command; ? for help.\n");
    return;
  }
  const char key = char(std::tolower(static_cast<unsigned char>(command[0])));
  if (key >= 'a' && key <= 'f') {
    const char letter = char(std::toupper(static_cast<unsigned char>(key)));
    for (int number = 1; number <= 6; ++number) {
      if (buttons_.visible(number) && buttons_.caption(number) == std::string(1, letter)) return Press(number);
    }
    Print(std::string("There is no choice ") + letter + ".\n");
    return;
  }
  switch (key) {
    case 'p':
      kit_.RunHandler([&] { menu.project_visible ? reader().Project1Click() : reader().Fixed1Click(); });
      break;
    case 't':
      if (!menu.temp_enabled) return Print("Nothing to save yet: open a novel first.\n");
      kit_.RunHandler([&] { reader().Temp1Click(); });
      if (!closing()) Print("Saved temporarily.\n");
      break;
    case 'o':
      if (!menu.opentmp_enabled) return Print("There is no temporary save.\n");
      kit_.RunHandler([&] { reader().Opentmp1Click(); });
      break;
    case 'm':
      kit_.RunHandler([&] { reader().SoundClick(SoundSwitch::kMID1); });
      ShowSwitches();
      break;
    case 'w':
      kit_.RunHandler([&] { reader().SoundClick(SoundSwitch::kWAV1); });
      ShowSwitches();
      break;
    case 'x':
      kit_.RunHandler([&] { reader().SoundClick(SoundSwitch::kOTHER1); });
      ShowSwitches();
      break;
    case 'v':
      ShowVersion();
      break;
    case 's':
      CycleSkip();
      break;
    case 'r':
      Render(true);
      break;
    case 'q':
      MarkClosing();
      break;
    case '?':
    case 'h':
      Print(kHelp);
      break;
    default:
      Print("Unknown command; ? for help.\n");
  }
}

void InteractiveFront::Press(int number) {
  if (kit_.RunHandler([&] { reader().Button1Click(number); })) RunSkip();
}

void InteractiveFront::CycleSkip() {
  const SkipMode next = reader().skip_mode() == SkipMode::kOff    ? SkipMode::kRead
                        : reader().skip_mode() == SkipMode::kRead ? SkipMode::kAll
                                                                  : SkipMode::kOff;
  reader().SetSkipMode(next);
  RunSkip();
}

// The skip runs to the page where it stops, which is drawn next; a novel whose read pages run in a
// circle stops after so many, as the batch mode does.
void InteractiveFront::RunSkip() {
  constexpr int kMaxSkippedPages = 100000;
  for (int pages = 0; pages < kMaxSkippedPages && reader().skip_mode() != SkipMode::kOff; ++pages) {
    bool stepped = false;
    if (!kit_.RunHandler([&] { stepped = reader().SkipStep(); }) || !stepped) return;
  }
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

void InteractiveFront::Render(bool always) {
  if (!always && memo_.version() == drawn_memo_ && buttons_.version() == drawn_buttons_) return;
  drawn_memo_ = memo_.version();
  drawn_buttons_ = buttons_.version();
  std::string out = "\n── " + Shown(window_.caption()) + " ──\n";
  for (const Bytes& line : memo_.lines()) out += Shown(line) + "\n";
  const ReaderView state = reader().view();
  if (graphic_.visible())
    out += "[picture " + ShownName(graphic_.file().filename().string()) + ", " + std::to_string(graphic_.PictureWidth()) +
           "x" + std::to_string(graphic_.PictureHeight()) + "]\n";
  if (!state.player_file.empty()) {
    const std::string sound = Cp932ToUtf8(state.player_file);
    out += "[sound " + ShownName(sound.substr(sound.find_last_of("/\\") + 1)) + "]\n";
  }
  std::string row;
  for (int number = 6; number >= 1; --number) {
    if (!buttons_.visible(number)) continue;
    row += (number == buttons_.focus() ? "[*" : "[") + Shown(buttons_.caption(number)) + "] ";
  }
  if (!row.empty()) out += row + "\n";
  Print(out);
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
          Ask("Answer (Enter keeps \"" + Shown(box.EditText()) + "\", Ctrl-D quits): ");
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
  Print(question);
  std::optional<std::string> answer = input_.ReadLine();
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
  Print("Novel to open (a .kab file; Enter cancels): ");
  std::optional<std::string> answer = input_.ReadLine();
  if (!answer) {
    // The kit's closing guard leaves the opening unfinished.
    Print("\n");
    Quit();
    return std::nullopt;
  }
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
