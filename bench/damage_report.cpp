// kab-damage-report [--quick] [--list] [--jobs N] [--timeout SECONDS]: compiles the sample novel into a
// scratch directory, damages its files one case at a time (cut prefixes and single-byte flips of
// the .kaj, the .kab and the first save slot) and runs KABREV and "kabplay --batch" on each case.
// Prints, per file and kind of damage, how the runs ended, and the totals; exits 1 when any run
// crashed, hung, drew a sanitizer report or left a torn slot file.
// Trap: the programs are the ones built beside this one, so a sanitizer tree reports on its own
// sanitized programs; the damaged novels may name programs to start, so the reader runs with an
// empty PATH and starts none.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "formats/cp932.h"
#include "tests/support/files.h"
#include "tests/support/run.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kUnlockCode = "57193106";
constexpr const char* kPassword = "kane";
// The reader's script: open through the one button, Ok for the slot dialog, a name typed and Ok
// for each prompt (the sample has two, a damaged fresh slot up to nine; a prompt left empty is
// asked again), the first page, a few presses, the last page. Commands the reader cannot take at
// a moment (an Ok without a dialog, a press of a hidden button) are ignored, so one script fits
// every damaged case.
std::string ReaderScript() {
  std::string script = "press 1\nok\n";
  for (int prompt = 0; prompt < 9; ++prompt) script += "type ハル\nok\n";
  return script + "show\npress 1\npress 1\npress 1\nshow\nquit\n";
}

constexpr const char* kSlotNames[] = {"sample.D01", "sample.D02", "sample.D03", "sample.D04", "sample.KA$"};

// ---- files and processes ----

using kabtest::RunResult;
using Environment = std::map<std::string, std::string>;

// Runs argv in dir with exactly the environment env, its standard input `input` (nullopt:
// /dev/null); kills the program (by its pid) when it has not ended within the timeout.
RunResult RunProgram(const std::vector<std::string>& argv, const Environment& env,
                     const std::optional<std::string>& input, const fs::path& dir, int timeout_seconds) {
  kabtest::RunOptions options;
  options.cwd = dir;
  options.env.insert(env.begin(), env.end());
  options.clean_env = true;
  options.stdin_data = input;
  options.timeout = std::chrono::seconds(timeout_seconds);
  return kabtest::Run(argv[0], {argv.begin() + 1, argv.end()}, options);
}

// Lines ended by LF or CR LF: KABREV ends its lines with CR LF, kabplay --utf8 with LF.
std::vector<std::string> SplitAnyLines(const std::string& text) {
  std::vector<std::string> lines = kabtest::SplitLines(text, "\n");
  for (std::string& line : lines)
    if (line.ends_with('\r')) line.pop_back();
  return lines;
}

void ReplaceAll(std::string& text, const std::string& what, const std::string& with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

bool HasSanitizerReport(const std::string& err) {
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:",
                           "SUMMARY: UndefinedBehaviorSanitizer", "WARNING: AddressSanitizer"}) {
    if (err.find(mark) != std::string::npos) return true;
  }
  return false;
}

// A slot file the reader wrote must be whole: 51 lines (50 after the eraser), each ended by CR LF.
bool IsWholeSlotFile(const std::string& bytes) {
  if (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0) return false;
  size_t lines = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\n') {
      if (i == 0 || bytes[i - 1] != '\r') return false;
      ++lines;
    } else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) {
      return false;
    }
  }
  return lines == 50 || lines == 51;
}

// ---- the novel and its damaged cases ----

struct Novel {
  std::string kab, kaj, d01_fresh, d01_played;
  std::string password;
  std::string good_source;  // KABREV's output on the undamaged novel
};

enum class Target { kKaj, kKab, kD01 };

struct Case {
  std::string file;    // the group's file column, e.g. ".kab (password)"
  std::string damage;  // the group's damage column
  std::string detail;  // enough to make the case again by hand
  const Novel* novel = nullptr;
  Target target = Target::kKab;
  bool played_slot = false;  // the .D01 as saved in the middle of the novel rather than fresh
  std::string bytes;         // the damaged file
};

