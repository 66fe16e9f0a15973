#include "publish/publish.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/page.h"
#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "formats/cp932.h"
#include "formats/novel_file.h"
#include "formats/novel_layout.h"
#include "formats/records.h"
#include "formats/sha256.h"
#include "formats/user_data.h"
#include "platform/files.h"
#include "platform/storage.h"
#include "publish/zip.h"
#include "reader/record_files.h"
#include "sound/sound_font.h"

namespace kab::publish {

namespace {

// Where the novel goes in the site, and what the index page opens.
constexpr char kNovelFolder[] = "novel";
// The files the site gets anew rather than as the reader has them.
constexpr char kIndex[] = "index.html";
constexpr char kManifest[] = "manifest.webmanifest";
constexpr char kOfflineList[] = "offline.txt";
constexpr char kServiceWorker[] = "sw.js";
constexpr char kSoundFont[] = "soundfont.sf2";
// Lists and pages of the reader are small; a soundfont of the era's General MIDI sets is tens of
// MB, the largest Debian ships about 200 MB.
constexpr uint64_t kMaxReaderTextSize = 4 << 20;
constexpr uint64_t kMaxReaderFileSize = uint64_t(64) << 20;
constexpr uint64_t kMaxSoundFontSize = uint64_t(1) << 30;

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

std::string Reason(const IoError& e) {
  return e.reason() != nullptr ? e.reason() : std::strerror(e.error_number());
}

Bytes Read(const fs::path& path, uint64_t max_size) {
  try {
    return ReadWholeFile(path, max_size);
  } catch (const IoError& e) {
    throw Error("cannot read " + path.string() + ": " + Reason(e));
  }
}

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// A relative URL of a "/"-separated path: every byte but the unreserved ones and "/" as %XX.
std::string UrlPath(const std::string& path) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += char(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A name a web page can carry: a JSON string must be UTF-8.
void RequireUtf8(const std::string& name) {
  try {
    (void)nlohmann::json(name).dump();
  } catch (const nlohmann::json::exception&) {
    throw Error(name + ": a file name that is not UTF-8 cannot go on a web site; rename it");
  }
}

// The reader's own list of its files: one relative path a line, none reaching out of it.
std::vector<std::string> ReaderFiles(const fs::path& reader) {
  std::error_code error;
  if (!fs::is_regular_file(reader / kOfflineList, error))
    throw Error("no web reader in " + reader.string() + " (no " + kOfflineList +
                "): build it with scripts/build-web.sh, or give --reader DIR");
  std::istringstream lines(Read(reader / kOfflineList, kMaxReaderTextSize));
  std::vector<std::string> files;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    const fs::path path(line);
    if (path.is_absolute() || line.find("..") != std::string::npos || line.find('\\') != std::string::npos)
      throw Error(reader.string() + "/" + kOfflineList + " names " + line + ", which is not a file of the reader");
    files.push_back(line);
  }
  for (const char* needed : {kIndex, kServiceWorker, kManifest})
    if (std::find(files.begin(), files.end(), needed) == files.end())
      throw Error(reader.string() + "/" + kOfflineList + " does not name " + needed);
  return files;
}

// The reader's page, titled with the novel's and opening it by itself.
std::string IndexPage(const std::string& page, const std::string& title, const std::string& novel_url) {
  const size_t open = page.find("<title>");
  const size_t close = page.find("</title>");
  const size_t head = page.find("</head>");
  if (open == std::string::npos || close == std::string::npos || close < open || head == std::string::npos)
    throw Error("the reader's index.html has no <title> and </head> to put the novel's into");
  std::string out = page.substr(0, open + 7) + HtmlEscaped(title) + page.substr(close, head - close);
  out += "<meta name=\"kab-novel\" content=\"" + HtmlEscaped(novel_url) + "\">\n";
  out += page.substr(head);
  return out;
}

std::string Manifest(const std::string& reader_manifest, const std::string& title) {
  nlohmann::json manifest;
  try {
    manifest = nlohmann::json::parse(reader_manifest);
  } catch (const nlohmann::json::exception& e) {
    throw Error(std::string("the reader's manifest.webmanifest is not JSON: ") + e.what());
  }
  manifest["name"] = title;
  manifest["short_name"] = title;
  manifest["start_url"] = "./";
  manifest["scope"] = "./";
  return manifest.dump(2) + "\n";
}

// The service worker keeps the site's files under a name made from all of them, so that a site
// published again replaces what readers' browsers kept of the old one.
std::string StampedServiceWorker(const std::string& script, const std::map<std::string, Bytes>& files) {
  const std::string marker = "const version = '";
  const size_t at = script.find(marker);
  const size_t end = at == std::string::npos ? at : script.find('\'', at + marker.size());
  if (end == std::string::npos) throw Error("the reader's sw.js has no version line (const version = '...')");
  std::string digests;
  for (const auto& [name, bytes] : files) digests += name + '\0' + Sha256Hex(bytes) + '\n';
  return script.substr(0, at + marker.size()) + Sha256Hex(digests).substr(0, 16) + script.substr(end);
}

// OUT: a new directory, or an empty one that is no link.
void PrepareOut(const fs::path& out, const fs::path& zip) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(out, error);
  if (fs::is_symlink(status)) throw Error(out.string() + " is a symbolic link; give a directory of its own");
  if (fs::exists(status)) {
    if (!fs::is_directory(status)) throw Error(out.string() + " exists and is not a directory");
    if (!fs::is_empty(out, error) || error)
      throw Error(out.string() + " is not empty; give a new or empty directory");
  }
  const fs::file_status zip_status = fs::symlink_status(zip, error);
  if (fs::exists(zip_status) && fs::is_directory(zip_status))
    throw Error(zip.string() + " is a directory; the site's ZIP file goes there");
  if (!fs::exists(status) && mkdir(out.c_str(), 0755) != 0)
    throw Error("cannot create " + out.string() + ": " + std::strerror(errno));
}

// Each directory of the site made here, never one that a link stands in for.
void MakeDirectories(const fs::path& out, const fs::path& relative, std::set<fs::path>& made) {
  fs::path dir = out;
  for (const fs::path& part : relative.parent_path()) {
    dir /= part;
    if (made.count(dir)) continue;
    if (mkdir(dir.c_str(), 0755) != 0) throw Error("cannot create " + dir.string() + ": " + std::strerror(errno));
    made.insert(dir);
  }
}

void Write(const fs::path& path, BytesView bytes) {
  try {
    ReplaceFileSafely(path, bytes);
  } catch (const IoError& e) {
    throw Error("cannot write " + path.string() + ": " + Reason(e));
  }
}

struct Media {
  std::map<std::string, fs::path> files;  // name in novel/ -> where it is
  bool midi = false;
  std::string midi_name;
};

// The files the novel's sound, music and picture records name, found as the reader finds them;
// one the reader would not find, or one outside the novel's directory (which a site cannot hold
// where the record looks), is told and left out. Programs do not run in a browser.
Media FindMedia(const NovelLayout& layout, BytesView records, const fs::path& novel_directory,
                std::vector<std::string>& warnings) {
  Media media;
  platform::FileStorage storage;
  storage.KeepListings(true);
  const Bytes directory = WithTrailingSlash(novel_directory.string());
  for (const StoryBlock& block : layout.blocks) {
    WalkBlock(block, records, [&](BytesView record) {
      if (!IsFileCommand(record)) return;
      const Bytes name = engine::ExpandedFileName(record.substr(5), directory);
      const std::string shown = Cp932ToUtf8(engine::ExpandedFileName(record.substr(5), ""));
      std::optional<fs::path> found;
      try {
        found = reader::FindRecordFile(storage, directory, name, false);
      } catch (const IoError& e) {
        warnings.push_back(shown + ": " + Reason(e) + "; left out");
        return;
      }
      if (!found) {
        warnings.push_back(shown + " is not there; the page goes on without it");
        return;
      }
      std::error_code error;
      const fs::path absolute = fs::absolute(*found, error).lexically_normal();
      const fs::path relative = absolute.lexically_relative(novel_directory);
      if (relative.empty() || *relative.begin() == "..") {
        warnings.push_back(shown + " is " + absolute.string() +
                           ", outside the novel's directory, which the site cannot hold; left out");
        return;
      }
      const std::string published = relative.generic_string();
      media.files.emplace(published, absolute);
      const std::string extension = Lower(relative.extension().string());
      if (!media.midi && (extension == ".mid" || extension == ".midi")) {
        media.midi = true;
        media.midi_name = published;
      }
    });
  }
  return media;
}

fs::path ChosenSoundFont(const Options& options) {
  if (options.soundfont) return *options.soundfont;
  std::error_code error;
  if (fs::is_regular_file(options.reader / kSoundFont, error)) return options.reader / kSoundFont;
  const char* setting = std::getenv("KAB_SOUNDFONT");
  std::istringstream choices(reader::ChooseSoundFont(setting));
  for (std::string choice; std::getline(choices, choice, ';');)
    if (!choice.empty() && fs::is_regular_file(choice, error)) return choice;
  return {};
}

}  // namespace

