// KAB end to end on a virtual X server: the compiled sample novel opened from the command line, the
// slot dialog, the prompts and the page buttons driven with xdotool as a reader would, the page's
// Japanese text compared with what the window shows, the context menu's exit, the slot file saved;
// every window's title as the X server holds it, and clicks, drags and the caret in the text, with
// and without a window manager.
// The text check: every expected line is rendered here with IPAGothic at the default size (the
// font the reader must substitute for "ＭＳ ゴシック") and searched for in a grab of the real window;
// the same lines drawn as the font's missing-glyph boxes must not be found there. Replacement boxes,
// a fallback font, mojibake or a blank page all fail, since the glyphs' pixels differ.
// The window's place and size from kab.ini, the page around the font dialog and the bold page are
// checked in the real window too, with openbox as the window manager where one changes what shows.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QRawFont>
#include <QScreen>
#include <QStyleHints>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "fronts/qt/fonts.h"

extern char** environ;

// The close request a window manager sends when the reader closes a window (WM_DELETE_WINDOW); at
// the end of this file, where Xlib's macros cannot reach the rest.
void SendCloseRequest(const std::string& display, unsigned long window);
// A window's names as the X server holds them, which is what a window manager's title bar and a
// task list show: WM_NAME as text whatever its encoding (COMPOUND_TEXT for Japanese), the UTF-8
// _NET_WM_NAME, and WM_CLASS as "instance/class".
struct WindowNames {
  std::string wm_name;
  std::string net_wm_name;
  std::string wm_class;
};
WindowNames ReadWindowNames(const std::string& display, unsigned long window);

// Qt, fontconfig and the X libraries keep caches to the end of the process; not the reader's leaks.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libQt6Gui.so\nleak:libQt6Core.so\nleak:libQt6Widgets.so\n"
         "leak:libQt6XcbQpa.so\nleak:libxcb\nleak:libX11.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\n"
         "leak:libqxcb.so\n";
}

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Panel1 is the bottom 39 pixels of the window; Button k is 48 by 26, 7 pixels below the panel's
// top, with its left edge 56 k pixels left of the panel's right edge.
constexpr int kPanelHeight = 39;
QPoint ButtonCentre(QSize window, int k) {
  return {window.width() - 56 * k + 24, window.height() - kPanelHeight + 7 + 13};
}

std::optional<fs::path> FindInPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::stringstream dirs(path ? path : "/usr/bin:/bin");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const fs::path candidate = fs::path(dir.empty() ? "." : dir) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// A child process started by this test and ended by its pid (killed if it is still running when
// the object goes away). Its output goes to log.
class Child {
 public:
  Child(const fs::path& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
        const fs::path& log, const fs::path& cwd = {}, int pass_fd = -1) {
    std::vector<std::string> argv_strings{program.string()};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : argv_strings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_strings(env);
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // dup2 onto fd 3 clears close-on-exec there: the one descriptor the child gets besides 0..2.
    if (pass_fd >= 0) posix_spawn_file_actions_adddup2(&actions, pass_fd, 3);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  // The wait status once the child has ended within timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
      int status = 0;
      const pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) {
        pid_ = -1;
        return status;
      }
      if (Clock::now() > deadline) break;
      std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
  }
  // SIGTERM, then SIGKILL if it has not ended within a few seconds.
  void Stop() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    if (!Wait(5s)) {
      ::kill(pid_, SIGKILL);
      Wait(5s);
    }
  }

 private:
  pid_t pid_ = -1;
};

// Xvfb on a display it picks itself (-displayfd): no clash with a display already in use.
class VirtualDisplay {
 public:
  VirtualDisplay(const fs::path& xvfb, const fs::path& log) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    server_ = std::make_unique<Child>(
        xvfb, std::vector<std::string>{"-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", "1024x768x24"},
        std::vector<std::string>{"PATH=/usr/bin:/bin"}, log, fs::path(), fds[1]);
    ::close(fds[1]);
    std::string number;
    const auto deadline = Clock::now() + 15s;
    while (Clock::now() < deadline) {
      pollfd p{fds[0], POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::read(fds[0], &c, 1) != 1) break;
      if (c == '\n') break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (server_) server_->Stop();
  }
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  const std::string& name() const { return name_; }  // empty if it did not start

 private:
  std::unique_ptr<Child> server_;
  std::string name_;
};

// Ink of an image: true where a pixel stands out from the background (the most frequent colour)
// by more than 40% of the strongest contrast in it.
struct Mask {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> ink;
  bool at(int x, int y) const { return ink[size_t(y) * size_t(width) + size_t(x)] != 0; }
  int Count() const {
    int n = 0;
    for (unsigned char v : ink) n += v;
    return n;
  }
};

Mask InkOf(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_RGB32);
  Mask mask;
  mask.width = image.width();
  mask.height = image.height();
  mask.ink.assign(size_t(mask.width) * size_t(mask.height), 0);
  std::map<QRgb, int> histogram;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++histogram[image.pixel(x, y) & 0xffffff];
  QRgb background = 0;
  int most = -1;
  for (auto [colour, n] : histogram)
    if (n > most) most = n, background = colour;
  auto distance = [background](QRgb c) {
    return std::max({std::abs(qRed(c) - qRed(background)), std::abs(qGreen(c) - qGreen(background)),
                     std::abs(qBlue(c) - qBlue(background))});
  };
  int strongest = 0;
  for (auto [colour, n] : histogram) strongest = std::max(strongest, distance(colour));
  if (strongest < 32) return mask;  // one flat colour: no ink at all
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      mask.ink[size_t(y) * size_t(mask.width) + size_t(x)] = distance(image.pixel(x, y)) * 10 > strongest * 4;
  return mask;
}

// A line as the font draws it, black on white, or with every glyph replaced by the font's
// missing-glyph box (glyph 0) at the same advances: what a page without glyphs would show.
QImage RenderLine(const QFont& font, const QString& text, bool boxes) {
  const QFontMetrics metrics(font);
  QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 8, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::black);
  painter.setFont(font);
  const QPointF origin(4, 4 + metrics.ascent());
  if (!boxes) {
    painter.drawText(origin, text);
    return image;
  }
  const QRawFont raw = QRawFont::fromFont(font);
  QList<quint32> glyphs = raw.glyphIndexesForString(text);
  const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
  QList<QPointF> positions;
  qreal x = 0;
  for (const QPointF& advance : advances) {
    positions.append(QPointF(x, 0));
    x += advance.x();
  }
  glyphs.fill(0);
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  painter.drawGlyphRun(origin, run);
  return image;
}

struct Match {
  double score = 1;  // mismatched pixels over the line's ink: 0 is a perfect match
  int x = -1;
  int y = -1;
};

