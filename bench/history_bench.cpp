// kab-bench-history [runs]: KAB's history window over a full backlog (250 pages of four lines of
// Japanese text), refreshed after each of 500 page turns as the front refreshes it while the window
// is up: once by appending the page turned (the window's own refresh), once by setting the whole
// text again as every refresh did before the backlog numbered its pages. Each refresh is timed with
// the layout and paint that follow it, on Qt's offscreen platform unless another is set. Prints the
// median and mean per page turn for both, best of the runs, and how many times the appending window
// set its text whole. The refresh is given alone and with the paint after it: the paint of the
// window's visible part is the same either way.
#include <QApplication>
#include <QScrollBar>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "formats/cp932.h"
#include "fronts/qt/history_window.h"

namespace {

namespace kv = kab::reader;
using Clock = std::chrono::steady_clock;

constexpr int kTurns = 500;

kab::Bytes Sjis(const std::string& utf8) { return *kab::Utf8ToCp932(utf8); }

// A page as the sample's are: four lines of about thirty characters, a number to tell them apart.
std::vector<kab::Bytes> PageLines(int n) {
  std::vector<kab::Bytes> lines;
  for (int k = 0; k < 4; ++k)
    lines.push_back(Sjis("　縁側の向こうで風鈴が鳴り、祖母が麦茶を運んでくる。夏の午後は長い。") + std::to_string(n));
  return lines;
}

void Turn(kv::Backlog& backlog, int n) {
  backlog.SetPressed(n % 3 == 0 ? "A" : "Next", n % 3 == 0 ? Sjis("本を手に取る") : kab::Bytes());
  backlog.Add(PageLines(n));
}

struct Figures {
  double median_ms = 1e9, mean_ms = 1e9;
};

struct Times {
  std::vector<double> refresh_ms, painted_ms;
  // Times one refresh, then the events (layout and paint) that it leaves.
  template <typename Fn>
  void Time(Fn&& refresh) {
    const Clock::time_point start = Clock::now();
    refresh();
    const Clock::time_point refreshed = Clock::now();
    QCoreApplication::processEvents();
    refresh_ms.push_back(std::chrono::duration<double, std::milli>(refreshed - start).count());
    painted_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
};

Figures Summary(std::vector<double> ms) {
  Figures f{0, 0};
  for (double m : ms) f.mean_ms += m / double(ms.size());
  std::sort(ms.begin(), ms.end());
  f.median_ms = ms[ms.size() / 2];
  return f;
}

// The refresh as it was: the whole text set, then scrolled to its end.
void Rebuild(kv::qt::HistoryWindow& window, const kv::Backlog& backlog) {
  QPlainTextEdit* text = window.text();
  text->setPlainText(kv::qt::BacklogText(backlog));
  text->moveCursor(QTextCursor::End);
  text->ensureCursorVisible();
  text->verticalScrollBar()->setValue(text->verticalScrollBar()->maximum());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = kabbench::RunsFromArgs(argc, argv);
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  // Refresh alone, and with its paint: appending, then setting the whole text.
  Figures best[4];
  uint64_t whole = 0;
  for (int run = 0; run < runs; ++run) {
    kv::Backlog backlog;
    int n = 0;
    while (backlog.pages().size() < kv::Backlog::kMaxPages) Turn(backlog, ++n);
    kv::qt::HistoryWindow appending(nullptr), rebuilding(nullptr);
    appending.show();
    rebuilding.show();
    const QFont font = appending.text()->font();
    appending.ShowBacklog(backlog, font);
    Rebuild(rebuilding, backlog);
    QCoreApplication::processEvents();
    const uint64_t whole_before = appending.rebuilds();
    Times append, rebuild;
    for (int turn = 0; turn < kTurns; ++turn) {
      Turn(backlog, ++n);
      append.Time([&] { appending.ShowBacklog(backlog, font); });
      rebuild.Time([&] { Rebuild(rebuilding, backlog); });
    }
    if (appending.text()->toPlainText() != rebuilding.text()->toPlainText()) {
      std::printf("the appended text differs from the whole text; no figures\n");
      return 1;
    }
    whole += appending.rebuilds() - whole_before;
    const Figures figures[4] = {Summary(append.refresh_ms), Summary(append.painted_ms), Summary(rebuild.refresh_ms),
                                Summary(rebuild.painted_ms)};
    for (int i = 0; i < 4; ++i)
      if (figures[i].median_ms < best[i].median_ms) best[i] = figures[i];
  }
  std::printf("history window, %zu pages, %d page turns, best of %d runs:\n", kv::Backlog::kMaxPages, kTurns, runs);
  const char* const labels[4] = {"append the page", "append the page, painted", "set the whole text",
                                 "set the whole text, painted"};
  for (int i = 0; i < 4; ++i)
    std::printf("  %-28s median %.3f ms, mean %.3f ms\n", labels[i], best[i].median_ms, best[i].mean_ms);
  std::printf("  refresh alone: the whole text costs %.0f times an append\n", best[2].median_ms / best[0].median_ms);
  std::printf("  whole text set by the appending window: %ju times\n", uintmax_t(whole));
  return 0;
}
