#include "fronts/kit/program_memory.h"

#include "file_io/file_io.h"
#include "fronts/kit/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace kab::reader::kit {

namespace {

// Far more than the lines of every novel a reader could answer for.
constexpr off_t kMaxMemorySize = 1 << 20;

// "my novel%.kab" becomes "my%20novel%25.kab". Bytes from 0x80 up pass unchanged; the unsigned
// cast keeps them from comparing as negative, and so as below 0x20, where char is signed.
Bytes EscapePath(BytesView path) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  Bytes out;
  for (char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '%') {
      out += '%';
      out += kDigits[byte >> 4];
      out += kDigits[byte & 15];
    } else {
      out += c;
    }
  }
  return out;
}

// Read without blocking on a FIFO and only as a regular file of a sane size.
std::optional<Bytes> ReadMemory(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<Bytes> text;
  // The checks use the open descriptor, so they hold for the very file that is read, even if the
  // name is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxMemorySize) {
    Bytes bytes(size_t(st.st_size), '\0');
    size_t got = 0;
    // One read may return less than asked for; a file that has shrunk since fstat ends the loop
    // early, and the buffer is then cut to what came.
    while (got < bytes.size()) {
      const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
      if (n <= 0) break;
      got += size_t(n);
    }
    bytes.resize(got);
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

// The views point into text, which must outlive them. A final newline adds no empty line: "a\nb\n"
// gives "a" and "b".
std::vector<BytesView> Lines(BytesView text) {
  std::vector<BytesView> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == BytesView::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// "never DIGEST PATH", or "always DIGEST PATH PROGRAM FILE" for one program of the novel; the
// fields hold no blank (the paths are escaped).
struct Line {
  BytesView answer, digest, path, program, file;
};

std::optional<Line> ParseLine(BytesView line) {
  std::vector<BytesView> fields;
  while (!line.empty() && fields.size() < 5) {
    const size_t blank = line.find(' ');
    fields.push_back(line.substr(0, blank));
    line = blank == BytesView::npos ? BytesView() : line.substr(blank + 1);
  }
  if (fields.size() < 3 || !line.empty()) return std::nullopt;
  fields.resize(5);
  return Line{fields[0], fields[1], fields[2], fields[3], fields[4]};
}

// The program file as resolved, for "always": its device, inode, size and change time. What the
// reader agreed to is that file at that path; a file planted under another name, or a new file at
// the same path, is another program and is asked about again. Empty when it cannot be found.
Bytes ProgramFileIdentity(const fs::path& program) {
  struct stat st {};
  if (::stat(program.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
  char text[96];
  std::snprintf(text, sizeof text, "%llx:%llx:%llx:%lld.%09ld", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
                static_cast<long long>(st.st_ctim.tv_sec), st.st_ctim.tv_nsec);
  return text;
}

// Takes the group's and others' bits from the file when it is a regular file of ours; a link is
// left alone.
void MakeOwnFilePrivate(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0)
    ::fchmod(fd, st.st_mode & 0600);
  ::close(fd);
}

}  // namespace

std::optional<ProgramAnswer> ProgramMemory::Find(const ProgramRequest& request) const {
  const std::optional<Bytes> text = ReadMemory(file_);
  if (!text) return std::nullopt;
  const Bytes path = EscapePath(request.novel.string());
  const Bytes program = EscapePath(request.program.string());
  const Bytes file = ProgramFileIdentity(request.program);
  for (BytesView raw : Lines(*text)) {
    const std::optional<Line> line = ParseLine(raw);
    if (!line || line->path != path || line->digest != request.novel_sha256) continue;
    if (line->answer == "never" && line->program.empty()) return ProgramAnswer::kNever;
    if (line->answer == "always" && !file.empty() && line->program == program && line->file == file)
      return ProgramAnswer::kAlways;
  }
  return std::nullopt;
}

bool ProgramMemory::Store(const ProgramRequest& request, ProgramAnswer answer) const {
  if (answer != ProgramAnswer::kAlways && answer != ProgramAnswer::kNever) return false;
  const Bytes path = EscapePath(request.novel.string());
  const Bytes program = EscapePath(request.program.string());
  Bytes text;
  const std::optional<Bytes> old = ReadMemory(file_);
  if (old) {
    for (BytesView raw : Lines(*old)) {
      const std::optional<Line> line = ParseLine(raw);
      // An answer replaces what was kept for the novel, but "always" for another of the same
      // novel's programs stays beside a new "always".
      const bool other_program = answer == ProgramAnswer::kAlways && line && line->answer == "always" &&
                                 line->digest == request.novel_sha256 && line->program != program;
      if (line && line->path == path && !other_program) continue;
      text += Bytes(raw) + "\n";
    }
  } else {
    text = "# KAB: the novels whose programs never run, and the programs of novels that always run.\n";
  }
  if (answer == ProgramAnswer::kAlways) {
    const Bytes file = ProgramFileIdentity(request.program);
    if (file.empty()) return false;
    text += Concat({"always ", request.novel_sha256, " ", path, " ", program, " ", file, "\n"});
  } else {
    text += Concat({"never ", request.novel_sha256, " ", path, "\n"});
  }
  // The memory says which novels the reader trusts, with their paths: the directory and the file
  // are the reader's alone, also where kab.ini made the directory first or an older file was 0644.
  settings::MakePrivateDirectory(file_.parent_path(), true);
  MakeOwnFilePrivate(file_);
  try {
    ReplaceFileSafely(file_, text, 0600);
  } catch (const IoError&) {
    return false;
  }
  // A replaced file keeps the old one's mode, and for a symbolic link in the file's place that is
  // the mode of the file the link named, which may be anyone's to read.
  MakeOwnFilePrivate(file_);
  return true;
}

}  // namespace kab::reader::kit