// The best place of the line's ink (its bounding box) in the area; scores of 0.6 and above count
// as "not there" and are not refined. A place whose ink count alone differs by more than the best
// so far is passed over (a summed-area table gives the count), which skips the empty rows.
Match FindLine(const Mask& area, const Mask& line) {
  int left = line.width, top = line.height, right = -1, bottom = -1;
  for (int y = 0; y < line.height; ++y)
    for (int x = 0; x < line.width; ++x)
      if (line.at(x, y)) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y),
                         bottom = std::max(bottom, y);
  Match best;
  if (right < 0) return best;
  const int w = right - left + 1, h = bottom - top + 1;
  int ink = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = left; x <= right; ++x) ink += line.at(x, y);
  const size_t stride = size_t(area.width) + 1;
  std::vector<int> sums(stride * (size_t(area.height) + 1), 0);
  for (int y = 0; y < area.height; ++y)
    for (int x = 0; x < area.width; ++x)
      sums[size_t(y + 1) * stride + size_t(x + 1)] = area.at(x, y) + sums[size_t(y) * stride + size_t(x + 1)] +
                                                     sums[size_t(y + 1) * stride + size_t(x)] -
                                                     sums[size_t(y) * stride + size_t(x)];
  auto ink_in = [&](int x, int y) {
    return sums[size_t(y + h) * stride + size_t(x + w)] - sums[size_t(y) * stride + size_t(x + w)] -
           sums[size_t(y + h) * stride + size_t(x)] + sums[size_t(y) * stride + size_t(x)];
  };
  int limit = ink * 6 / 10;
  for (int ay = 0; ay + h <= area.height; ++ay) {
    for (int ax = 0; ax + w <= area.width && ax < 64; ++ax) {
      if (std::abs(ink_in(ax, ay) - ink) >= limit) continue;
      int wrong = 0;
      for (int y = 0; y < h && wrong < limit; ++y) {
        const unsigned char* a = &area.ink[size_t(ay + y) * size_t(area.width) + size_t(ax)];
        const unsigned char* t = &line.ink[size_t(top + y) * size_t(line.width) + size_t(left)];
        for (int x = 0; x < w; ++x) wrong += a[x] != t[x];
      }
      if (wrong < limit) {
        limit = wrong;
        best = {double(wrong) / ink, ax, ay};
      }
    }
  }
  return best;
}

// The lines of a page, in order, with the scores of the text and of its boxes.
struct PageCheck {
  std::vector<Match> text;
  std::vector<Match> boxes;
  int ink = 0;
};

PageCheck CheckPage(const QImage& area_image, const QFont& font, const std::vector<std::string>& lines) {
  const Mask area = InkOf(area_image);
  PageCheck check;
  check.ink = area.Count();
  for (const std::string& line : lines) {
    const QString text = QString::fromUtf8(line.c_str());
    check.text.push_back(FindLine(area, InkOf(RenderLine(font, text, false))));
    check.boxes.push_back(FindLine(area, InkOf(RenderLine(font, text, true))));
  }
  return check;
}

class QtEndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override {
    xvfb_ = FindInPath("Xvfb");
    xdotool_ = FindInPath("xdotool");
    xprop_ = FindInPath("xprop");
    if (!xvfb_ || !xdotool_) GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh)";
    for (const fs::path& d : {novel(), dir_ / "prog", dir_ / "config", runtime()}) fs::create_directories(d);
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    for (const char* name : {"sample.txt", "write_note.sh"})
      fs::copy_file(kabtest::SourceDir() / "examples/sample" / name, novel() / name);
    ASSERT_EQ(kabtest::Run(kabtest::Program("kab-make-media"), {novel().string()}).exit_code, 0);
    kabtest::RunOptions options;
    options.cwd = novel();
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"sample.txt"}, options).exit_code, 0);
    fresh_slot_ = kabtest::ReadFile(novel() / "sample.D01");
  }

  fs::path novel() const { return dir_ / "novel"; }
  fs::path runtime() const { return dir_ / "run"; }

  // The virtual display, and this process on it to grab the reader's windows and render lines.
  void StartDisplay() {
    server_ = std::make_unique<VirtualDisplay>(*xvfb_, dir_ / "xvfb.log");
    display_ = server_->name();
    ASSERT_FALSE(display_.empty()) << kabtest::ReadFile(dir_ / "xvfb.log");
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    fs::create_directories(dir_ / "test-run");
    fs::permissions(dir_ / "test-run", fs::perms::owner_all, fs::perm_options::replace);
    setenv("XDG_RUNTIME_DIR", (dir_ / "test-run").c_str(), 1);
    static int argc = 1;
    static char name[] = "qt_e2e_test";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
  }

  // KAB on the novel (none when empty), in the novel's directory, with this process's environment but its own
  // directories and the virtual display; extra entries (a locale) go over it.
  void StartReader(const std::string& novel_file, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> own = {
        "DISPLAY=" + display_, "QT_QPA_PLATFORM=xcb", "KAB_PROGRAM_DIR=" + (dir_ / "prog").string(),
        "XDG_RUNTIME_DIR=" + runtime().string(), "XDG_CONFIG_HOME=" + (dir_ / "config").string(),
        "XDG_DATA_HOME=" + (dir_ / "data").string(), "SDL_AUDIODRIVER=dummy"};
    own.insert(own.end(), extra.begin(), extra.end());
    std::vector<std::string> env = own;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      const std::string key = entry.substr(0, entry.find('=') + 1);
      if (key == "WAYLAND_DISPLAY=") continue;
      if (std::none_of(own.begin(), own.end(), [&](const std::string& o) { return o.rfind(key, 0) == 0; }))
        env.push_back(entry);
    }
    std::vector<std::string> args = wrapper_;
    args.insert(args.end(), {kabtest::Program("KAB").string(), "--no-sound"});
    if (!novel_file.empty()) args.push_back(novel_file);
    const fs::path program = args.front();
    args.erase(args.begin());
    kab_ = std::make_unique<Child>(program, args, env, dir_ / "kab.log", novel());
    ASSERT_TRUE(kab_->started());
  }

  unsigned long WaitForMainWindow() { return WaitForWindow("KABブラウザ \\(16bit ver\\.\\)"); }

  // Button1 "開く" on the novel of the command line: the slot dialog closed with Ok in slot 1, then
  // as many prompts as given with their default answers.
  void OpenInSlot1(unsigned long main_window, int prompts) {
    const QPoint open = ButtonCentre(QGuiApplication::primaryScreen()->grabWindow(WId(main_window)).size(), 1);
    Click(main_window, open.x(), open.y());
    for (int showing = 0; showing <= prompts; ++showing) {
      const unsigned long box = WaitForOtherWindow(main_window);
      ASSERT_NE(box, 0u);
      Confirm(box);
    }
  }

  // xdotool's standard output; a failed command fails the test.
  std::string Xdo(const std::vector<std::string>& args) {
    kabtest::RunOptions options;
    options.env["DISPLAY"] = display_;
    const kabtest::RunResult run = kabtest::Run(*xdotool_, args, options);
    EXPECT_EQ(run.exit_code, 0) << "xdotool " << args.front() << ": " << run.err;
    return run.out;
  }
  // The visible window of the reader whose whole title is title, other than not; 0 on a timeout.
  unsigned long WaitForWindow(const std::string& title, unsigned long not_this = 0) {
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
      kabtest::RunOptions options;
      options.env["DISPLAY"] = display_;
      const kabtest::RunResult run = kabtest::Run(*xdotool_,
                                                  {"search", "--all", "--onlyvisible", "--pid",
                                                   std::to_string(kab_->pid()), "--name", "^" + title + "$"},
                                                  options);
      std::stringstream ids(run.out);
      for (unsigned long id = 0; ids >> id;)
        if (id != not_this) return id;
      std::this_thread::sleep_for(50ms);
    }
    return 0;
  }
  // A visible window of the reader other than this one (a menu has no title); 0 on a timeout.
  unsigned long WaitForOtherWindow(unsigned long window) {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      kabtest::RunOptions options;
      options.env["DISPLAY"] = display_;
      const kabtest::RunResult run =
          kabtest::Run(*xdotool_, {"search", "--onlyvisible", "--pid", std::to_string(kab_->pid())}, options);
      std::stringstream ids(run.out);
      for (unsigned long id = 0; ids >> id;)
        if (id != window) return id;
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }
  bool WindowVisible(unsigned long id) {
    kabtest::RunOptions options;
    options.env["DISPLAY"] = display_;
    const kabtest::RunResult run =
        kabtest::Run(*xdotool_, {"search", "--onlyvisible", "--pid", std::to_string(kab_->pid())}, options);
    std::stringstream ids(run.out);
    for (unsigned long shown = 0; ids >> shown;)
      if (shown == id) return true;
    return false;
  }
  // The pure red pixels on the screen (the test's picture), once there are as many as wanted or
  // the wait has run out.
  int WaitForRedPixels(int wanted) {
    int count = 0;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      const QImage shot =
          QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
      count = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) count += (shot.pixel(x, y) & 0xffffff) == 0xff0000;
      if (count == wanted) break;
      std::this_thread::sleep_for(50ms);
    }
    return count;
  }
  // The window's outer rectangle: its client area and the frame a window manager drew around it,
  // once it has stayed the same for a few looks (a window manager may still move it).
  QRect SettledOuterRect(unsigned long window) {
    QRect last;
    int same = 0;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      const QRect now = OuterRect(window);
      same = now == last ? same + 1 : 0;
      last = now;
      if (same >= 3) return now;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the window did not settle";
    return last;
  }
  QRect OuterRect(unsigned long window) {
    const std::string geometry = Xdo({"getwindowgeometry", std::to_string(window)});
    int x = 0, y = 0, w = 0, h = 0;
    EXPECT_EQ(std::sscanf(geometry.c_str(), "Window %*u Position: %d,%d (screen: %*d) Geometry: %dx%d", &x, &y, &w, &h), 4)
        << geometry;
    QRect rect(x, y, w, h);
    if (!xprop_) return rect;
    kabtest::RunOptions options;
    options.env["DISPLAY"] = display_;
    const std::string extents =
        kabtest::Run(*xprop_, {"-id", std::to_string(window), "-notype", "_NET_FRAME_EXTENTS"}, options).out;
    int left = 0, right = 0, top = 0, bottom = 0;
    if (std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS = %d, %d, %d, %d", &left, &right, &top, &bottom) == 4)
      rect.adjust(-left, -top, right, bottom);
    return rect;
  }
  static std::string Text(const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + "+" + std::to_string(r.x()) + "+" +
           std::to_string(r.y());
  }
  // Return in an about box; waits until the box has gone.
  void Confirm(unsigned long box) {
    Xdo({"windowfocus", std::to_string(box)});
    Xdo({"key", "--clearmodifiers", "Return"});
    const auto deadline = Clock::now() + 10s;
    while (WindowVisible(box) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(WindowVisible(box));
  }
  void Click(unsigned long window, int x, int y, int button = 1) {
    Xdo({"mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y)});
    Xdo({"click", std::to_string(button)});
  }

  // Memo1's part of the main window (above Panel1, without the scroll bar), once it has stopped
  // changing, and different from before when that is given.
  QImage TextArea(unsigned long window, const QImage& before = {}) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QImage last;
    int same = 0;
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      const QImage shot = screen->grabWindow(WId(window)).toImage();
      const QImage area = shot.copy(0, 0, shot.width() - 40, shot.height() - kPanelHeight);
      same = (!last.isNull() && area == last) ? same + 1 : 0;
      last = area;
      if (same >= 3 && (before.isNull() || area != before)) return area;
      std::this_thread::sleep_for(50ms);
    }
    ADD_FAILURE() << "the page did not change and settle";
    return last;
  }

  // Clicks Button k of Panel1 at its place by the button rule and waits for the next page.
  QImage PressButton(unsigned long window, int k, const QImage& page) {
    const QPoint centre = ButtonCentre(QGuiApplication::primaryScreen()->grabWindow(WId(window)).size(), k);
    Click(window, centre.x(), centre.y());
    return TextArea(window, page);
  }

  void ExpectPage(const QImage& area, const QFont& font, const std::vector<std::string>& lines, const char* name) {
    SCOPED_TRACE(name);
    const PageCheck check = CheckPage(area, font, lines);
    EXPECT_GT(check.ink, 1000) << "the text area is blank";
    int previous_y = -1;
    bool good = true;
    for (size_t i = 0; i < lines.size(); ++i) {
      EXPECT_LT(check.text[i].score, 0.15) << lines[i];
      EXPECT_GE(check.boxes[i].score, 0.5) << "looks like missing-glyph boxes: " << lines[i];
      EXPECT_GT(check.text[i].y, previous_y) << "out of order: " << lines[i];
      good = good && check.text[i].score < 0.15 && check.boxes[i].score >= 0.5 && check.text[i].y > previous_y;
      previous_y = check.text[i].y;
    }
    if (!good) {
      const fs::path keep = fs::temp_directory_path() / ("kab-e2e-" + std::to_string(::getpid()) + "-" + name + ".png");
      area.save(QString::fromStdString(keep.string()));
      ADD_FAILURE() << "the grabbed text area is kept in " << keep;
    }
  }

  // openbox on the display, once it has taken the root window (its check window is set there).
  void StartWindowManager() {
    const std::optional<fs::path> openbox = FindInPath("openbox");
    const std::optional<fs::path> xprop = FindInPath("xprop");
    if (!openbox || !xprop) GTEST_SKIP() << "openbox or xprop is not installed (scripts/install-deps.sh --tests)";
    wm_ = std::make_unique<Child>(*openbox, std::vector<std::string>{"--sm-disable"},
                                  std::vector<std::string>{"DISPLAY=" + display_, "PATH=/usr/bin:/bin",
                                                           "HOME=" + dir_.path().string(),
                                                           "XDG_CONFIG_HOME=" + (dir_ / "wm-config").string()},
                                  dir_ / "openbox.log");
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      kabtest::RunOptions options;
      options.env["DISPLAY"] = display_;
      if (kabtest::Run(*xprop, {"-root", "_NET_SUPPORTING_WM_CHECK"}, options).out.find("window id") != std::string::npos)
        return;
      std::this_thread::sleep_for(50ms);
    }
    FAIL() << "openbox did not take the display: " << kabtest::ReadFile(dir_ / "openbox.log");
  }
  void StopWindowManager() { wm_.reset(); }

  fs::path settings_file() const { return dir_ / "config/kab/kab.ini"; }
  void WriteSettings(const std::string& text) {
    fs::create_directories(settings_file().parent_path());
    kabtest::WriteFile(settings_file(), text);
  }

  // The window's place and size with the frame a window manager put round it (its
  // _NET_FRAME_EXTENTS: left, right, top, bottom), once the frame is there when a manager runs.
  QRect OuterGeometry(unsigned long window) {
    const std::optional<fs::path> xprop = FindInPath("xprop");
    if (!xprop) {
      ADD_FAILURE() << "xprop is not installed (scripts/install-deps.sh --tests)";
      return {};
    }
    int left = 0, right = 0, top = 0, bottom = 0;
    const auto deadline = Clock::now() + 10s;
    while (wm_) {
      kabtest::RunOptions options;
      options.env["DISPLAY"] = display_;
      const std::string extents =
          kabtest::Run(*xprop, {"-id", std::to_string(window), "_NET_FRAME_EXTENTS"}, options).out;
      if (std::sscanf(extents.c_str(), "_NET_FRAME_EXTENTS(CARDINAL) = %d, %d, %d, %d", &left, &right, &top,
                      &bottom) == 4)
        break;
      if (Clock::now() > deadline) {
        ADD_FAILURE() << "the window manager put no frame round the window: " << extents;
        break;
      }
      std::this_thread::sleep_for(50ms);
    }
    const QRect inner = AbsoluteGeometry(window);
    return inner.adjusted(-left, -top, right, bottom);
  }
  // The window's own place on the screen and size, by xwininfo: xdotool counts the offset of a
  // framed window in its frame twice.
  QRect AbsoluteGeometry(unsigned long window) {
    const std::optional<fs::path> xwininfo = FindInPath("xwininfo");
    if (!xwininfo) {
      ADD_FAILURE() << "xwininfo is not installed (scripts/install-deps.sh --tests)";
      return {};
    }
    kabtest::RunOptions options;
    options.env["DISPLAY"] = display_;
    const std::string info = kabtest::Run(*xwininfo, {"-id", std::to_string(window)}, options).out;
    auto field = [&info](const std::string& name) {
      const size_t at = info.find(name + ":");
      return at == std::string::npos ? -100000 : std::atoi(info.c_str() + at + name.size() + 1);
    };
    const int x = field("Absolute upper-left X"), y = field("Absolute upper-left Y");
    EXPECT_NE(x, -100000) << info;
    return QRect(x, y, field("Width"), field("Height"));
  }

  // Font1 from the context menu of the page, opened by a right click in the text as a reader does.
  // Keys reach the menu only once it is live: the pointer is rested on its first item until the
  // menu shows that item lit (the highlight's blue), then Down goes to Font1.
  unsigned long OpenFontDialog(unsigned long main_window) {
    Click(main_window, 200, 100, 3);
    const unsigned long menu = WaitForOtherWindow(main_window);
    if (menu == 0) {
      ADD_FAILURE() << "no context menu";
      return 0;
    }
    Xdo({"mousemove", "--window", std::to_string(menu), "30", "10"});
    const auto deadline = Clock::now() + 10s;
    int lit = 0;
    while (Clock::now() < deadline && lit < 100) {
      const QImage shot = QGuiApplication::primaryScreen()->grabWindow(WId(menu)).toImage();
      lit = 0;
      for (int y = 0; y < std::min(shot.height(), 30); ++y)
        for (int x = 0; x < shot.width(); ++x) lit += qBlue(shot.pixel(x, y)) - qRed(shot.pixel(x, y)) > 80;
      if (lit < 100) std::this_thread::sleep_for(20ms);
    }
    if (lit < 100) {
      ADD_FAILURE() << "the menu's first item did not light up under the pointer";
      return 0;
    }
    Xdo({"key", "Down"});  // テキストを開く to フォントの指定
    Xdo({"key", "Return"});
    return WaitForWindow("フォントの選択");
  }

  // The reader's visible windows, and the ones given: a window manager's reparenting can hide a
  // window from the search for a moment.
  std::set<unsigned long> VisibleWindows(std::initializer_list<unsigned long> also = {}) {
    kabtest::RunOptions options;
    options.env["DISPLAY"] = display_;
    const kabtest::RunResult run =
        kabtest::Run(*xdotool_, {"search", "--onlyvisible", "--pid", std::to_string(kab_->pid())}, options);
    std::set<unsigned long> windows(also);
    std::stringstream ids(run.out);
    for (unsigned long id = 0; ids >> id;) windows.insert(id);
    return windows;
  }
  // A visible window of the reader that was not among before (with a title unless a menu will do,
  // which has none); 0 on a timeout.
  unsigned long WaitForNewWindow(const std::set<unsigned long>& before, bool titled = true,
                                 std::chrono::milliseconds timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      for (unsigned long id : VisibleWindows()) {
        if (before.count(id) != 0) continue;
        const WindowNames names = ReadWindowNames(display_, id);
        if (!titled || !names.wm_name.empty() || !names.net_wm_name.empty()) return id;
      }
      std::this_thread::sleep_for(20ms);
    }
    return 0;
  }
  // The window's title, both of its properties, is exactly title (waited for, since a caption may
  // follow the window's showing), and its class the one of the desktop entry's StartupWMClass.
  void ExpectTitle(unsigned long window, const std::string& title, const char* what) {
    SCOPED_TRACE(what);
    WindowNames names = ReadWindowNames(display_, window);
    const auto deadline = Clock::now() + 10s;
    while ((names.wm_name != title || names.net_wm_name != title) && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      names = ReadWindowNames(display_, window);
    }
    EXPECT_EQ(names.net_wm_name, title) << "_NET_WM_NAME";
    EXPECT_EQ(names.wm_name, title) << "WM_NAME";
    EXPECT_EQ(names.wm_class, "KAB/KAB") << "WM_CLASS";
  }
  // Right-click in the text, the context menu's item reached by the keys given, then Return. A
  // right-click that comes while the last command's handler is still unwinding from its box opens
  // no menu, so the click is given again while none has come.
  void MenuCommand(unsigned long main_window, const std::vector<std::string>& keys) {
    const std::set<unsigned long> before = VisibleWindows({main_window});
    unsigned long menu = 0;
    for (int tries = 0; tries < 5 && menu == 0; ++tries) {
      Click(main_window, 200, 150, 3);
      menu = WaitForNewWindow(before, false, 2s);
    }
    ASSERT_NE(menu, 0u) << "no context menu";
    for (const std::string& key : keys) Xdo({"key", key});
    Xdo({"key", "Return"});
  }
  // A key typed into the window, given the focus first.
  void Key(unsigned long window, const std::string& key) {
    Xdo({"windowfocus", "--sync", std::to_string(window)});
    Xdo({"key", "--clearmodifiers", key});
  }

  // Whether the text area shows a caret within timeout: it blinks at the style's flash time (this
  // process reads the same hint KAB does), so within a period some grab differs from the area
  // without it.
  bool CaretSeen(unsigned long window, const QImage& without, std::chrono::milliseconds timeout) {
    QScreen* screen = QGuiApplication::primaryScreen();
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      const QImage shot = screen->grabWindow(WId(window)).toImage();
      if (shot.copy(0, 0, shot.width() - 40, shot.height() - kPanelHeight) != without) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  static std::chrono::milliseconds FlashPeriod() {
    return std::chrono::milliseconds(std::max(QGuiApplication::styleHints()->cursorFlashTime(), 500));
  }
  // A click in the text shows no caret: once the area is back to how it looked without one (the
  // click taken), two whole blink periods pass without one.
  void ExpectNoCaretAfterClick(unsigned long window, const QImage& without, const char* what) {
    SCOPED_TRACE(what);
    QScreen* screen = QGuiApplication::primaryScreen();
    bool back = false;
    const auto deadline = Clock::now() + 10s;
    while (!back && Clock::now() < deadline) {
      const QImage shot = screen->grabWindow(WId(window)).toImage();
      back = shot.copy(0, 0, shot.width() - 40, shot.height() - kPanelHeight) == without;
      if (!back) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(back) << "the text area did not come back to how it was before the click (a caret, a selection "
                         "or another page)";
    EXPECT_FALSE(CaretSeen(window, without, 2 * FlashPeriod())) << "a caret after the click";
  }
  // The PRIMARY selection, which Memo1 sets to the text a drag selects; empty while there is none
  // within the bound.
  std::string WaitForPrimarySelection() {
    const auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline) {
      const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
      if (!text.isEmpty()) return text.toStdString();
      std::this_thread::sleep_for(50ms);
    }
    return {};
  }

  // Ended in reverse order: the reader, the window manager, this process's connection, the display.
  kabtest::TempDir dir_;
  std::optional<fs::path> xvfb_, xdotool_, xprop_;
  std::unique_ptr<VirtualDisplay> server_;
  std::string display_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<Child> wm_;
  std::unique_ptr<Child> kab_;
  std::string fresh_slot_;
  std::vector<std::string> wrapper_;  // a program KAB is started under, and its arguments
};