struct Outcome {
  std::string kabrev;  // empty when KABREV does not read the damaged file
  std::string kabplay;
  bool crash = false, hang = false, sanitizer = false;
  int torn = 0, left_over = 0;
  std::string report;  // the first lines of a sanitizer report
};

std::string Hex(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", value & 0xFF);
  return text;
}

// Keeps at most `bound` cases, evenly spread over the list.
std::vector<Case> Spread(std::vector<Case> cases, size_t bound) {
  if (cases.size() <= bound || bound == 0) return cases;
  std::vector<Case> kept;
  for (size_t i = 0; i < bound; ++i) kept.push_back(std::move(cases[i * cases.size() / bound]));
  return kept;
}

// Evenly spread positions in [begin, end), at most count of them.
std::vector<size_t> Positions(size_t begin, size_t end, size_t count) {
  std::vector<size_t> positions;
  if (end <= begin) return positions;
  size_t span = end - begin;
  if (count >= span) {
    for (size_t p = begin; p < end; ++p) positions.push_back(p);
    return positions;
  }
  for (size_t i = 0; i < count; ++i) positions.push_back(begin + i * span / count);
  return positions;
}

class CaseMaker {
 public:
  CaseMaker(std::vector<Case>& out, std::string file, const Novel& novel, Target target, bool played)
      : out_(out), file_(std::move(file)), novel_(novel), target_(target), played_(played) {}

  const std::string& original() const {
    switch (target_) {
      case Target::kKaj:
        return novel_.kaj;
      case Target::kKab:
        return novel_.kab;
      case Target::kD01:
        break;
    }
    return played_ ? novel_.d01_played : novel_.d01_fresh;
  }

  Case Cut(const std::string& damage, size_t length) const {
    Case c = Base(damage);
    c.bytes = original().substr(0, length);
    c.detail = "cut to " + std::to_string(length) + " of " + std::to_string(original().size()) + " bytes";
    return c;
  }

  // One flip of a byte: kind 0 sets it to 0x00, 1 to 0xFF, 2 adds one. A flip that changes
  // nothing, or a plus one that only repeats one of the other two, gives no case.
  std::optional<Case> Flip(const std::string& damage, size_t offset, int kind) const {
    const unsigned char old = static_cast<unsigned char>(original()[offset]);
    const unsigned char now = kind == 0 ? 0x00 : kind == 1 ? 0xFF : static_cast<unsigned char>(old + 1);
    if (now == old || (kind == 2 && (now == 0x00 || now == 0xFF))) return std::nullopt;
    Case c = Base(damage);
    c.bytes = original();
    c.bytes[offset] = static_cast<char>(now);
    c.detail = "byte " + std::to_string(offset) + " " + Hex(old) + " -> " + Hex(now);
    return c;
  }

  std::vector<Case> Flips(const std::string& damage, size_t offset) const {
    std::vector<Case> cases;
    for (int kind = 0; kind < 3; ++kind) {
      if (std::optional<Case> c = Flip(damage, offset, kind)) cases.push_back(std::move(*c));
    }
    return cases;
  }

  void Add(std::vector<Case> cases, size_t bound) {
    for (Case& c : Spread(std::move(cases), bound)) out_.push_back(std::move(c));
  }

 private:
  Case Base(const std::string& damage) const {
    Case c;
    c.file = file_;
    c.damage = damage;
    c.novel = &novel_;
    c.target = target_;
    c.played_slot = played_;
    return c;
  }

  std::vector<Case>& out_;
  std::string file_;
  const Novel& novel_;
  Target target_;
  bool played_;
};

struct RecordSpan {
  size_t start, length;
};

std::vector<RecordSpan> RecordsOf(const std::string& kab) {
  std::vector<RecordSpan> records;
  size_t pos = 0;
  while (pos < kab.size()) {
    size_t length = static_cast<unsigned char>(kab[pos]);
    records.push_back({pos, length});
    pos += 1 + length;
  }
  return records;
}

