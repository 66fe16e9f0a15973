// kabpublish as an author runs it, on novels compiled by KABMAKER and a small stand-in for the web
// reader (the real one is built by Emscripten and has its browser test, tests/web/publish.test.mjs):
// what the site holds and its ZIP file, the soundfont only for MIDI, and every refusal, each
// leaving nothing written.
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler_test_support.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using kabtest::Sjis;

class Publish : public ::testing::Test {
 protected:
  void SetUp() override {
    reader_ = dir_ / "reader";
    fs::create_directories(reader_ / "icons");
    const std::map<std::string, std::string> files = {
        {"index.html", "<!doctype html>\n<html>\n<head>\n<title>KAB</title>\n</head>\n<body></body>\n</html>\n"},
        {"sw.js", "// worker\nconst version = 'dev';\nconst x = 1;\n"},
        {"manifest.webmanifest", R"({"name": "KAB", "start_url": ".", "icons": [{"src": "icons/kab.svg"}]})"},
        {"kab.js", "// reader\n"},
        {"icons/kab.svg", "<svg/>"},
        {"offline.txt", "icons/kab.svg\nindex.html\nkab.js\nmanifest.webmanifest\nsw.js\n"},
        {"soundfont.sf2", "the reader's soundfont"}};
    for (const auto& [name, text] : files) kabtest::WriteFile(reader_ / name, text);
    novel_ = dir_ / "novel";
    fs::create_directories(novel_ / "sub");
  }

  // Compiles lines (UTF-8, converted) as NAME.txt in the novel's directory.
  void Compile(const std::vector<std::string>& lines, const std::string& name = "tiny") {
    kabtest::WriteFile(novel_ / (name + ".txt"), kabtest::SjisLines(lines));
    kabtest::RunResult r = kabtest::RunCompiler(novel_, {name + ".txt"});
    ASSERT_EQ(r.exit_code, 0) << r.out;
  }

  kabtest::RunResult Run(const std::vector<std::string>& args, kabtest::RunOptions options = {}) {
    std::vector<std::string> all = {"--reader", reader_.string()};
    all.insert(all.end(), args.begin(), args.end());
    if (options.cwd.empty()) options.cwd = dir_.path();
    return kabtest::Run(kabtest::Program("kabpublish"), all, options);
  }

  // name -> bytes of every file of a ZIP file, read by Python's zipfile, which also checks each
  // file's CRC.
  std::map<std::string, std::string> Unzip(const fs::path& zip) {
    const fs::path listing = dir_ / "unzipped.txt";
    kabtest::RunResult r = kabtest::Run(
        "python3", {"-c",
                    "import sys, zipfile\n"
                    "z = zipfile.ZipFile(sys.argv[1])\n"
                    "assert z.testzip() is None\n"
                    "out = open(sys.argv[2], 'wb')\n"
                    "for i in z.infolist():\n"
                    "    d = z.read(i)\n"
                    "    out.write(b'%s\\0%d\\0' % (i.filename.encode(), len(d)) + d)\n",
                    zip.string(), listing.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    std::map<std::string, std::string> files;
    const std::string text = kabtest::ReadFile(listing);
    for (size_t pos = 0; pos < text.size();) {
      const size_t name_end = text.find('\0', pos);
      const size_t size_end = text.find('\0', name_end + 1);
      const size_t size = std::stoul(text.substr(name_end + 1, size_end - name_end - 1));
      files[text.substr(pos, name_end - pos)] = text.substr(size_end + 1, size);
      pos = size_end + 1 + size;
    }
    return files;
  }

  kabtest::TempDir dir_{"kabpublish"};
  fs::path reader_, novel_;
};

std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) files[entry.path().lexically_relative(root).generic_string()] = kabtest::ReadFile(entry.path());
  return files;
}