TEST_F(QtEndToEndTest, ReadsTheSampleInAWindowAndSavesTheSlot) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  QFont font(QStringLiteral("IPAGothic"));
  font.setPointSize(12);  // the default SIZE, STYLE 0
  ASSERT_EQ(QFontInfo(font).family(), QStringLiteral("IPAGothic")) << "fonts-ipafont-gothic is not installed";
  // The family Qt resolves for the default name has a glyph for every character of the pages.
  kab::reader::qt::InstallFontSubstitutes();
  QFont reader_font(QStringLiteral("ＭＳ ゴシック"));
  reader_font.setPointSize(12);
  EXPECT_EQ(QFontInfo(reader_font).family(), QStringLiteral("IPAGothic"));

  const std::vector<std::string> hillfoot = {
      "丘のふもとの石段に、一匹の三毛猫が座っていた。", "首輪の札には「ミケ」と書いてある。",
      "ミケはハルの顔をじっと見て、にゃあと鳴いた。", "A: ミケをなでてみる", "B: ミケにかまわず石段をのぼる"};
  const std::vector<std::string> catpath = {"ミケがさっと横道へ入った。",
                                            "木のトンネルをくぐっていくと、雨はほとんど当たらない。",
                                            "「かしこいね、ミケ」"};
  const QFontMetrics metrics(reader_font);
  for (const auto* page : {&hillfoot, &catpath})
    for (const std::string& line : *page)
      for (char32_t c : QString::fromUtf8(line.c_str()).toUcs4())
        EXPECT_TRUE(metrics.inFontUcs4(c)) << "no glyph for U+" << std::hex << uint32_t(c) << " in " << line;
  // The check can tell the text from its boxes (IPAGothic's are crossed boxes, not blanks).
  for (const std::string& line : hillfoot) {
    const QString text = QString::fromUtf8(line.c_str());
    const Mask boxes = InkOf(RenderLine(font, text, true));
    EXPECT_GT(boxes.Count(), 20 * text.size()) << line;
    EXPECT_GE(FindLine(InkOf(RenderLine(font, text, false)), boxes).score, 0.5) << line;
  }

  ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
  const unsigned long main_window = WaitForMainWindow();
  ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
  // The ASCII window class that the desktop entry's StartupWMClass names, and an icon of its own.
  if (const std::optional<fs::path> xprop = FindInPath("xprop")) {
    kabtest::RunOptions x;
    x.env["DISPLAY"] = display_;
    const std::string id = std::to_string(main_window);
    EXPECT_EQ(kabtest::Run(*xprop, {"-id", id, "WM_CLASS"}, x).out, "WM_CLASS(STRING) = \"KAB\", \"KAB\"\n");
    // The icon comes once the window is on screen, off the wait for its first paint.
    const auto icon_deadline = Clock::now() + 10s;
    std::string icon;
    while ((icon = kabtest::Run(*xprop, {"-id", id, "-notype", "_NET_WM_ICON"}, x).out).rfind("_NET_WM_ICON =", 0) != 0 &&
           Clock::now() < icon_deadline)
      std::this_thread::sleep_for(20ms);
    EXPECT_EQ(icon.rfind("_NET_WM_ICON =", 0), 0u) << "no icon within 10 s of the window: " << icon.substr(0, 200);
    const std::string entry = kabtest::ReadFile(kabtest::SourceDir() / "fronts/qt/data/kab.desktop");
    EXPECT_NE(entry.find("\nStartupWMClass=KAB\n"), std::string::npos);
  } else {
    ADD_FAILURE() << "xprop is not installed (scripts/install-deps.sh --tests)";
  }

  // Button1 "開く" opens the novel of the command line: the slot dialog, slot 2, Ok; the prompts
  // keep their default names.
  const QImage empty = TextArea(main_window);
  const QPoint open = ButtonCentre(QGuiApplication::primaryScreen()->grabWindow(WId(main_window)).size(), 1);
  Click(main_window, open.x(), open.y());
  const unsigned long slot_dialog = WaitForWindow("鐘の鳴る丘");
  ASSERT_NE(slot_dialog, 0u);
  Click(slot_dialog, 8 + 44 + 20, 130 + 13 + 9);  // the radio item "2" of Radio1
  Confirm(slot_dialog);
  for (int prompt = 0; prompt < 2; ++prompt) {
    const unsigned long box = WaitForWindow("鐘の鳴る丘", slot_dialog);
    ASSERT_NE(box, 0u);
    Confirm(box);
  }
  const QImage start = TextArea(main_window, empty);

  // B (Button1): to the foot of the hill; A (Button2): pet the cat; Next twice: the cat's path.
  const QImage foot = PressButton(main_window, 1, start);
  ExpectPage(foot, font, hillfoot, "hillfoot");
  const QImage pet = PressButton(main_window, 2, foot);
  const QImage steps = PressButton(main_window, 1, pet);
  const QImage cat = PressButton(main_window, 1, steps);
  ExpectPage(cat, font, catpath, "catpath");

  // Exit1, the context menu's last item: the window closes and the program saves and ends.
  Click(main_window, 200, 100, 3);
  ASSERT_NE(WaitForOtherWindow(main_window), 0u) << "no context menu";
  Xdo({"key", "Up"});
  Xdo({"key", "Return"});
  const std::optional<int> status = kab_->Wait(20s);
  ASSERT_TRUE(status.has_value()) << "KAB did not end";
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << kabtest::ReadFile(dir_ / "kab.log");
  EXPECT_TRUE(fs::exists(dir_ / "config/kab/kab.ini"));

  std::vector<std::string> lines;
  std::stringstream slot(kabtest::ReadFile(novel() / "sample.D02"));
  for (std::string line; std::getline(slot, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 51u);
  EXPECT_EQ(lines[1], "CATPATH\r");
  EXPECT_EQ(lines[2], kabtest::Sjis("あなたの名前は？") + "\r");
  EXPECT_EQ(lines[3], kabtest::Sjis("ハル") + "\r");
  EXPECT_EQ(lines[48], "1\r");
  EXPECT_EQ(kabtest::ReadFile(novel() / "sample.D01"), fresh_slot_);
}