// The value of the index entry named `name`, or -1.
long EntryValue(const std::string& kaj, const std::string& name) {
  for (size_t at = 0; at + 13 <= kaj.size(); at += 13) {
    size_t length = static_cast<unsigned char>(kaj[at]);
    if (length == name.size() && kaj.compare(at + 1, length, name) == 0) {
      uint32_t value = 0;
      for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(kaj[at + 9 + size_t(i)]);
      return long(int32_t(value));
    }
  }
  return -1;
}

size_t EntryAt(const std::string& kaj, const std::string& name) {
  for (size_t at = 0; at + 13 <= kaj.size(); at += 13) {
    size_t length = static_cast<unsigned char>(kaj[at]);
    if (length == name.size() && kaj.compare(at + 1, length, name) == 0) return at;
  }
  return std::string::npos;
}

void AddKajCases(std::vector<Case>& cases, const Novel& novel) {
  CaseMaker make(cases, ".kaj", novel, Target::kKaj, false);
  const std::string& kaj = novel.kaj;
  std::vector<Case> cuts, zero, ff, plus;
  for (size_t length = 0; length < kaj.size(); ++length) cuts.push_back(make.Cut("prefix cut", length));
  const char* names[] = {"byte to 0x00", "byte to 0xFF", "byte plus 1"};
  std::vector<Case>* lists[] = {&zero, &ff, &plus};
  for (size_t offset = 0; offset < kaj.size(); ++offset) {
    for (int kind = 0; kind < 3; ++kind) {
      if (std::optional<Case> c = make.Flip(names[kind], offset, kind)) lists[kind]->push_back(std::move(*c));
    }
  }
  make.Add(std::move(cuts), 2000);
  make.Add(std::move(zero), 2000);
  make.Add(std::move(ff), 2000);
  make.Add(std::move(plus), 2000);
}

void AddKabCases(std::vector<Case>& cases, const Novel& novel) {
  CaseMaker make(cases, ".kab", novel, Target::kKab, false);
  const std::string& kab = novel.kab;
  const std::vector<RecordSpan> records = RecordsOf(kab);
  const long alter = EntryValue(novel.kaj, "KABALTER");
  size_t first_alter = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    if (long(records[i].start) == alter) first_alter = i;
  }

  std::vector<Case> boundary, middle;
  for (const RecordSpan& r : records) {
    boundary.push_back(make.Cut("prefix cut at a record start", r.start));
    if (r.length >= 1) middle.push_back(make.Cut("prefix cut inside a record", r.start + 1));
    if (r.length >= 3) middle.push_back(make.Cut("prefix cut inside a record", r.start + 1 + r.length / 2));
  }
  middle.push_back(make.Cut("prefix cut inside a record", kab.size() - 1));
  make.Add(std::move(boundary), 60);
  make.Add(std::move(middle), 60);

  // Every length byte of the first records, and of the variable section's nineteen.
  std::vector<Case> lengths, alter_lengths, alter_text, spread;
  for (size_t i = 0; i < records.size() && i < 20; ++i) {
    for (Case& c : make.Flips("length byte of the first records", records[i].start))
      lengths.push_back(std::move(c));
  }
  for (size_t i = first_alter; i < records.size(); ++i) {
    for (Case& c : make.Flips("length byte in KABALTER", records[i].start))
      alter_lengths.push_back(std::move(c));
  }
  if (first_alter < records.size()) {
    for (size_t offset : Positions(records[first_alter].start, kab.size(), 20)) {
      for (Case& c : make.Flips("byte in KABALTER", offset)) alter_text.push_back(std::move(c));
    }
  }
  const size_t story_end = first_alter < records.size() ? records[first_alter].start : kab.size();
  for (size_t offset : Positions(0, story_end, 100)) {
    std::vector<Case> flips = make.Flips("byte in the story blocks", offset);
    if (!flips.empty()) spread.push_back(std::move(flips[offset % flips.size()]));
  }
  make.Add(std::move(lengths), 60);
  make.Add(std::move(alter_lengths), 60);
  make.Add(std::move(alter_text), 40);
  make.Add(std::move(spread), 100);
}

