// reader_fake: what the reader's tests add to the fake host of the support library: a compiled
// novel made from source lines for each test, and the reader on the fake, created as the main window
// creates it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "compiler_test_support.h"
#include "reader/reader.h"
#include "reader_probe.h"
#include "test_support.h"
#include "tests/support/fake_host.h"

namespace kabtest {

using Probe = kab::reader::ReaderProbe;

// A novel compiled by KABMAKER from UTF-8 source lines, in a directory of its own.
struct CompiledNovel {
  TempDir dir;
  fs::path kab;
  fs::path Path(const std::string& name) const { return dir / name; }
};

inline std::unique_ptr<CompiledNovel> CompileNovel(const std::vector<std::string>& utf8_lines,
                                                   const std::string& name = "novel") {
  auto novel = std::make_unique<CompiledNovel>();
  WriteFile(novel->dir / (name + ".txt"), SjisLines(utf8_lines));
  RunResult result = RunCompiler(novel->dir.path(), {name + ".txt"});
  if (result.exit_code != 0) ADD_FAILURE() << "KABMAKER failed:\n" << result.out;
  novel->kab = novel->dir / (name + ".kab");
  return novel;
}

// A novel with %1 and %3 defined and %2 left undefined, so only %1 and %3 are asked for. START's
// head sets flag 1 and raises counter K, which shows whether the head ran.
inline const std::vector<std::string> kVariablesNovel = {
    "TITLE=試験", "%1=名前は？,ハル", "%3=好きな色は？,あお",
    "#START", "!001", "!K+", "はじめ%1。", "?END", "SECOND",
    "#SECOND", "つぎ%1%3。", "?END", "THIRD",
    "#THIRD", "みっつめ。", "?END", "LAST",
    "#LAST", "おわり。", "/"};

// A file's lines without their CR LF.
inline std::vector<std::string> Lines(const std::string& bytes) {
  EXPECT_TRUE(bytes.empty() || bytes.ends_with("\r\n")) << "text after the last CR LF";
  return SplitLines(bytes);
}

// The fake host, made before the reader that is given it.
struct OnFakeHost {
  FakeHost kit;
};

// The slots of the novel base_name in directory on a fake host, apart from any reader: a fresh slot
// is made of variables, the notices are kept, a dialog's handler runs as it is.
struct OnSlots : OnFakeHost {
  explicit OnSlots(const fs::path& directory, const std::string& name = "novel")
      : novel_directory(directory.string() + "/"), base_name(name) {}
  kab::VariableSection variables;
  int variables_read = 0;
  std::vector<kv::Notice> notices;
  Bytes program_directory, novel_directory, base_name;
  kv::SaveSlots slots{kit.host(), program_directory, novel_directory, base_name,
                      {[this] {
                         ++variables_read;
                         return variables;
                       },
                       [this](const kv::Notice& notice) { notices.push_back(notice); },
                       [](const std::function<void()>& fn) { fn(); }}};
};

// The reader on a fake host, created as the main window creates it.
struct Reader : OnFakeHost, kv::Reader {
  TempDir program_dir;

  explicit Reader(const std::optional<fs::path>& novel = std::nullopt) : kv::Reader(kit.host()) {
    FormCreate(program_dir.path(), novel);
  }
  // Project1Click on path, every about box answered with Ok unless responses are queued.
  void Open(const fs::path& path) {
    kit.open_answers.push_back(path);
    Project1Click();
  }
};

}  // namespace kabtest