// An unwritable slot at the end: quitting by Exit1 or by closing the window brings up the final
// save's write-error notice, and KAB ends, with 0, only once the reader has closed it.
TEST_F(QtEndToEndTest, TheFinalSavesNoticeAtQuitWaitsForTheReader) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  for (const char* way : {"Exit1", "close request"}) {
    SCOPED_TRACE(way);
    kabtest::WriteFile(novel() / "sample.D01", fresh_slot_);
    ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
    const unsigned long main_window = WaitForMainWindow();
    ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
    ASSERT_NO_FATAL_FAILURE(OpenInSlot1(main_window, 2));
    TextArea(main_window);
    fs::remove(novel() / "sample.D01");
    fs::create_directory(novel() / "sample.D01");
    if (std::string(way) == "Exit1") {
      Click(main_window, 200, 100, 3);
      ASSERT_NE(WaitForOtherWindow(main_window), 0u) << "no context menu";
      Xdo({"key", "Up"});
      Xdo({"key", "Return"});
    } else {
      SendCloseRequest(display_, main_window);
    }
    const unsigned long notice = WaitForWindow("KABブラウザ Dialog");
    ASSERT_NE(notice, 0u) << "no write-error notice";
    EXPECT_FALSE(kab_->Wait(300ms).has_value()) << "KAB ended with the notice up";
    Confirm(notice);
    const std::optional<int> status = kab_->Wait(20s);
    ASSERT_TRUE(status.has_value()) << "KAB did not end";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << kabtest::ReadFile(dir_ / "kab.log");
    fs::remove(novel() / "sample.D01");
  }
}