// The same novel compiled with a password: the KABPASS entry and the password record.
void AddPasswordCases(std::vector<Case>& cases, const Novel& novel) {
  CaseMaker kab(cases, ".kab (password)", novel, Target::kKab, false);
  const std::vector<RecordSpan> records = RecordsOf(novel.kab);
  const RecordSpan last = records.back();
  std::vector<Case> cuts, flips;
  for (size_t length = last.start; length < novel.kab.size(); ++length)
    cuts.push_back(kab.Cut("prefix cut in the password record", length));
  for (size_t offset = last.start; offset < novel.kab.size(); ++offset) {
    for (Case& c : kab.Flips("byte of the password record", offset)) flips.push_back(std::move(c));
  }
  kab.Add(std::move(cuts), 20);
  kab.Add(std::move(flips), 30);

  CaseMaker kaj(cases, ".kaj (password)", novel, Target::kKaj, false);
  const size_t entry = EntryAt(novel.kaj, "KABPASS");
  std::vector<Case> entry_flips;
  for (size_t offset = entry; entry != std::string::npos && offset < entry + 13; ++offset) {
    for (Case& c : kaj.Flips("byte of the KABPASS entry", offset)) entry_flips.push_back(std::move(c));
  }
  kaj.Add(std::move(entry_flips), 40);
}

struct LineSpan {
  size_t start, length;  // length without the CR LF
};

std::vector<LineSpan> LinesOf(const std::string& text) {
  std::vector<LineSpan> lines;
  for (std::string_view line : kabtest::SplitLineViews(text))
    lines.push_back({size_t(line.data() - text.data()), line.size()});
  return lines;
}

void AddSlotCases(std::vector<Case>& cases, const Novel& novel, bool played) {
  CaseMaker make(cases, played ? ".D01 (played)" : ".D01 (fresh)", novel, Target::kD01, played);
  const std::string& slot = make.original();
  const std::vector<LineSpan> lines = LinesOf(slot);
  std::vector<Case> at_ends, inside;
  for (const LineSpan& line : lines) {
    at_ends.push_back(make.Cut("prefix cut at a line end", line.start));
    inside.push_back(make.Cut("prefix cut inside a line", line.start + line.length / 2));
    inside.push_back(
        make.Cut("prefix cut inside a line", line.start + line.length + 1));  // between CR and LF
  }
  make.Add(std::move(at_ends), 60);
  make.Add(std::move(inside), 110);

  // Line numbers below are 1-based, as the file's layout counts them.
  auto flips_in = [&](const std::string& damage, std::vector<size_t> line_numbers, size_t per_line,
                      size_t bound) {
    std::vector<Case> flips;
    for (size_t number : line_numbers) {
      if (number == 0 || number > lines.size()) continue;
      const LineSpan& line = lines[number - 1];
      // The line's bytes and its CR LF.
      for (size_t offset : Positions(line.start, line.start + line.length + 2, per_line)) {
        for (Case& c : make.Flips(damage, offset)) flips.push_back(std::move(c));
      }
    }
    make.Add(std::move(flips), bound);
  };
  flips_in("byte in the title line", {1}, 8, 24);
  flips_in("byte in the block-name line", {2}, 12, 36);
  flips_in("byte in a variable line", {3, 4, 20}, 4, 24);
  flips_in("byte in a flag line", {21, 22, 47}, 6, 36);
  flips_in("byte in the counter line", {48}, 10, 30);
  flips_in("byte in the resume line", {49}, 4, 12);
  flips_in("byte in a colour line", {50, 51}, 5, 30);
}

// ---- running one case ----

struct Programs {
  fs::path kabrev, kabplay;
  int timeout_seconds = 10;
};

std::string SignalName(int signal) {
  const char* name = sigabbrev_np(signal);
  return name != nullptr ? std::string("SIG") + name : std::to_string(signal);
}

