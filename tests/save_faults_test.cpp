// save_faults: saves of `kabplay --batch` under faults made in the real system calls by strace.
//
// A reference run under strace logs every openat, write, fsync, close, rename and fchmod; the calls
// between the creation of a "<name>.XXXXXX.tmp" file and the close of its directory after the rename
// are that save's own. The temporary name is random, so strace's -P cannot name it (-P compares
// whole paths, and a write's descriptor resolves to the temporary file); instead each save call is
// addressed by its ordinal among the process's calls of its kind (strace counts per thread, so the
// ordinal is counted per pid), which is the same in every run of the same script, and each trial
// checks in its own log that the injected call is the one meant. The script is fed a line at a time
// and the user data directory is read after every "show", so the state right after the faulted save
// is what is checked, not what later saves made of it.
//
// Trials: an error (ENOSPC, EIO) at every call of every save, and SIGKILL at every call; and SIGKILL
// at random moments of a long play. In CI the two errors take turns; KAB_FAULT_FULL=1 tries both,
// adds every call of a long play's saves and 200 random kills (scripts/fault-report.sh). Every run
// prints a "fault-report:" line per kind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;
using Snapshot = std::map<std::string, std::string>;  // file name in the novel directory -> bytes

constexpr std::chrono::milliseconds kReadTimeout{30000};
const char kTraced[] = "openat,flock,write,fsync,close,rename,fchmod";

bool FullRun() {
  const char* value = std::getenv("KAB_FAULT_FULL");
  return value != nullptr && *value != '\0' && std::strcmp(value, "0") != 0;
}

Snapshot Read(const fs::path& directory) {
  Snapshot files;
  for (const fs::directory_entry& entry : fs::directory_iterator(directory))
    files[entry.path().filename().string()] = kabtest::ReadFile(entry.path());
  return files;
}

bool IsTemporary(const std::string& name) { return name.size() > 4 && name.ends_with(".tmp"); }

// A user data file of the reader: 51 CR LF lines (50 from the eraser) of the right form.
bool WellFormed(const std::string& bytes) {
  const std::vector<std::string> lines = kabtest::SplitLines(bytes);
  if (!bytes.ends_with("\r\n") || (lines.size() != 51 && lines.size() != 50)) return false;
  static const std::regex flags("[01]{37}"), counters("[A-Z]{26}"), colour("[0-9]{1,3}");
  for (size_t n = 20; n < 47; ++n)
    if (!std::regex_match(lines[n], flags)) return false;
  if (!std::regex_match(lines[47], counters) || (lines[48] != "0" && lines[48] != "1")) return false;
  for (size_t n = 49; n < lines.size(); ++n)
    if (!std::regex_match(lines[n], colour)) return false;
  return !lines[0].empty() && !lines[1].empty();
}

struct RunRecord {
  std::vector<std::string> blocks;
  std::vector<Snapshot> snapshots;  // the novel directory right after each block
  Snapshot final;
  int exit_code = 0;
  bool timed_out = false;
};

// One save call of the reference run: its kind, its ordinal among the pid's calls of that kind,
// and the path it works on with the temporary file's random part blanked.
struct Call {
  std::string kind;
  int ordinal = 0;
  std::string key;
};

struct Save {
  std::string target;      // file name in the novel directory
  size_t block = 0;        // index of the first block printed after the save
  std::vector<Call> calls;
  size_t rename_at = 0;    // index in calls of the rename
};

std::string BlankTemporary(std::string text) {
  static const std::regex temporary(R"(\.[A-Za-z0-9]{6}\.tmp)");
  return std::regex_replace(text, temporary, ".XXXXXX.tmp");
}