// With no session bus, Qt's first looks at it (the theme, accessibility) would make libdbus start
// "dbus-launch --autolaunch" before the window shows; KAB starts none, and its window is on screen.
TEST_F(QtEndToEndTest, NoSessionBusStartsNoDbusLaunch) {
  const std::optional<fs::path> strace = FindInPath("strace");
  if (!strace) GTEST_SKIP() << "strace is not installed (scripts/install-deps.sh --tests)";
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  ::unsetenv("DBUS_SESSION_BUS_ADDRESS");  // and runtime() holds no bus
  const fs::path trace = dir_ / "execve.txt";
  wrapper_ = {strace->string(), "-f", "-qq", "-e", "trace=execve", "-o", trace.string()};
  ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab", {"KAB_TIMING=1"}));
  const auto deadline = Clock::now() + 20s;
  while (kabtest::ReadFile(dir_ / "kab.log").find("first paint of the window") == std::string::npos &&
         Clock::now() < deadline)
    std::this_thread::sleep_for(20ms);
  ASSERT_NE(kabtest::ReadFile(dir_ / "kab.log").find("first paint of the window"), std::string::npos)
      << kabtest::ReadFile(dir_ / "kab.log");
  std::this_thread::sleep_for(500ms);  // what comes from the event loop once the window is up
  // The first line of the trace is KAB's own execve, led by its process number.
  const std::string traced = kabtest::ReadFile(trace);
  const pid_t kab = pid_t(std::stol(traced));
  ASSERT_GT(kab, 0) << traced;
  ::kill(kab, SIGTERM);
  ASSERT_TRUE(kab_->Wait(20s).has_value());
  const std::string all = kabtest::ReadFile(trace);
  EXPECT_NE(all.find("/KAB\""), std::string::npos) << all;
  EXPECT_EQ(all.find("dbus-launch"), std::string::npos) << all;
}

// A picture opens beside the main window where the screen has room for it, over the page only where
// no side has, and above the main window either way; it takes no key from the reader: the first key
// typed once it shows turns the page. The history opens beside the main window too. Without a
// window manager (where nobody honours "stay on top" and a new window opens at 0,0) and under one.
TEST_F(QtEndToEndTest, ThePictureAndTheHistoryOpenBesideThePageAndLeaveItTheKeyboard) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  QImage picture(120, 80, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString((novel() / "red.bmp").string()), "BMP"));
  kabtest::WriteFile(novel() / "pic.txt",
                     "TITLE=pic\r\nVERSION=1.00\r\n#A\r\n>BMP=red.bmp\r\nPICTURE\r\n?END\r\nB\r\n"
                     "#B\r\nTEXT\r\n?END\r\nA\r\n");
  kabtest::RunOptions options;
  options.cwd = novel();
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"pic.txt"}, options).exit_code, 0);
  const std::string fresh_slot = kabtest::ReadFile(novel() / "pic.D01");
  struct Case {
    const char* name;
    const char* settings;  // kab.ini, or none
    bool room;             // for the picture beside the main window
  };
  const Case cases[] = {
      {"room beside", nullptr, true},
      {"a main window as large as the screen", "[WINDOW]\r\nTOP=0\r\nLEFT=0\r\nHEIGHT=768\r\nWIDTH=1024\r\n", false},
  };
  for (const bool manager : {false, true}) {
    SCOPED_TRACE(manager ? "under openbox" : "without a window manager");
    if (manager) {
      ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      fs::remove_all(dir_ / "config/kab");
      fs::create_directories(dir_ / "config/kab");
      if (c.settings) kabtest::WriteFile(dir_ / "config/kab/kab.ini", c.settings);
      kabtest::WriteFile(novel() / "pic.D01", fresh_slot);
      ASSERT_NO_FATAL_FAILURE(StartReader("pic.kab"));
      const unsigned long main_window = WaitForMainWindow();
      ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
      ASSERT_NO_FATAL_FAILURE(OpenInSlot1(main_window, 0));
      const unsigned long graphic = WaitForWindow("Graphic\\(KAB Browser\\)");
      ASSERT_NE(graphic, 0u);

      // Wholly in view: nothing lies over it.
      EXPECT_EQ(WaitForRedPixels(120 * 80), 120 * 80) << "the picture is not wholly in view";
      const QRect main_rect = SettledOuterRect(main_window);
      const QRect picture_rect = SettledOuterRect(graphic);
      if (manager) {
        EXPECT_NE(main_rect.size(), QGuiApplication::primaryScreen()->grabWindow(WId(main_window)).size())
            << "openbox drew no frame around the main window";
      }
      EXPECT_EQ(picture_rect.intersects(main_rect), !c.room)
          << "main window " << Text(main_rect) << ", picture " << Text(picture_rect);

      // The first key reaches the main window: Space turns the page, which hides the picture.
      Xdo({"key", "space"});
      const auto turned = Clock::now() + 10s;
      while (WindowVisible(graphic) && Clock::now() < turned) std::this_thread::sleep_for(20ms);
      EXPECT_FALSE(WindowVisible(graphic)) << "the first key after the picture did not turn the page";

      if (!c.room) {
        // A click in the picture lets the main window come in front of it: a click in the main
        // window (on Panel1, left of the buttons) brings it there.
        Xdo({"key", "space"});
        const unsigned long again = WaitForWindow("Graphic\\(KAB Browser\\)");
        ASSERT_NE(again, 0u) << "the picture's page did not come again";
        EXPECT_EQ(WaitForRedPixels(120 * 80), 120 * 80) << "the picture is not wholly in view";
        Click(again, 60, 40);
        const QSize client = QGuiApplication::primaryScreen()->grabWindow(WId(main_window)).size();
        Click(main_window, 10, client.height() - kPanelHeight / 2);
        EXPECT_EQ(WaitForRedPixels(0), 0) << "the main window did not come in front of the picture";
        // (A window no longer on top is a new X window: found again by its title.)
        EXPECT_NE(WaitForWindow("Graphic\\(KAB Browser\\)"), 0u) << "the picture was hidden, not covered";
      } else {
        Xdo({"key", "Prior"});
        const unsigned long history = WaitForWindow("履歴");
        ASSERT_NE(history, 0u) << "PageUp opened no history";
        const QRect history_rect = SettledOuterRect(history);
        EXPECT_FALSE(history_rect.intersects(SettledOuterRect(main_window)))
            << "main window " << Text(main_rect) << ", history " << Text(history_rect);
      }
      kab_->Stop();
    }
  }
}


// kab.ini's place is where the window opens, partly off the screen too, with a window manager and
// without; only a window whose title bar would be on no screen is pulled back onto it. The place
// and size are written back as they were read.
TEST_F(QtEndToEndTest, TheWindowOpensWhereTheSettingsPlaceIt) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  struct Case {
    const char* name;
    int left, top;
    QPoint want;
  };
  const Case cases[] = {
      {"partly off the top left", -30, -20, {-30, -20}},
      {"partly off the bottom right", 900, 700, {900, 700}},
      {"above the screen", 100, -500, {100, 0}},
      {"right of the screen", 3000, 100, {1024 - 512, 100}},
  };
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed) {
      ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WriteSettings("[WINDOW]\nTOP=" + std::to_string(c.top) + "\nLEFT=" + std::to_string(c.left) +
                    "\nHEIGHT=360\nWIDTH=512\n");
      ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
      const unsigned long main_window = WaitForMainWindow();
      ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
      const QPoint at = OuterGeometry(main_window).topLeft();
      EXPECT_EQ((std::array{at.x(), at.y()}), (std::array{c.want.x(), c.want.y()}));
      kab_->Stop();
      const std::string kept = kabtest::ReadFile(settings_file());
      EXPECT_EQ(kept.rfind("[WINDOW]\nTOP=" + std::to_string(c.want.y()) + "\nLEFT=" + std::to_string(c.want.x()) + "\n", 0),
                0u)
          << kept;
    }
  }
}

