// A second KAB hands its novel to the running one: the message read back whole or refused, the
// path's bytes kept through the socket (a name that is not UTF-8 too), the socket refused when it is
// not this user's, and the two programs run as processes on the offscreen platform: the first opens
// the handed novel (its novel lock is then held), the second ends with 0, or with 1 and a word on
// standard error when the first does not answer. Anything else that connects is refused.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <map>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fronts/qt/hand_off.h"
#include "test_support.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kab::reader::qt::HandOffMessage;
using kab::reader::qt::HandOffServer;
using kab::reader::qt::HandOver;
using kab::reader::qt::MessageState;
using kab::reader::qt::ReadHandOffMessage;

TEST(HandOffMessage, ReadBackWholeOrRefused) {
  const std::string odd = "/tmp/\x82\xa0\xff.kab";  // Shift-JIS and a byte no encoding has
  struct Case {
    const char* label;
    std::string bytes;
    MessageState state;
    std::string novel;
  };
  const std::string header = HandOffMessage("");
  const Case cases[] = {
      {"a path", HandOffMessage(odd), MessageState::kWhole, odd},
      {"no novel", header, MessageState::kWhole, ""},
      {"the longest path", HandOffMessage("/" + std::string(4095, 'a')), MessageState::kWhole, "/" + std::string(4095, 'a')},
      {"half the header", header.substr(0, 10), MessageState::kIncomplete, ""},
      {"half the path", HandOffMessage(odd).substr(0, 15), MessageState::kIncomplete, ""},
      {"another start", "KABHANDX" + header.substr(8), MessageState::kBad, ""},
      {"a wrong start seen early", "GET", MessageState::kBad, ""},
      {"a path too long", HandOffMessage("/" + std::string(4096, 'a')), MessageState::kBad, ""},
      {"a length of 4 GB", "KABHAND1\xff\xff\xff\xff", MessageState::kBad, ""},
      {"bytes past the end", HandOffMessage(odd) + "x", MessageState::kBad, ""},
      {"a relative path", HandOffMessage("novel.kab"), MessageState::kBad, ""},
      {"a NUL", HandOffMessage(std::string("/a\0b", 4)), MessageState::kBad, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string novel;
    EXPECT_EQ(ReadHandOffMessage(c.bytes, novel), c.state);
    if (c.state == MessageState::kWhole) {
      EXPECT_EQ(novel, c.novel);
    }
  }
}

// The server in this thread's event loop, the second copy's side in another thread.
TEST(HandOffSocket, PathArrivesByteForByte) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  kabtest::TempDir dir;
  const fs::path socket = dir.path() / "hand";
  std::vector<std::optional<fs::path>> handed;
  HandOffServer server([&](const std::optional<fs::path>& novel) { handed.push_back(novel); });
  ASSERT_EQ(server.Listen(socket), "");

  for (const std::string& novel : {std::string("/tmp/\x82\xa0\xff.kab"), std::string()}) {
    std::atomic<bool> done = false;
    std::string failure = "not run";
    std::thread second([&] {
      failure = HandOver(socket, novel);
      done = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    second.join();
    EXPECT_EQ(failure, "");
  }
  // Something else that finds the socket is answered with a refusal and hands nothing over.
  std::atomic<bool> done = false;
  char answer = 0;
  std::thread other([&] {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, socket.c_str());
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::send(fd, "GET / HTTP/1.0\r\n\r\n", 18, MSG_NOSIGNAL) == 18)
      [[maybe_unused]] ssize_t n = ::recv(fd, &answer, 1, 0);
    ::close(fd);
    done = true;
  });
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done && std::chrono::steady_clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  other.join();
  EXPECT_EQ(answer, 'N');

  for (int i = 0; i < 20 && handed.size() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_EQ(handed[0], fs::path("/tmp/\x82\xa0\xff.kab"));
  EXPECT_EQ(handed[1], std::nullopt);
  // For the user alone, and gone with the server.
  EXPECT_EQ(fs::status(socket).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
  server.Close();
  EXPECT_FALSE(fs::exists(fs::symlink_status(socket)));
}

// Neither side trusts what it did not make: a link or a file at the socket's place is left as it
// is, and the second copy does not send to it.
TEST(HandOffSocket, RefusesWhatIsNotASocketOfTheUsers) {
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  kabtest::TempDir dir;
  const fs::path target = dir.path() / "elsewhere";
  kabtest::WriteFile(target, "keep");
  const fs::path link = dir.path() / "link", file = dir.path() / "file";
  fs::create_symlink(target, link);
  kabtest::WriteFile(file, "keep");
  HandOffServer server([](const std::optional<fs::path>&) {});
  for (const fs::path& place : {link, file}) {
    SCOPED_TRACE(place.string());
    EXPECT_NE(server.Listen(place), "");
    EXPECT_NE(HandOver(place, "/a.kab", 500), "");
  }
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(kabtest::ReadFile(target), "keep");
  EXPECT_EQ(kabtest::ReadFile(file), "keep");
  EXPECT_NE(HandOver(dir.path() / "none", "", 500), "");
}

// Whether a file there is locked by someone: the lock KAB holds on a novel it opens.
bool AnyLockHeld(const fs::path& dir) {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(dir, error)) {
    int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
    ::close(fd);
    if (held) return true;
  }
  return false;
}

template <typename Condition>
bool WaitFor(Condition condition, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

class HandOffProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const fs::path& d : {novel(), runtime(), dir_.path() / "home"}) fs::create_directories(d);
    fs::permissions(runtime(), fs::perms::owner_all);
    fs::copy_file(kabtest::SourceDir() / "examples/sample/sample.txt", novel() / "sample.txt");
    kabtest::RunOptions options;
    options.cwd = novel();
    ASSERT_EQ(kabtest::Run(kabtest::Program("KABMAKER"), {"sample.txt"}, options).exit_code, 0);
    StartFirst();
  }
  void TearDown() override {
    if (first_ <= 0) return;
    ::kill(first_, SIGCONT);
    ::kill(first_, SIGTERM);
    int status = 0;
    ::waitpid(first_, &status, 0);
  }

  fs::path novel() const { return dir_.path() / "novel"; }
  fs::path runtime() const { return dir_.path() / "run"; }
  std::map<std::string, std::optional<std::string>> Env() const {
    return {{"QT_QPA_PLATFORM", "offscreen"}, {"SDL_AUDIODRIVER", "dummy"},
            {"HOME", (dir_.path() / "home").string()}, {"XDG_RUNTIME_DIR", runtime().string()},
            {"XDG_CONFIG_HOME", (dir_.path() / "config").string()},
            {"XDG_DATA_HOME", (dir_.path() / "data").string()}};
  }

  void StartFirst() {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
    for (const auto& [key, value] : Env()) env_strings.push_back(key + "=" + *value);
    std::vector<char*> envp;
    for (std::string& s : env_strings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string program = kabtest::Program("KAB").string();
    char* argv[] = {program.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&first_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
    // Listening once its socket is there; the socket comes after the lock.
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& entry : fs::directory_iterator(runtime()))
        if (entry.is_socket()) return true;
      return false;
    }));
  }

  kabtest::RunResult Second(const std::vector<std::string>& args) {
    kabtest::RunOptions options;
    options.cwd = novel();
    options.env = Env();
    options.timeout = 20s;
    return kabtest::Run(kabtest::Program("KAB"), args, options);
  }

  kabtest::TempDir dir_;
  pid_t first_ = 0;
};

