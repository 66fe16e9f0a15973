/*
 * Runs programs with their output caught and supplies the tests' text conversion, file access and
 * scratch directories. Run prepares strings, pointer arrays and the input file before it forks, so
 * the child only rearranges descriptors and executes; the parent then drains both pipes and reaps
 * it. Sjis reports trouble as a GoogleTest failure and still returns a string, whereas Run and
 * TempDir throw when their system calls for setting up fail.
 */
#include "test_support.h"

#include <fcntl.h>
#include <iconv.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace kabtest {

fs::path Program(const std::string& name) { return fs::path(KAB_BIN_DIR) / name; }
fs::path SourceDir() { return fs::path(KAB_SOURCE_DIR); }

RunResult Run(const fs::path& program, const std::vector<std::string>& args, const RunOptions& options) {
  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");

  std::vector<std::string> env_strings;
  std::map<std::string, std::optional<std::string>> overrides = options.env;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    std::string key = entry.substr(0, entry.find('='));
    // Overridden names are left out here and added below only if they have a value, so nullopt
    // unsets a variable.
    if (overrides.count(key) == 0) env_strings.push_back(entry);
  }
  for (const auto& [key, value] : overrides)
    if (value) env_strings.push_back(key + "=" + *value);

  std::vector<char*> argv;
  std::string program_string = program.string();
  argv.push_back(program_string.data());
  // execve wants writable char pointers and args is const, hence the copy. The pointers are taken
  // once the vector is complete, because growth could move the strings.
  std::vector<std::string> args_copy = args;
  for (std::string& a : args_copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  // Standard input comes from an unlinked temporary file, so a program that reads slowly or not at
  // all never blocks the writer.
  int input_fd = -1;
  if (options.stdin_data) {
    std::string pattern = (fs::temp_directory_path() / "kabtest-stdin-XXXXXX").string();
    input_fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (input_fd < 0) throw std::runtime_error("mkostemp failed");
    unlink(pattern.c_str());
    const std::string& data = *options.stdin_data;
    for (size_t done = 0; done < data.size();) {
      ssize_t n = write(input_fd, data.data() + done, data.size() - done);
      if (n <= 0) throw std::runtime_error("writing standard input failed");
      done += size_t(n);
    }
    // The child shares this offset and would otherwise start at the end of the data.
    lseek(input_fd, 0, SEEK_SET);
  }

  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int source = input_fd >= 0 ? input_fd : open("/dev/null", O_RDONLY);
    // dup2 leaves close-on-exec off on the new descriptor, so the standard streams survive execve
    // while the pipe originals close.
    dup2(source, STDIN_FILENO);
    dup2(out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    // A child that cannot enter cwd exits with 126, one that cannot execute the program with 127,
    // so the caller sees both as exit codes. _exit skips the exit handlers and stream buffers
    // copied from the parent.
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
    execve(program_string.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  // With a write end still open here, the reads below would never reach the end of the output.
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (input_fd >= 0) close(input_fd);

  RunResult result;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  int open_count = 2;
  char buf[65536];
  while (open_count > 0) {
    // There is no time limit: the loop lasts until both outputs are closed, also by any process
    // that inherited them.
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, size_t(n));
      } else {
        close(fds[i].fd);
        // poll passes over negative descriptors, so the other stream can go on alone.
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // A program ended by SIGSEGV (11) gives 139.
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

// Without a CP932 converter the UTF-8 input comes back unchanged; on text that cannot be
// converted, only the part before the trouble comes back.
std::string Sjis(const std::string& utf8) {
  iconv_t cd = iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    ADD_FAILURE() << "iconv has no CP932";
    return utf8;
  }
  // At most two bytes of output for each byte of input, so there is always room; the resize cuts
  // off what was not used.
  std::string out(utf8.size() * 2 + 16, '\0');
  char* src = const_cast<char*>(utf8.data());
  size_t src_left = utf8.size();
  char* dst = out.data();
  size_t dst_left = out.size();
  if (iconv(cd, &src, &src_left, &dst, &dst_left) == size_t(-1))
    ADD_FAILURE() << "no CP932 form for test text: " << utf8;
  out.resize(out.size() - dst_left);
  iconv_close(cd);
  return out;
}

std::string SjisLines(const std::vector<std::string>& utf8_lines) {
  std::string out;
  // The last line gets its CR LF too: "a" and "b" give "a\r\nb\r\n", and an empty list gives an
  // empty string.
  for (const std::string& line : utf8_lines) out += Sjis(line) + "\r\n";
  return out;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "kabtest-XXXXXX").string();
  // mkdtemp writes the name it chose over the X's in pattern.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

}  // namespace kabtest