// Font1 cancelled, or confirmed as it came up, leaves every pixel of the page as it was, also in
// the window a window manager has made active; the menu is opened by a right click in the text.
TEST_F(QtEndToEndTest, TheFontDialogLeavesThePageAsItWasUnlessAFontIsPicked) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  for (const bool managed : {false, true}) {
    SCOPED_TRACE(managed ? "under openbox" : "without a window manager");
    if (managed) {
      ASSERT_NO_FATAL_FAILURE(StartWindowManager());
    }
    kabtest::WriteFile(novel() / "sample.D01", fresh_slot_);
    ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
    const unsigned long main_window = WaitForMainWindow();
    ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
    ASSERT_NO_FATAL_FAILURE(OpenInSlot1(main_window, 2));
    const QImage before = TextArea(main_window);
    for (const char* key : {"Escape", "Return"}) {
      SCOPED_TRACE(key);
      const unsigned long dialog = OpenFontDialog(main_window);
      ASSERT_NE(dialog, 0u) << "no font dialog";
      Xdo({"windowfocus", std::to_string(dialog)});
      Xdo({"key", "--clearmodifiers", key});
      const auto deadline = Clock::now() + 10s;
      while (WindowVisible(dialog) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
      ASSERT_FALSE(WindowVisible(dialog));
      // Over a little more than a caret's blink (1 s): a caret that shows only half the time is
      // seen too.
      const auto watch_end = Clock::now() + 1200ms;
      int differing = 0;
      while (Clock::now() < watch_end) {
        if (TextArea(main_window) != before) ++differing;
        std::this_thread::sleep_for(100ms);
      }
      EXPECT_EQ(differing, 0) << "the page's pixels changed";
    }
    kab_->Stop();
  }
}

// [FONT] STYLE=1 shows the page bold: IPAGothic has no bold face, so the reader must draw one. The
// same first page has clearly more ink than with STYLE=0.
TEST_F(QtEndToEndTest, ABoldSettingShowsTheBoldPage) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  std::map<int, int> ink;
  for (const int style : {0, 1}) {
    SCOPED_TRACE(style);
    kabtest::WriteFile(novel() / "sample.D01", fresh_slot_);
    WriteSettings("[FONT]\nNAME=ＭＳ ゴシック\nSIZE=12\nSTYLE=" + std::to_string(style) + "\n");
    ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
    const unsigned long main_window = WaitForMainWindow();
    ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
    ASSERT_NO_FATAL_FAILURE(OpenInSlot1(main_window, 2));
    ink[style] = InkOf(TextArea(main_window)).Count();
    kab_->Stop();
  }
  EXPECT_GT(ink[0], 1000) << "the page is blank";
  EXPECT_GT(ink[1], ink[0] * 13 / 10) << "regular " << ink[0] << ", bold " << ink[1];
}

// Under a window manager kab.ini's size is the framed window's: the frame is taken off the
// window's own size once the manager has put it round the window, so any number of starts and
// quits leave kab.ini's place and size as they were.
TEST_F(QtEndToEndTest, AFramedWindowKeepsItsSizeAcrossStarts) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  const std::string window = "[WINDOW]\nTOP=40\nLEFT=50\nHEIGHT=360\nWIDTH=512\n";
  WriteSettings(window);
  for (int start = 1; start <= 3; ++start) {
    SCOPED_TRACE(start);
    ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
    const unsigned long main_window = WaitForMainWindow();
    ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
    // The fit comes once the frame is there: the outer size is waited for, within a bound.
    QRect outer;
    const auto deadline = Clock::now() + 10s;
    while ((outer = OuterGeometry(main_window)) != QRect(50, 40, 512, 360) && Clock::now() < deadline)
      std::this_thread::sleep_for(50ms);
    EXPECT_EQ((std::array{outer.x(), outer.y(), outer.width(), outer.height()}), (std::array{50, 40, 512, 360}));
    kab_->Stop();
    const std::string kept = kabtest::ReadFile(settings_file());
    EXPECT_EQ(kept.rfind(window, 0), 0u) << kept;
  }
}


// Every window's title is exactly its caption, under a bare X server and under a window manager,
// and under a locale whose character set is not UTF-8: no application name after it (which Qt
// appends to every title once a display name is set), in both title properties, and every window
// of the class "KAB" that the desktop entry names.
struct TitleCase {
  const char* name;
  bool window_manager;
  std::vector<std::string> locale;  // over the test's own environment (LC_ALL=C.UTF-8 in ctest)
};

void PrintTo(const TitleCase& c, std::ostream* out) { *out << c.name; }

class QtWindowTitleTest : public QtEndToEndTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(QtWindowTitleTest, EveryWindowShowsItsCaptionAlone) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  if (GetParam().window_manager) {
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  }
  // A novel with a Japanese title and a string variable, whose first page shows a picture, and
  // whose temporary save can be neither written nor read (a directory stands in its place).
  QImage picture(120, 80, QImage::Format_RGB32);
  picture.fill(QColor(255, 0, 0));
  ASSERT_TRUE(picture.save(QString::fromStdString((novel() / "red.bmp").string()), "BMP"));
  kabtest::WriteFile(novel() / "title.txt",
                     kabtest::Sjis("TITLE=題のある本\r\nVERSION=1.00\r\n%1=あなたの名前は？,ハル\r\n"
                                   "#START\r\n>BMP=red.bmp\r\n絵のページ\r\n?END\r\nSTART\r\n"));
  kabtest::RunOptions options;
  options.cwd = novel();
  ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"title.txt"}, options).exit_code, 0);
  fs::create_directory(novel() / "title.KA$");

  {
    SCOPED_TRACE("no novel named");
    ASSERT_NO_FATAL_FAILURE(StartReader("", GetParam().locale));
    const unsigned long main_window = WaitForNewWindow({});
    ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
    ExpectTitle(main_window, "KABブラウザ (16bit ver.)", "the main window");

    std::set<unsigned long> before = VisibleWindows({main_window});
    Key(main_window, "ctrl+o");
    const unsigned long open_dialog = WaitForNewWindow(before);
    ASSERT_NE(open_dialog, 0u) << "no open dialog";
    ExpectTitle(open_dialog, "KABブラウザ (開く)", "the open dialog");
    Key(open_dialog, "Escape");
    const auto deadline = Clock::now() + 10s;
    while (WindowVisible(open_dialog) && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
    ASSERT_FALSE(WindowVisible(open_dialog)) << "the open dialog stays";

    before = VisibleWindows({main_window});
    MenuCommand(main_window, {"Up", "Up"});  // About1, above Exit1
    const unsigned long about = WaitForNewWindow(before);
    ASSERT_NE(about, 0u) << "no about box";
    ExpectTitle(about, "KABブラウザ Dialog", "the about box");
    Confirm(about);

    before = VisibleWindows({main_window});
    Key(main_window, "F1");
    const unsigned long help = WaitForNewWindow(before);
    ASSERT_NE(help, 0u) << "no help window";
    ExpectTitle(help, "KABブラウザ ヘルプ", "the help window");

    before = VisibleWindows({main_window, help});
    Key(main_window, "Prior");  // PageUp: the history
    const unsigned long history = WaitForNewWindow(before);
    ASSERT_NE(history, 0u) << "no history window";
    ExpectTitle(history, "履歴", "the history window");
    kab_->Stop();
  }

  SCOPED_TRACE("the novel named");
  ASSERT_NO_FATAL_FAILURE(StartReader("title.kab", GetParam().locale));
  const unsigned long main_window = WaitForNewWindow({});
  ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
  std::set<unsigned long> before = VisibleWindows({main_window});
  Key(main_window, "ctrl+o");  // Fixed1: the novel of the command line
  const unsigned long slot_dialog = WaitForNewWindow(before);
  ASSERT_NE(slot_dialog, 0u) << "no slot dialog";
  ExpectTitle(slot_dialog, "題のある本", "the slot dialog");
  Confirm(slot_dialog);
  const unsigned long prompt = WaitForNewWindow(before);
  ASSERT_NE(prompt, 0u) << "no prompt";
  ExpectTitle(prompt, "題のある本", "the prompt");
  Confirm(prompt);
  const unsigned long graphic = WaitForNewWindow(before);
  ASSERT_NE(graphic, 0u) << "no picture window";
  ExpectTitle(graphic, "Graphic(KAB Browser)", "the picture window");
  ExpectTitle(main_window, "題のある本(KAB File)", "the main window with the novel open");

  // Temp1 (the fifth item: Fixed1, Font1, Sound1, Reading1, Temp1) into the directory: the
  // write-error notice.
  before = VisibleWindows({main_window, graphic});
  MenuCommand(main_window, {"Down", "Down", "Down", "Down", "Down"});
  const unsigned long notice = WaitForNewWindow(before);
  ASSERT_NE(notice, 0u) << "no write-error notice";
  ExpectTitle(notice, "KABブラウザ Dialog", "the write-error notice");
  Confirm(notice);
  // Opentmp1, the next item, from the directory: the general error report's message box.
  before = VisibleWindows({main_window, graphic});
  MenuCommand(main_window, {"Down", "Down", "Down", "Down", "Down", "Down"});
  const unsigned long report = WaitForNewWindow(before);
  ASSERT_NE(report, 0u) << "no error report";
  ExpectTitle(report, "KABブラウザ 16bit", "the error report");
  Confirm(report);
  kab_->Stop();
}