// "1234 write(5</d/x.tmp>, ..." -> pid, kind and the key of the path it works on.
struct LogLine {
  std::string pid, kind, key, text;
};
std::optional<LogLine> ParseLogLine(const std::string& line) {
  static const std::regex call(R"(^(\d+) +(\w+)\((.*)$)");
  std::smatch m;
  if (!std::regex_match(line, m, call)) return std::nullopt;
  LogLine out{m[1], m[2], "", m[3]};
  static const std::regex quoted(R"re("([^"]*)")re"), fd_path(R"(^\d+<([^>]*)>)");
  std::smatch p;
  if (out.kind == "openat" || out.kind == "rename") {
    if (std::regex_search(out.text, p, quoted)) out.key = BlankTemporary(p[1]);
  } else if (std::regex_search(out.text, p, fd_path)) {
    out.key = BlankTemporary(p[1]);
  }
  return out;
}

std::vector<Save> FindSaves(const std::string& log, const fs::path& directory) {
  static const std::regex creation(R"re("([^"]*)\.[A-Za-z0-9]{6}\.tmp".*O_CREAT)re");
  std::map<std::string, std::map<std::string, int>> counts;  // pid -> kind -> calls so far
  std::map<std::string, size_t> shown;                       // pid -> blocks printed so far
  std::map<std::string, Save> open;                          // pid -> save in progress
  std::vector<Save> saves;
  const std::string dir = directory.string();
  for (std::string_view text : kabtest::SplitLineViews(log, "\n")) {
    std::optional<LogLine> line = ParseLogLine(std::string(text));
    if (!line) continue;
    int ordinal = ++counts[line->pid][line->kind];
    if (line->kind == "write" && line->text.starts_with("1<") &&
        line->text.find(", \"caption: ") != std::string::npos)
      ++shown[line->pid];
    std::smatch m;
    // Only the novel directory's saves: the read marks, written elsewhere, are no user data.
    if (!open.contains(line->pid) && line->kind == "openat" && std::regex_search(line->text, m, creation) &&
        fs::path(std::string(m[1])).parent_path() == directory) {
      Save save;
      save.target = fs::path(std::string(m[1])).filename().string();
      save.block = shown[line->pid];
      open[line->pid] = save;
    }
    auto it = open.find(line->pid);
    if (it == open.end()) continue;
    Save& save = it->second;
    save.calls.push_back({line->kind, ordinal, line->key});
    if (line->kind == "rename") save.rename_at = save.calls.size() - 1;
    if (line->kind == "close" && line->key == dir && save.rename_at != 0) {
      saves.push_back(save);
      open.erase(it);
    }
  }
  return saves;
}

struct Tally {
  int trials = 0;
  int lost = 0;         // a file neither the old nor the new one, or gone
  int torn = 0;         // a file that is not a whole user data file
  int missed = 0;       // the injection did not hit the call meant
  int no_notice = 0;    // a failed save without the write-error notice, or a notice without one
  int stuck = 0;        // the reader did not go on (no later state, timeout, bad exit)
  int leftovers = 0;    // temporary files left behind
  int not_killed = 0;   // a random kill that came after the run had ended
  int passed_over = 0;  // failed final saves with no show after them to see the notice
};

void Print(const std::string& kind, const Tally& t) {
  std::cout << "fault-report: " << kind << " trials=" << t.trials << " lost=" << t.lost << " torn=" << t.torn
            << " missed=" << t.missed << " no_notice=" << t.no_notice << " stuck=" << t.stuck
            << " temporaries_left=" << t.leftovers << " ended_before_kill=" << t.not_killed
            << " final_notice_passed_over=" << t.passed_over << std::endl;
}

const std::vector<std::string> kNovelA = {
    "TITLE=試験", "%1=名前は？,ハル", "#START", "!001", "!K+", "はじめ%1。", "?END", "SECOND",
    "#SECOND",    "!002",            "つぎ。", "?END",  "START"};
const std::vector<std::string> kNovelB = {"TITLE=別の話", "#BEGIN", "!Z+", "ここから。", "?END", "BEGIN"};

// The notices as "show" prints them: the write-error box, and the slot dialog after a failed erase.
std::string Notice() { return Sjis("dialog: KABブラウザ Dialog | ユーザーデータ書込み不能\n"); }
std::string EraseNotice() { return Sjis("dialog: 試験 | ユーザーデータ書込み不能\n"); }

class SaveFaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::signal(SIGPIPE, SIG_IGN);
    std::optional<fs::path> found = kabtest::FindOnPath("strace");
    if (!found) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh installs it)";
    strace_ = *found;
    fs::create_directories(dir_ / "template");
    fs::create_directories(dir_ / "prog");
    for (const auto& [name, lines] : {std::pair{"a", kNovelA}, std::pair{"b", kNovelB}}) {
      kabtest::WriteFile(dir_ / "template" / (std::string(name) + ".txt"), kabtest::SjisLines(lines));
      kabtest::RunOptions options;
      options.cwd = dir_ / "template";
      ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {std::string(name) + ".txt"}, options).exit_code, 0);
    }
  }

  fs::path novel_dir() const { return dir_ / "n"; }

  void Reset(const Snapshot& files) {
    // The read marks live outside the novel directory; each run starts without them, so that every
    // run makes the same calls.
    fs::remove_all(dir_ / "data");
    fs::remove_all(novel_dir());
    fs::create_directories(novel_dir());
    for (const auto& [name, bytes] : files) kabtest::WriteFile(novel_dir() / name, bytes);
  }

  std::vector<std::string> KabplayArgs() const {
    return {kabtest::Program("kabplay").string(), "--batch", "--no-sound"};
  }
  // argv[0] with the rest as its arguments, in the test's directory, its standard error in
  // stderr.txt.
  kabtest::PipedProcess Start(const std::vector<std::string>& argv) const {
    kabtest::RunOptions options;
    options.cwd = dir_.path();
    // LeakSanitizer cannot run under ptrace.
    options.env = {{"KAB_PROGRAM_DIR", (dir_ / "prog").string()}, {"ASAN_OPTIONS", "detect_leaks=0"},
                   {"XDG_DATA_HOME", (dir_ / "data").string()}};
    return {argv[0], {argv.begin() + 1, argv.end()}, options, dir_ / "stderr.txt"};
  }
  // The output up to and including the next line ".": a state always starts with its caption
  // line, so its end is a "." after a line end.
  static std::optional<std::string> ReadState(kabtest::PipedProcess& child) {
    return child.ReadUntil("\n.\n", kReadTimeout);
  }
  // --seccomp-bpf stops only at the traced calls, which makes a run several times faster; strace
  // 6.1 does not deliver an injected signal with it, so kills go without.
  std::vector<std::string> Strace(const std::string& trace, const std::string& inject, const fs::path& log,
                                  bool seccomp = true) const {
    std::vector<std::string> args = {strace_.string(), "-f", "-y", "-o", log.string(), "-e", "trace=" + trace};
    if (seccomp) args.insert(args.begin() + 2, "--seccomp-bpf");
    if (!inject.empty()) args.insert(args.end(), {"-e", "inject=" + inject});
    std::vector<std::string> kabplay = KabplayArgs();
    args.insert(args.end(), kabplay.begin(), kabplay.end());
    return args;
  }

  // Feeds the script a line at a time; stops feeding after block stop_after (the rest of the run
  // is then the end of input, which closes the reader as usual).
  RunRecord Drive(const std::vector<std::string>& argv, const std::vector<std::string>& script,
                  size_t stop_after = SIZE_MAX) {
    RunRecord record;
    {
      kabtest::PipedProcess child = Start(argv);
      for (const std::string& command : script) {
        child.Send(command + "\n");  // a program that has gone leaves its files to be checked
        if (command != "show") continue;
        std::optional<std::string> block = ReadState(child);
        if (!block) break;
        record.blocks.push_back(*block);
        record.snapshots.push_back(Read(novel_dir()));
        if (record.blocks.size() > stop_after) break;
      }
      child.CloseInput();
      while (std::optional<std::string> block = ReadState(child)) record.blocks.push_back(*block);
      record.timed_out = child.timed_out();
      if (record.timed_out) child.Signal(SIGKILL);
      record.exit_code = child.Wait().exit_code;
    }
    record.final = Read(novel_dir());
    return record;
  }

  const Snapshot& After(const RunRecord& run, size_t block) const {
    return block < run.snapshots.size() ? run.snapshots[block] : run.final;
  }
  static const std::string* Find(const Snapshot& files, const std::string& name) {
    auto it = files.find(name);
    return it == files.end() ? nullptr : &it->second;
  }

  // Every user data file of `now` (temporary files aside) against the allowed versions.
  void CheckFiles(const Snapshot& now, const Snapshot& before, const Snapshot& after, const std::string& target,
                  bool target_is_new, bool either, Tally& tally, const std::string& what) {
    std::set<std::string> names;
    for (const Snapshot* s : {&now, &before, &after})
      for (const auto& [name, bytes] : *s)
        if (!IsTemporary(name)) names.insert(name);
    for (const std::string& name : names) {
      const std::string* got = Find(now, name);
      const std::string* old_one = Find(before, name);
      const std::string* new_one = Find(after, name);
      bool ok;
      auto same = [&](const std::string* a) { return a ? got && *got == *a : got == nullptr; };
      if (name != target) {
        ok = same(old_one);
      } else {
        ok = either ? same(old_one) || same(new_one) : same(target_is_new ? new_one : old_one);
      }
      if (ok) continue;
      if (got && !WellFormed(*got) && (name.find(".D0") != std::string::npos || name.ends_with(".KA$")))
        ++tally.torn;
      else
        ++tally.lost;
      ADD_FAILURE() << what << ": " << name << " is neither the old nor the new file";
    }
    for (const auto& [name, bytes] : now) tally.leftovers += IsTemporary(name);
  }

  // Error and kill injection at every call of every save of the script.
  void InjectEverywhere(const std::vector<std::string>& script, Tally& errors, Tally& kills) {
    Snapshot initial = Read(novel_dir());
    Reset(initial);
    const fs::path profile_log = dir_ / "profile.log";
    RunRecord reference = Drive(Strace(kTraced, "", profile_log), script);
    ASSERT_EQ(reference.exit_code, 0) << kabtest::ReadFile(dir_ / "stderr.txt");
    std::vector<Save> saves = FindSaves(kabtest::ReadFile(profile_log), fs::canonical(novel_dir()));
    ASSERT_FALSE(saves.empty());
    for (size_t i = 1; i < saves.size(); ++i)
      ASSERT_FALSE(saves[i].block == saves[i - 1].block && saves[i].target == saves[i - 1].target)
          << "two saves of " << saves[i].target << " without a show between them";
    auto before_save = [&](const Save& save) -> const Snapshot& {
      return save.block == 0 ? initial : reference.snapshots[save.block - 1];
    };
    const fs::path log = dir_ / "trial.log";
    for (const Save& save : saves) {
      for (size_t c = 0; c < save.calls.size(); ++c) {
        const Call& call = save.calls[c];
        const std::string what = save.target + " " + call.kind + " #" + std::to_string(c + 1);
        // Both errors in the full run; in CI they take turns.
        std::vector<std::string> error_names = {"ENOSPC", "EIO"};
        if (!FullRun()) error_names.erase(error_names.begin() + long(c % 2));
        for (const std::string& error : error_names) {
          Reset(initial);
          std::string inject = call.kind + ":error=" + error + ":when=" + std::to_string(call.ordinal);
          RunRecord trial = Drive(Strace(call.kind, inject, log), script, save.block + 1);
          ++errors.trials;
          const std::string trial_log = kabtest::ReadFile(log);
          std::smatch hit;
          static const std::regex injected(R"(^\d+ +\w+\((.*)\(INJECTED\)$)", std::regex::multiline);
          std::string line = std::regex_search(trial_log, hit, injected) ? std::string(hit[0]) : "";
          std::optional<LogLine> parsed = ParseLogLine(line);
          if (!parsed || parsed->key != call.key) {
            ++errors.missed;
            ADD_FAILURE() << what << " " << error << ": injected " << (line.empty() ? "nothing" : line);
            continue;
          }
          // Closing the directory is the only call whose failure does not fail the save.
          const bool fails = c + 1 < save.calls.size();
          const bool is_new = c > save.rename_at;
          // The save at the close is the last thing a run does: no state is shown after it.
          const bool final_save = save.block == reference.blocks.size();
          bool prefix_ok = final_save || trial.blocks.size() > save.block;
          for (size_t b = 0; prefix_ok && b < save.block; ++b) prefix_ok = trial.blocks[b] == reference.blocks[b];
          if (!prefix_ok || trial.exit_code != 0 || trial.timed_out) {
            ++errors.stuck;
            ADD_FAILURE() << what << " " << error << ": the run went wrong (exit code " << trial.exit_code
                          << (trial.timed_out ? ", timed out" : "") << ", " << trial.blocks.size() << " blocks, "
                          << reference.blocks.size() << " in the reference)\n"
                          << (trial.blocks.size() > save.block ? trial.blocks[save.block] : "");
            continue;
          }
          CheckFiles(After(trial, save.block), before_save(save), After(reference, save.block), save.target, is_new,
                     false, errors, what + " " + error);
          const std::string shown = trial.blocks.size() > save.block ? trial.blocks[save.block] : "";
          const bool erase = shown.find(EraseNotice()) != std::string::npos;
          const bool notice = shown.find(Notice()) != std::string::npos || erase;
          // The save made while the program closes shows its notice too and waits for "ok"; a script
          // that shows nothing after its quit leaves only the files to tell.
          const bool unseen = final_save && shown.empty();
          errors.passed_over += fails && unseen;
          if (!unseen && notice != fails) {
            ++errors.no_notice;
            ADD_FAILURE() << what << " " << error << ": notice " << notice << " in\n" << shown;
          }
          // Went on: the state after the notice's Ok is the reference's, except after an eraser that
          // failed before its rename, which opens the old slot instead of a fresh one.
          if (save.block + 1 < reference.blocks.size()) {
            bool went_on = trial.blocks.size() > save.block + 1;
            if (went_on) {
              const std::string& next = trial.blocks[save.block + 1];
              if (erase && !is_new)
                went_on = next.find("dialog:") == std::string::npos && next.find("menu: Temp1") != std::string::npos;
              else
                went_on = next == reference.blocks[save.block + 1];
            }
            if (!went_on) {
              ++errors.stuck;
              ADD_FAILURE() << what << " " << error << ": the reader did not go on";
            }
          }
        }
        Reset(initial);
        RunRecord killed = Drive(Strace(call.kind, call.kind + ":signal=KILL:when=" + std::to_string(call.ordinal), log,
                                         false),
                                 script);
        ++kills.trials;
        const std::string kill_log = kabtest::ReadFile(log);
        if (kill_log.find("+++ killed by SIGKILL +++") == std::string::npos) {
          ++kills.missed;
          ADD_FAILURE() << what << ": not killed\n" << kill_log;
          continue;
        }
        CheckFiles(killed.final, before_save(save), After(reference, save.block), save.target, false, true, kills,
                   what + " kill");
      }
    }
  }

  kabtest::TempDir dir_;
  fs::path strace_;
};

