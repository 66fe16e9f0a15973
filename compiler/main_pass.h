// main_pass: the compiler's pass over the source lines. Each source line is dispatched by its first byte, checked against the
// stage (stage.h: the position inside the current block's structure) and written as its record;
// the jumps it accepts are kept for the jump check, and what the header set for the reserved part.
// Trap: the stage printed in an error report is the stage at the moment of the error; some
// checks set the stage before their own checks, on purpose.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/compilation.h"
#include "compiler/jump_check.h"
#include "compiler/source_reader.h"
#include "compiler/stage.h"
#include "console/console.h"
#include "file_io/file_io.h"
#include "formats/novel_file.h"

namespace kab {

class MainPass {
 public:
  // Reports go to console and diagnostics; the story blocks' records to records, their index
  // entries to kaj.
  MainPass(Console& console, Diagnostics& diagnostics, SourceLines& source, OutputFile& kaj, RecordWriter& records,
           const CompileLimits& limits = {});

  // Every line of the source. After an error report throws CompileStop, as do the end checks.
  void RunMainPass();
  // After the last line: the line and block counts, and whether the last block is complete.
  void RunEndChecks();

  // The prompts and values the header set ("????" for the others) and its title (empty unless set).
  const VariableSection& variables() const { return variables_; }
  int32_t version() const { return version_; }  // kNoVersion unless the header set one
  // Entry k (1-based) is the name of the k-th block; entry 0 stays empty.
  const std::vector<Bytes>& block_names() const { return block_names_; }
  // How many source lines were cut to fit a record.
  int32_t lines_cut() const { return lines_cut_; }
  // Entry k is the line number of the k-th block's "#" line, for editors; entry 0 stays 0.
  const std::vector<int32_t>& block_lines() const { return block_lines_; }
  const BlockNumbers& block_numbers() const { return block_numbers_; }
  const JumpTargets& jump_targets() const { return jumps_; }
  // Each sound, music and picture record's file name as written, with its line: the driver looks
  // for the files where the reader will.
  struct MediaName {
    int32_t line_number;
    Bytes name;
  };
  const std::vector<MediaName>& media_names() const { return media_names_; }

 private:
  void Dispatch();
  void WarnOfCaseOnlyWord(BytesView word);
  void CheckBlockName(BytesView name);
  void CheckBlockLine();
  void CheckOperation();
  void CheckUnits();
  void CheckConditionalJump();
  void CheckCondition();
  void CheckCommand();
  void CheckEnd();
  void CheckText();
  void CheckNoWait();
  void CheckHeaderLine();
  void CheckVariableDefinition();

  bool ReadLine(BytesView& line);  // the next source line, counted; false at the end
  [[gnu::cold]] void NoteCutLine(BytesView line);  // a line cut to fit a record
  void AddTarget(BytesView name);
  Bytes& Own();
  void Set(Bytes text);
  void UpperCaseLine();
  void WriteRecord(BytesView text);
  // hint: a note in UTF-8 for the editors' lines (empty: none), after the error's own.
  // Reports are rare: kept out of the way of the checks of every line.
  [[noreturn, gnu::cold]] void ReportError(Msg msg, std::string_view hint = {});
  [[gnu::cold]] void ReportWarning(Msg msg);
  BytesView ReportedBlock() const;
  BlockPlace ReportedPlace() const;

  Console& console_;
  Diagnostics& diagnostics_;
  SourceLines& source_;
  OutputFile& kaj_;
  RecordWriter& records_;
  CompileLimits limits_;

  int32_t line_number_ = 0;
  int32_t lines_cut_ = 0;
  std::vector<MediaName> media_names_;
  // The current line: a view of the source, or of buffer_ once a check has changed it.
  BytesView line_;
  Bytes buffer_;
  BytesView as_written_;  // the current line as the source has it

  Stage stage_ = Stage::kBeforeFirstBlock;
  int choice_ = 0;              // of the current block's choice list: 1 to 12 once it has begun
  bool past_end_line_ = false;  // the current block's "/" has been read

  int block_count_ = 0;
  std::vector<Bytes> block_names_{Bytes()};
  std::vector<int32_t> block_lines_{0};
  BlockNumbers block_numbers_;
  JumpTargets jumps_;
  VariableSection variables_;
  int32_t version_ = kNoVersion;
};

}  // namespace kab