// Common ends of both programs; empty when the run ended by itself without a sanitizer report.
std::string AbnormalEnd(const RunResult& run, Outcome& outcome) {
  if (run.timed_out) {
    outcome.hang = true;
    return "HANG (killed after the timeout)";
  }
  if (HasSanitizerReport(run.err)) {
    outcome.sanitizer = true;
    if (outcome.report.empty()) {
      std::vector<std::string> lines = SplitAnyLines(run.err);
      for (size_t i = 0; i < lines.size() && i < 12; ++i) outcome.report += "      " + lines[i] + "\n";
    }
    return "SANITIZER REPORT";
  }
  if (run.signal != 0) {
    outcome.crash = true;
    return "CRASH (" + SignalName(run.signal) + ")";
  }
  return "";
}

std::string ClassifyKabrev(const RunResult& run, const Novel& novel, Outcome& outcome) {
  std::string abnormal = AbnormalEnd(run, outcome);
  if (!abnormal.empty()) return abnormal;
  if (run.exit_code == 0)
    return run.out == novel.good_source ? "decompiled, same source" : "decompiled, other source";
  std::vector<std::string> lines = SplitAnyLines(run.out);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  std::string last = lines.empty() ? std::string() : kab::Cp932ToUtf8(lines.back());
  const std::string damaged = "KABファイルが壊れています : ";
  if (run.exit_code == 255 && last.starts_with(damaged))
    return "damage message: " + last.substr(damaged.size());
  return "exit " + std::to_string(run.exit_code) + ": " + last;
}

std::string ClassifyKabplay(const RunResult& run, const fs::path& dir, Outcome& outcome) {
  std::string abnormal = AbnormalEnd(run, outcome);
  if (!abnormal.empty()) return abnormal;
  if (run.exit_code != 0) return "exit " + std::to_string(run.exit_code);
  // A number-conversion report quotes the damaged text, which may hold any byte, a line end
  // among them; the group is the report without it.
  const std::string not_number = "' は数値ではありません";
  if (run.out.starts_with("error: '") || run.out.find("\nerror: '") != std::string::npos) {
    size_t quote = run.out.starts_with("error: '") ? 0 : run.out.find("\nerror: '") + 1;
    if (run.out.find(not_number, quote) != std::string::npos) return "error: '...'" + not_number.substr(1);
    return "error: '... (the report ends inside its quote)";
  }
  std::vector<std::string> lines = SplitAnyLines(run.out);
  for (std::string line : lines) {
    if (!line.starts_with("error: ")) continue;
    ReplaceAll(line, dir.string() + "/", "DIR/");
    ReplaceAll(line, dir.string(), "DIR");
    return line;
  }
  // The first "show" comes right after the opening; a play from a saved slot may reach the end
  // of the novel by the second, which closes it.
  bool in_first_show = true, first_page = false;
  for (const std::string& line : lines) {
    if (line == "|KAB File address error." || line == "|Jump address error.")
      return "page: " + line.substr(1);
    if (line == ".") in_first_show = false;
    if (in_first_show && line.starts_with("|")) first_page = true;
  }
  return first_page ? "opened, page shown" : "no page shown at the opening";
}

void ResetCaseDir(const fs::path& dir, const fs::path& base, const Case& c) {
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  fs::create_directories(dir / "prog");
  fs::create_directories(dir / "nopath");
  fs::create_directories(dir / "xdg");
  const Novel& novel = *c.novel;
  kabtest::WriteFile(dir / "sample.kab", c.target == Target::kKab ? c.bytes : novel.kab);
  kabtest::WriteFile(dir / "sample.kaj", c.target == Target::kKaj ? c.bytes : novel.kaj);
  kabtest::WriteFile(dir / "sample.D01", c.target == Target::kD01 ? c.bytes : novel.d01_fresh);
  for (const char* name : {"sample.D02", "sample.D03", "sample.D04"})
    kabtest::WriteFile(dir / name, novel.d01_fresh);
  for (const char* media : {"chime.wav", "theme.mid", "picture.bmp"})
    fs::create_symlink(base / media, dir / media, ignored);
}