INSTANTIATE_TEST_SUITE_P(Titles, QtWindowTitleTest,
                         ::testing::Values(TitleCase{"BareServer", false, {}}, TitleCase{"Openbox", true, {}},
                                           TitleCase{"CLocale", false, {"LC_ALL=C"}}),
                         [](const ::testing::TestParamInfo<TitleCase>& param) {
                           return std::string(param.param.name);
                         });


// A click in the text turns a page of "Next" and chooses no choice; a drag still selects and turns
// nothing; no caret shows after a click, one shows once Tab brings the focus to the text.
class QtTextClickTest : public QtEndToEndTest, public ::testing::WithParamInterface<bool> {};

TEST_P(QtTextClickTest, AClickTurnsNextButChoosesNothing) {
  ASSERT_NO_FATAL_FAILURE(StartDisplay());
  if (GetParam()) {
    ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  }
  QFont font(QStringLiteral("IPAGothic"));
  font.setPointSize(12);
  ASSERT_NO_FATAL_FAILURE(StartReader("sample.kab"));
  const unsigned long main_window = WaitForMainWindow();
  ASSERT_NE(main_window, 0u) << kabtest::ReadFile(dir_ / "kab.log");
  ASSERT_NO_FATAL_FAILURE(OpenInSlot1(main_window, 2));
  const QImage start = TextArea(main_window);

  // The first page offers A and B: a click there chooses neither, so "a" afterwards is A of this
  // page, the grandmother's house (a click that had chosen A, the focused choice, would have led
  // there, and "a" on to the umbrella). B there leads to the foot of the hill.
  Click(main_window, 150, 12);
  Xdo({"key", "a"});
  const QImage house = TextArea(main_window, start);
  ExpectPage(house, font, {"縁側で冷たい麦茶をもらった。", "祖母は、あの鐘の言い伝えを話してくれた。"},
             "the house after a click on the first page");
  Xdo({"key", "b"});
  const QImage foot = TextArea(main_window, house);
  ExpectPage(foot, font, {"丘のふもとの石段に、一匹の三毛猫が座っていた。", "A: ミケをなでてみる"}, "hillfoot");

  // On a line of text, where a caret would stand.
  Click(main_window, 150, 12);
  ExpectNoCaretAfterClick(main_window, foot, "a click into the text");
  // Tab comes round to the text through the two buttons; the caret shows there.
  bool caret = false;
  for (int tabs = 0; tabs < 4 && !caret; ++tabs) {
    Xdo({"key", "Tab"});
    caret = CaretSeen(main_window, foot, FlashPeriod() * 3 / 2);
  }
  EXPECT_TRUE(caret) << "no caret with the focus brought by Tab";
  Click(main_window, 150, 12);
  ExpectNoCaretAfterClick(main_window, foot, "a click with the focus in the text");

  // A: the cat's page, with "Next" alone. A drag over its first line selects and turns nothing;
  // a click then turns it, and a second soon after at the same place (a double click to the
  // toolkit) the next, to the cat's path; a drag that had turned the page would end a page further.
  Xdo({"key", "a"});
  const QImage pet = TextArea(main_window, foot);
  Xdo({"mousemove", "--window", std::to_string(main_window), "6", "12"});
  Xdo({"mousedown", "1"});
  Xdo({"mousemove", "--window", std::to_string(main_window), "120", "12"});
  Xdo({"mousemove", "--window", std::to_string(main_window), "240", "12"});
  Xdo({"mouseup", "1"});
  const std::string selected = WaitForPrimarySelection();
  EXPECT_FALSE(selected.empty()) << "the drag selected nothing";
  EXPECT_NE(std::string("　そっと手をのばすと、ミケはのどを鳴らした。").find(selected), std::string::npos)
      << selected;
  Click(main_window, 150, 40);
  const QImage steps = TextArea(main_window, pet);
  Click(main_window, 150, 40);
  const QImage cat = TextArea(main_window, steps);
  ExpectPage(cat, font,
             {"ミケがさっと横道へ入った。", "木のトンネルをくぐっていくと、雨はほとんど当たらない。",
              "「かしこいね、ミケ」"},
             "catpath after two clicks");
  kab_->Stop();
}

INSTANTIATE_TEST_SUITE_P(WindowManager, QtTextClickTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return std::string(param.param ? "Openbox" : "BareServer");
                         });

}  // namespace

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

void SendCloseRequest(const std::string& display, unsigned long window) {
  ::Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(connection, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = long(XInternAtom(connection, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(connection, window, False, NoEventMask, &event);
  XFlush(connection);
  XCloseDisplay(connection);
}

WindowNames ReadWindowNames(const std::string& display, unsigned long window) {
  WindowNames names;
  ::Display* connection = XOpenDisplay(display.c_str());
  if (!connection) return names;
  XTextProperty text{};
  if (XGetWMName(connection, window, &text) != 0 && text.value != nullptr) {
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(connection, &text, &list, &count) >= Success && list != nullptr) {
      for (int i = 0; i < count; ++i) names.wm_name += list[i];
      XFreeStringList(list);
    } else {
      names.wm_name = "(WM_NAME not convertible)";
    }
    XFree(text.value);
  }
  Atom type = None;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(connection, window, XInternAtom(connection, "_NET_WM_NAME", False), 0, 4096, False,
                         XInternAtom(connection, "UTF8_STRING", False), &type, &format, &items, &after,
                         &data) == Success && data != nullptr) {
    if (format == 8) names.net_wm_name.assign(reinterpret_cast<const char*>(data), items);
    XFree(data);
  }
  XClassHint hint{};
  if (XGetClassHint(connection, window, &hint) != 0) {
    names.wm_class = std::string(hint.res_name ? hint.res_name : "") + "/" + (hint.res_class ? hint.res_class : "");
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
  }
  XCloseDisplay(connection);
  return names;
}