std::optional<fs::path> FindReader(const fs::path& program_directory) {
  for (const char* relative : {"../share/kab/web", "../web"}) {
    const fs::path dir = (program_directory / relative).lexically_normal();
    std::error_code error;
    if (fs::is_regular_file(dir / kOfflineList, error)) return dir;
  }
  return std::nullopt;
}

Result Publish(const Options& options) {
  Result result;
  // The novel.
  fs::path stem = options.novel;
  const std::string extension = Lower(stem.extension().string());
  if (extension == ".kab" || extension == ".kaj") stem.replace_extension();
  const std::optional<fs::path> kab = platform::FindWithExtension(stem, ".kab", ".KAB");
  if (!kab) throw Error("no novel " + stem.string() + ".kab");
  const std::optional<fs::path> kaj = platform::FindWithExtension(stem, ".kaj", ".KAJ");
  if (!kaj) throw Error(kab->string() + " has no " + stem.filename().string() + ".kaj beside it");
  const Bytes records = Read(*kab, kMaxRecordFileSize);
  const Bytes index_file = Read(*kaj, kMaxIndexFileSize);
  NovelLayout layout;
  BlockIndex index;
  try {
    index = ParseBlockIndex(index_file, index_file.size() / kIndexEntrySize + 1);
    layout = CheckNovelLayout(index, records);
  } catch (const FormatError& e) {
    throw Error("the novel is damaged: " + Cp932ToUtf8(DamageText(e.damage())));
  }
  const std::string base = stem.filename().string();
  RequireUtf8(kab->filename().string());
  result.title = layout.variables.title.empty() ? base : Cp932ToUtf8(layout.variables.title);

  // The reader, and where the site goes.
  const std::vector<std::string> reader_files = ReaderFiles(options.reader);
  fs::path out = options.out.lexically_normal();
  if (out.has_parent_path() && out.filename().empty()) out = out.parent_path();
  if (out.empty()) throw Error("no directory given for the site");
  fs::path zip = out;
  zip += ".zip";

  std::error_code error;
  const fs::path novel_directory = fs::absolute(*kab, error).lexically_normal().parent_path();
  Media media = FindMedia(layout, records, novel_directory, result.warnings);
  for (const auto& [name, path] : media.files) RequireUtf8(name);

  std::map<std::string, Bytes> files;  // the site, by relative path
  for (const std::string& name : reader_files)
    if (name != kServiceWorker && name != kOfflineList && name != kSoundFont)
      files[name] = Read(options.reader / name, kMaxReaderFileSize);
  const std::string novel_url = std::string(kNovelFolder) + "/" + UrlPath(kab->filename().string());
  files[kIndex] = IndexPage(files[kIndex], result.title, novel_url);
  files[kManifest] = Manifest(files[kManifest], result.title);

  // The novel: its two files, slots as the compiler writes them fresh (an author's own readings
  // stay on the author's disk), and its media.
  const std::string folder = std::string(kNovelFolder) + "/";
  std::vector<std::string> novel_names = {kab->filename().string(), kaj->filename().string()};
  files[folder + novel_names[0]] = records;
  files[folder + novel_names[1]] = index_file;
  const Bytes fresh = FormatFreshUserData(layout.variables.title, layout.variables.prompts,
                                          layout.variables.values, true);
  for (const char* slot : {".D01", ".D02", ".D03", ".D04"}) {
    novel_names.push_back(base + slot);
    files[folder + novel_names.back()] = fresh;
  }
  for (const auto& [name, path] : media.files) {
    if (files.count(folder + name)) continue;
    novel_names.push_back(name);
    files[folder + name] = Read(path, kMaxMediaFileSize);
  }
  files[folder + "files.json"] = nlohmann::json(novel_names).dump() + "\n";

  if (media.midi) {
    const fs::path soundfont = ChosenSoundFont(options);
    if (soundfont.empty())
      throw Error("the novel plays MIDI (" + media.midi_name +
                  ") and no soundfont was found: install timgm6mb-soundfont, or give --soundfont FILE");
    files[kSoundFont] = Read(soundfont, kMaxSoundFontSize);
    result.soundfont = true;
  }

  std::string offline;
  for (const auto& [name, bytes] : files) offline += name + "\n";
  files[kOfflineList] = offline;
  files[kServiceWorker] = StampedServiceWorker(Read(options.reader / kServiceWorker, kMaxReaderTextSize), files);

  // Written only once everything is read and made, so that an error leaves no half site.
  PrepareOut(out, zip);
  std::set<fs::path> made;
  std::vector<ZipEntry> entries;
  for (const auto& [name, bytes] : files) {
    MakeDirectories(out, name, made);
    Write(out / name, bytes);
    result.files.push_back(name);
    entries.push_back({name, bytes});
  }
  try {
    Write(zip, MakeZip(entries));
  } catch (const std::length_error& e) {
    throw Error(zip.string() + ": " + e.what());
  }
  result.zip = zip;
  return result;
}

}  // namespace kab::publish