Environment BaseEnvironment(const fs::path& dir) {
  Environment env = {{"LC_ALL", "C.UTF-8"},
                     {"HOME", (dir / "xdg").string()},
                     {"XDG_DATA_HOME", (dir / "xdg").string()},
                     {"PATH", (dir / "nopath").string()},
                     {"KAB_PROGRAM_DIR", (dir / "prog").string()}};
  // Sanitizer settings of the caller reach the programs.
  for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) env[name] = value;
  }
  return env;
}

Outcome RunCase(const Programs& programs, const fs::path& dir, const fs::path& base, const Case& c) {
  Outcome outcome;
  ResetCaseDir(dir, base, c);
  const Environment env = BaseEnvironment(dir);
  const fs::path novel = dir / "sample";
  if (c.target != Target::kD01) {
    const std::string password = c.novel->password.empty() ? kUnlockCode : c.novel->password;
    RunResult run = RunProgram({programs.kabrev.string(), novel.string(), password}, env, std::nullopt, dir,
                               programs.timeout_seconds);
    outcome.kabrev = ClassifyKabrev(run, *c.novel, outcome);
  }

  std::map<std::string, std::string> before;
  for (const char* name : kSlotNames) before[name] = kabtest::ReadFile(dir / name);
  RunResult run = RunProgram(
      {programs.kabplay.string(), "--batch", "--no-sound", "--utf8", (dir / "sample.kab").string()}, env,
      ReaderScript(), dir, programs.timeout_seconds);
  outcome.kabplay = ClassifyKabplay(run, dir, outcome);
  for (const char* name : kSlotNames) {
    std::string now = kabtest::ReadFile(dir / name);
    if (now != before[name] && !IsWholeSlotFile(now)) ++outcome.torn;
  }
  const std::vector<std::string> known = {"sample.kab", "sample.kaj", "sample.D01", "sample.D02",
                                          "sample.D03", "sample.D04", "sample.KA$", "prog",
                                          "nopath",     "xdg",        "chime.wav",  "theme.mid",
                                          "picture.bmp"};
  std::error_code ignored;
  for (const fs::directory_entry& entry : fs::directory_iterator(dir, ignored)) {
    std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) ++outcome.left_over;
  }
  return outcome;
}

// ---- setting up the sample ----

RunResult RunOrDie(const std::vector<std::string>& argv, const Environment& env,
                   const std::optional<std::string>& input, const fs::path& dir, const char* what) {
  RunResult run = RunProgram(argv, env, input, dir, 60);
  if (run.timed_out || run.signal != 0 || run.exit_code != 0) {
    std::fprintf(stderr, "kab-damage-report: %s failed (exit %d, signal %d)\n%s%s", what, run.exit_code,
                 run.signal, run.out.c_str(), run.err.c_str());
    std::exit(2);
  }
  return run;
}

Novel MakeNovel(const fs::path& dir, const fs::path& source, const std::string& password) {
  fs::create_directories(dir);
  fs::copy_file(source, dir / "sample.txt", fs::copy_options::overwrite_existing);
  RunOrDie({kabtest::Program("kab-make-media").string(), dir.string()}, {{"LC_ALL", "C.UTF-8"}},
           std::nullopt, dir, "kab-make-media");
  std::vector<std::string> make = {kabtest::Program("KABMAKER").string(),
                                   (dir / "sample.txt").string()};
  if (!password.empty()) make.push_back(password);
  RunOrDie(make, {{"LC_ALL", "C.UTF-8"}}, std::nullopt, dir, "KABMAKER");

  Novel novel;
  novel.password = password;
  novel.kab = kabtest::ReadFile(dir / "sample.kab");
  novel.kaj = kabtest::ReadFile(dir / "sample.kaj");
  novel.d01_fresh = kabtest::ReadFile(dir / "sample.D01");
  novel.good_source = RunOrDie({kabtest::Program("KABREV").string(), (dir / "sample").string(),
                                password.empty() ? kUnlockCode : password},
                               {{"LC_ALL", "C.UTF-8"}}, std::nullopt, dir, "KABREV on the good novel")
                          .out;

  // A slot saved in the middle of the novel: it names a block and carries flags and a resume mark.
  fs::create_directories(dir / "prog");
  RunOrDie({kabtest::Program("kabplay").string(), "--batch", "--no-sound", "--utf8",
            (dir / "sample.kab").string()},
           BaseEnvironment(dir), ReaderScript(), dir, "kabplay on the good novel");
  novel.d01_played = kabtest::ReadFile(dir / "sample.D01");
  if (novel.d01_played == novel.d01_fresh) {
    std::fprintf(stderr, "kab-damage-report: the play of the good novel saved nothing to slot 1\n");
    std::exit(2);
  }
  return novel;
}