TEST_F(Publish, WritesTheSiteWithItsNovelMediaAndZip) {
  Compile({"TITLE=小さな話 & <試し>", "#START", ">WAV=chime.wav", ">BMP=sub\\pic.bmp", ">BGM=gone.mid",
           ">BMP=..\\outside.bmp", ">sh run.sh", "こんにちは", "/"});
  kabtest::WriteFile(novel_ / "chime.wav", "RIFF chime");
  kabtest::WriteFile(novel_ / "sub" / "pic.bmp", "BM picture");
  kabtest::WriteFile(dir_ / "outside.bmp", "BM outside");
  kabtest::WriteFile(novel_ / "run.sh", "echo hi\n");
  const std::string fresh = kabtest::ReadFile(novel_ / "tiny.D01");
  // The author's own reading in slot 1 stays on the author's disk.
  kabtest::WriteFile(novel_ / "tiny.D01", "the author's save");

  kabtest::RunResult r = Run({(novel_ / "tiny.kab").string(), "site/"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.err.find("kabpublish: warning: gone.mid is not there"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("outside the novel's directory"), std::string::npos) << r.err;

  std::map<std::string, std::string> site = FilesUnder(dir_ / "site");
  std::vector<std::string> names;
  for (const auto& [name, bytes] : site) names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "icons/kab.svg", "index.html", "kab.js", "manifest.webmanifest", "novel/chime.wav",
                       "novel/files.json", "novel/sub/pic.bmp", "novel/tiny.D01", "novel/tiny.D02",
                       "novel/tiny.D03", "novel/tiny.D04", "novel/tiny.kab", "novel/tiny.kaj", "offline.txt",
                       "sw.js"}));
  EXPECT_EQ(site["index.html"],
            "<!doctype html>\n<html>\n<head>\n<title>小さな話 &amp; &lt;試し&gt;</title>\n"
            "<meta name=\"kab-novel\" content=\"novel/tiny.kab\">\n</head>\n<body></body>\n</html>\n");
  EXPECT_NE(site["manifest.webmanifest"].find("\"name\": \"小さな話 & <試し>\""), std::string::npos);
  EXPECT_NE(site["manifest.webmanifest"].find("\"start_url\": \"./\""), std::string::npos);
  EXPECT_EQ(site["novel/files.json"],
            "[\"tiny.kab\",\"tiny.kaj\",\"tiny.D01\",\"tiny.D02\",\"tiny.D03\",\"tiny.D04\",\"chime.wav\",\"sub/pic.bmp\"]\n");
  EXPECT_EQ(site["novel/tiny.D01"], fresh);
  EXPECT_EQ(site["novel/tiny.D04"], fresh);
  EXPECT_EQ(site["novel/tiny.kab"], kabtest::ReadFile(novel_ / "tiny.kab"));
  EXPECT_EQ(site["novel/sub/pic.bmp"], "BM picture");
  EXPECT_EQ(site["offline.txt"].find("sw.js"), std::string::npos);
  EXPECT_NE(site["offline.txt"].find("novel/sub/pic.bmp\n"), std::string::npos);
  EXPECT_EQ(site["sw.js"].find("'dev'"), std::string::npos) << site["sw.js"];
  EXPECT_EQ(site["sw.js"].substr(0, 10), "// worker\n");

  // The ZIP file beside the folder holds the same files, the page at its top.
  EXPECT_EQ(Unzip(dir_ / "site.zip"), site);

  // Another novel in another site: another version for the worker's cache.
  Compile({"TITLE=別の話", "#START", "別", "/"}, "other");
  ASSERT_EQ(Run({(novel_ / "other").string(), "other-site"}).exit_code, 0);
  EXPECT_NE(kabtest::ReadFile(dir_ / "other-site" / "sw.js"), site["sw.js"]);
}

TEST_F(Publish, TheSoundfontGoesOnlyWithMidi) {
  Compile({"TITLE=音楽", "#START", ">BGM=theme.MID", "音", "/"});
  kabtest::WriteFile(novel_ / "theme.MID", "MThd");
  ASSERT_EQ(Run({(novel_ / "tiny.kab").string(), "with-reader-font"}).exit_code, 0);
  EXPECT_EQ(kabtest::ReadFile(dir_ / "with-reader-font" / "soundfont.sf2"), "the reader's soundfont");
  EXPECT_NE(kabtest::ReadFile(dir_ / "with-reader-font" / "offline.txt").find("soundfont.sf2\n"), std::string::npos);

  kabtest::WriteFile(dir_ / "mine.sf2", "my soundfont");
  ASSERT_EQ(Run({"--soundfont", (dir_ / "mine.sf2").string(), (novel_ / "tiny.kab").string(), "with-mine"}).exit_code, 0);
  EXPECT_EQ(kabtest::ReadFile(dir_ / "with-mine" / "soundfont.sf2"), "my soundfont");

  // Neither the reader nor the setting has one: no site without the music's soundfont.
  fs::remove(reader_ / "soundfont.sf2");
  kabtest::RunOptions options;
  options.env = {{"KAB_SOUNDFONT", (dir_ / "none.sf2").string()}};
  kabtest::RunResult r = Run({(novel_ / "tiny.kab").string(), "without"}, options);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.err.find("kabpublish: the novel plays MIDI (theme.MID) and no soundfont was found"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir_ / "without"));

  // A novel without MIDI gets none, though the reader has one.
  kabtest::WriteFile(reader_ / "soundfont.sf2", "the reader's soundfont");
  Compile({"TITLE=静か", "#START", "静", "/"}, "quiet");
  ASSERT_EQ(Run({(novel_ / "quiet.kab").string(), "quiet"}).exit_code, 0);
  EXPECT_FALSE(fs::exists(dir_ / "quiet" / "soundfont.sf2"));
}