// Opens a, the first time with its prompt answered.
const char kOpenA[] = "open n/a.kab\nok\ntype X\nok\nshow\n";
// A temporary save, shown with its notice (if any) and after it.
const char kTemp[] = "temp\nshow\nok\nshow\n";
// Another novel opened, which saves the slot of the open one; b has no prompts.
const char kOpenB[] = "open n/b.kab\nshow\nok\nok\nshow\n";
// The close at the end, with its notice.
const char kQuit[] = "quit\nshow\nok\n";

std::string LongPlay(int rounds) {
  std::string script = kOpenA;
  for (int round = 0; round < rounds; ++round) {
    script += "press 1\nshow\n";
    script += kTemp;
    if (round % 3 == 1) script += "opentemp\nshow\nok\nshow\n";
    if (round % 4 == 3) script += std::string(kOpenB) + "press 1\nshow\nopen n/a.kab\nshow\nok\nok\nshow\n";
  }
  return script + kQuit;
}

Tally g_errors, g_kills, g_random;

TEST_F(SaveFaultsTest, SlotAndTemporarySavesSurviveEveryFailedCall) {
  Reset(Read(dir_ / "template"));
  // The first temporary save creates its file; the second replaces it; then the slot saves of a
  // close by opening another novel and of the quit.
  std::string script = std::string(kOpenA) + kTemp + "press 1\n" + kTemp + kOpenB + kQuit;
  InjectEverywhere(kabtest::SplitLines(script, "\n"), g_errors, g_kills);
}