TEST_F(HandOffProgramTest, TheRunningCopyOpensTheHandedNovel) {
  // Named relative to the second copy's directory and not in UTF-8: the first gets the same file.
  const std::string odd = "\x82\xa0\xff";
  for (const char* extension : {".kab", ".kaj", ".D01", ".D02", ".D03", ".D04"})
    if (fs::exists(novel() / ("sample" + std::string(extension))))
      fs::rename(novel() / ("sample" + std::string(extension)), novel() / (odd + extension));
  kabtest::RunResult second = Second({odd + ".kab"});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  // The first is in the novel's slot dialog now, holding the novel's lock.
  EXPECT_TRUE(WaitFor([&] { return AnyLockHeld(runtime() / "kab"); }));
}

TEST_F(HandOffProgramTest, WithoutANovelTheSecondOnlyRaisesTheFirst) {
  kabtest::RunResult second = Second({});
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(second.err, "");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(AnyLockHeld(runtime() / "kab"));
  EXPECT_EQ(::waitpid(first_, nullptr, WNOHANG), 0) << "the first copy still runs";
}

TEST_F(HandOffProgramTest, AStuckFirstCopyIsNotWaitedForLong) {
  ASSERT_EQ(::kill(first_, SIGSTOP), 0);
  const auto start = std::chrono::steady_clock::now();
  kabtest::RunResult second = Second({"sample.kab"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(second.exit_code, 1);
  EXPECT_EQ(second.err, "KAB: another KAB runs, but the hand-off to it failed: it did not answer in time\n");
}

}  // namespace