TEST_F(Publish, RefusesWithAClearMessageAndWritesNothing) {
  Compile({"TITLE=話", "#START", "話", "/"});
  fs::create_directories(dir_ / "damaged");
  fs::copy_file(novel_ / "tiny.kaj", dir_ / "damaged" / "tiny.kaj");
  const std::string kab = kabtest::ReadFile(novel_ / "tiny.kab");
  kabtest::WriteFile(dir_ / "damaged" / "tiny.kab", kab.substr(0, kab.size() / 2));
  fs::create_directories(dir_ / "no-index");
  fs::copy_file(novel_ / "tiny.kab", dir_ / "no-index" / "tiny.kab");
  kabtest::WriteFile(dir_ / "a-file", "");
  fs::create_directories(dir_ / "full");
  kabtest::WriteFile(dir_ / "full" / "keep.txt", "keep");
  fs::create_directories(dir_ / "elsewhere");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "linked");
  fs::create_directories(dir_ / "zipdir.zip");
  fs::create_directories(dir_ / "empty-reader");

  const std::string tiny = (novel_ / "tiny.kab").string();
  struct Case {
    std::vector<std::string> args;
    int exit_code;
    std::string message;
    std::string unmade;  // an OUT that must not be there afterwards
  };
  const std::vector<Case> cases = {
      {{(dir_ / "nowhere.kab").string(), "out1"}, 1, "kabpublish: no novel " + (dir_ / "nowhere").string() + ".kab\n", "out1"},
      {{(dir_ / "no-index" / "tiny.kab").string(), "out2"}, 1, "tiny.kab has no tiny.kaj beside it\n", "out2"},
      {{(dir_ / "damaged" / "tiny.kab").string(), "out3"}, 1, "kabpublish: the novel is damaged: ", "out3"},
      {{tiny, "a-file"}, 1, "kabpublish: a-file exists and is not a directory\n", ""},
      {{tiny, "full"}, 1, "kabpublish: full is not empty; give a new or empty directory\n", ""},
      {{tiny, "linked"}, 1, "kabpublish: linked is a symbolic link; give a directory of its own\n", ""},
      {{tiny, "zipdir"}, 1, "kabpublish: zipdir.zip is a directory; the site's ZIP file goes there\n", "zipdir"},
      {{tiny, "no/such/parent"}, 1, "kabpublish: cannot create no/such/parent: No such file or directory\n", ""},
      {{"--reader", (dir_ / "empty-reader").string(), tiny, "out4"}, 1,
       "kabpublish: no web reader in " + (dir_ / "empty-reader").string() + " (no offline.txt)", "out4"},
      {{tiny}, 2, "usage: kabpublish", ""},
      {{"--bogus", tiny, "out5"}, 2, "usage: kabpublish", "out5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    kabtest::RunResult r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    if (!c.unmade.empty()) {
      EXPECT_FALSE(fs::exists(dir_ / c.unmade));
      EXPECT_FALSE(fs::is_regular_file(dir_ / (c.unmade + ".zip")));
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  EXPECT_EQ(FilesUnder(dir_ / "full").size(), 1u);
  EXPECT_EQ(kabtest::ReadFile(dir_ / "a-file"), "");
}

// OUT.zip written by the safe replace: a link in its place is replaced, its target left alone; an
// existing empty OUT is taken.
TEST_F(Publish, ALinkAtTheZipIsReplacedNotWrittenThrough) {
  Compile({"TITLE=話", "#START", "話", "/"});
  kabtest::WriteFile(dir_ / "victim", "private");
  fs::create_symlink(dir_ / "victim", dir_ / "site.zip");
  fs::create_directories(dir_ / "site");
  kabtest::RunResult r = Run({(novel_ / "tiny.kab").string(), "site"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(kabtest::ReadFile(dir_ / "victim"), "private");
  EXPECT_FALSE(fs::is_symlink(dir_ / "site.zip"));
  EXPECT_EQ(Unzip(dir_ / "site.zip").count("novel/tiny.kab"), 1u);
}

}  // namespace