TEST_F(SaveFaultsTest, TheEraserSurvivesEveryFailedCall) {
  Reset(Read(dir_ / "template"));
  RunRecord setup =
      Drive(KabplayArgs(), kabtest::SplitLines("open n/a.kab\nslot 2\nok\ntype X\nok\npress 1\nquit\n", "\n"));
  ASSERT_EQ(setup.exit_code, 0);
  InjectEverywhere(kabtest::SplitLines("open n/a.kab\nslot 2\nshow\nerase\nerase\nshow\nok\ntype Y\nok\nshow\n", "\n"),
                   g_errors, g_kills);
}

TEST_F(SaveFaultsTest, ALongPlaySurvivesEveryFailedCall) {
  if (!FullRun()) GTEST_SKIP() << "KAB_FAULT_FULL=1 (scripts/fault-report.sh) runs it";
  Reset(Read(dir_ / "template"));
  InjectEverywhere(kabtest::SplitLines(LongPlay(30), "\n"), g_errors, g_kills);
}

// Kills at random moments of a long play with many saves: each file is one its reference run had.
TEST_F(SaveFaultsTest, RandomKillsLeaveWholeFiles) {
  const int kills = FullRun() ? 200 : 20;
  Reset(Read(dir_ / "template"));
  Snapshot initial = Read(novel_dir());
  const std::string script = LongPlay(FullRun() ? 40 : 12);
  RunRecord reference = Drive(KabplayArgs(), kabtest::SplitLines(script, "\n"));
  ASSERT_EQ(reference.exit_code, 0);
  // The length of a run fed all at once, as the killed runs are.
  Reset(initial);
  auto start = std::chrono::steady_clock::now();
  {
    kabtest::PipedProcess child = Start(KabplayArgs());
    child.Send(script);
    child.CloseInput();
    while (ReadState(child)) {
    }
    ASSERT_EQ(child.Wait().exit_code, 0);
  }
  const double length = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::cout << "a long play fed at once takes " << length << " s" << std::endl;
  std::map<std::string, std::set<std::string>> versions;
  for (const Snapshot* s : {&initial, &reference.final})
    for (const auto& [name, bytes] : *s) versions[name].insert(bytes);
  for (const Snapshot& s : reference.snapshots)
    for (const auto& [name, bytes] : s) versions[name].insert(bytes);
  std::mt19937 random(20240611u);
  std::uniform_real_distribution<double> moment(0.0, 0.9 * length);
  // Runs that end before their kill do not count; bounded at twice the kills asked for.
  for (int trial = 0; g_random.trials < kills && trial < 2 * kills; ++trial) {
    Reset(initial);
    {
      kabtest::PipedProcess child = Start(KabplayArgs());
      child.Send(script);
      child.CloseInput();
      ::usleep(useconds_t(moment(random) * 1e6));
      child.Signal(SIGKILL);
      if (child.Wait().signal == 0) ++g_random.not_killed;
      else ++g_random.trials;
    }
    Snapshot now = Read(novel_dir());
    for (const auto& [name, bytes] : now) {
      if (IsTemporary(name)) {
        ++g_random.leftovers;
        continue;
      }
      if (versions[name].contains(bytes)) continue;
      if (WellFormed(bytes)) ++g_random.lost;
      else ++g_random.torn;
      ADD_FAILURE() << "kill " << trial << ": " << name << " is no version the play wrote";
    }
    for (const auto& [name, bytes] : initial)
      if (!now.contains(name)) {
        ++g_random.lost;
        ADD_FAILURE() << "kill " << trial << ": " << name << " is gone";
      }
  }
}

class Report : public ::testing::Environment {
 public:
  void TearDown() override {
    Print("injected-errors", g_errors);
    Print("injected-kills", g_kills);
    Print("random-kills", g_random);
  }
};
const auto* const kReport = ::testing::AddGlobalTestEnvironment(new Report);

}  // namespace