struct Options {
  bool quick = false;
  bool list = false;  // every case with its outcome
  int jobs = 0;
  int timeout_seconds = 10;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--quick") {
      options.quick = true;
    } else if (arg == "--list") {
      options.list = true;
    } else if (arg == "--jobs" && i + 1 < argc) {
      options.jobs = std::atoi(argv[++i]);
    } else if (arg == "--timeout" && i + 1 < argc) {
      options.timeout_seconds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: kab-damage-report [--quick] [--list] [--jobs N] [--timeout SECONDS]\n");
      std::exit(2);
    }
  }
  if (options.jobs <= 0) options.jobs = int(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 8u));
  return options;
}

// --quick keeps a few cases of every group.
std::vector<Case> QuickSubset(std::vector<Case> cases) {
  std::vector<Case> kept;
  std::map<std::string, std::vector<Case>> groups;
  std::vector<std::string> order;
  for (Case& c : cases) {
    std::string key = c.file + "\n" + c.damage;
    if (!groups.count(key)) order.push_back(key);
    groups[key].push_back(std::move(c));
  }
  for (const std::string& key : order) {
    for (Case& c : Spread(std::move(groups[key]), 4)) kept.push_back(std::move(c));
  }
  return kept;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  Programs programs;
  programs.kabrev = kabtest::Program("KABREV");
  programs.kabplay = kabtest::Program("kabplay");
  programs.timeout_seconds = options.timeout_seconds;
  for (const char* name : {"KABMAKER", "KABREV", "kabplay", "kab-make-media"}) {
    if (access(kabtest::Program(name).c_str(), X_OK) != 0) {
      std::fprintf(stderr, "kab-damage-report: %s is missing beside this program\n", name);
      return 2;
    }
  }

  kabtest::TempDir scratch("kab-bench");
  const fs::path source = kabtest::SourceDir() / "examples/sample/sample.txt";
  const Novel plain = MakeNovel(scratch.path() / "base", source, "");
  const Novel locked = MakeNovel(scratch.path() / "base-password", source, kPassword);

  std::vector<Case> cases;
  AddKajCases(cases, plain);
  AddKabCases(cases, plain);
  AddPasswordCases(cases, locked);
  AddSlotCases(cases, plain, false);
  AddSlotCases(cases, plain, true);
  if (options.quick) cases = QuickSubset(std::move(cases));

  const auto start = Clock::now();
  std::vector<Outcome> outcomes(cases.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < options.jobs; ++w) {
    workers.emplace_back([&, w] {
      const fs::path dir = scratch.path() / ("case" + std::to_string(w));
      for (size_t i = next++; i < cases.size(); i = next++) {
        const fs::path& base =
            cases[i].novel == &plain ? scratch.path() / "base" : scratch.path() / "base-password";
        outcomes[i] = RunCase(programs, dir, base, cases[i]);
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

  std::printf(
      "Damaged-file report: the sample novel (.kab %zu bytes, .kaj %zu bytes, .D01 %zu bytes fresh, %zu "
      "played)\n",
      plain.kab.size(), plain.kaj.size(), plain.d01_fresh.size(), plain.d01_played.size());
  std::printf("%zu cases%s, %d jobs, timeout %d s, %.1f s\n", cases.size(), options.quick ? " (--quick)" : "",
              options.jobs, options.timeout_seconds, seconds);
  std::printf(
      "KABREV: %s, unlock code or password; kabplay: --batch --no-sound, open slot 1, a name typed at each "
      "prompt, the first page, three presses, the last page\n\n",
      programs.kabrev.c_str());

  struct Group {
    std::string file, damage;
    size_t cases = 0;
    std::map<std::string, size_t> kabrev, kabplay;
  };
  std::vector<Group> groups;
  std::map<std::string, size_t> total_kabrev, total_kabplay;
  size_t crashes = 0, hangs = 0, sanitizer = 0, torn = 0, left_over = 0;
  std::vector<size_t> faulty;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const Outcome& o = outcomes[i];
    if (groups.empty() || groups.back().file != c.file || groups.back().damage != c.damage) {
      groups.push_back({c.file, c.damage, 0, {}, {}});
    }
    Group& g = groups.back();
    ++g.cases;
    if (!o.kabrev.empty()) {
      ++g.kabrev[o.kabrev];
      ++total_kabrev[o.kabrev];
    }
    ++g.kabplay[o.kabplay];
    ++total_kabplay[o.kabplay];
    crashes += o.crash;
    hangs += o.hang;
    sanitizer += o.sanitizer;
    torn += size_t(o.torn);
    left_over += size_t(o.left_over);
    if (o.crash || o.hang || o.sanitizer || o.torn > 0) faulty.push_back(i);
  }

  auto print_counts = [](const char* program, const std::map<std::string, size_t>& counts) {
    bool first = true;
    for (const auto& [text, count] : counts) {
      std::printf("    %-8s %5zu  %s\n", first ? program : "", count, text.c_str());
      first = false;
    }
  };
  std::printf("%-16s %-36s %6s\n", "file", "damage", "cases");
  for (const Group& g : groups) {
    std::printf("%-16s %-36s %6zu\n", g.file.c_str(), g.damage.c_str(), g.cases);
    if (g.kabrev.empty()) std::printf("    %-8s %5s  %s\n", "KABREV", "-", "(does not read the file)");
    print_counts("KABREV", g.kabrev);
    print_counts("kabplay", g.kabplay);
  }

  std::printf("\nTotals over %zu cases\n", cases.size());
  print_counts("KABREV", total_kabrev);
  print_counts("kabplay", total_kabplay);
  std::printf("\nslot files torn: %zu, files left in the novel directory: %zu\n", torn, left_over);
  std::printf("crashes: %zu, hangs: %zu, sanitizer reports: %zu\n", crashes, hangs, sanitizer);

  if (options.list) {
    std::printf("\nEvery case\n");
    for (size_t i = 0; i < cases.size(); ++i) {
      std::printf("  %s, %s: %s: KABREV %s; kabplay %s\n", cases[i].file.c_str(), cases[i].damage.c_str(),
                  cases[i].detail.c_str(), outcomes[i].kabrev.empty() ? "-" : outcomes[i].kabrev.c_str(),
                  outcomes[i].kabplay.c_str());
    }
  }
  for (size_t n = 0; n < faulty.size() && n < 20; ++n) {
    const Case& c = cases[faulty[n]];
    const Outcome& o = outcomes[faulty[n]];
    std::printf("  FAULT %s, %s: %s: KABREV %s; kabplay %s%s\n", c.file.c_str(), c.damage.c_str(),
                c.detail.c_str(), o.kabrev.empty() ? "-" : o.kabrev.c_str(), o.kabplay.c_str(),
                o.torn > 0 ? "; torn slot file" : "");
    if (!o.report.empty()) std::printf("%s", o.report.c_str());
  }
  return crashes == 0 && hangs == 0 && sanitizer == 0 && torn == 0 ? 0 : 1;
}
