// KABMAKER's check of conditions and operations walked over every row of the forms table that the
// engine and kabcheck read too (formats/grammar_forms.h): each row's well-formed records compile
// wherever such a line may stand, and a record broken in each of its operands gets the compiler's
// message. A row added to the table that the compiler's check does not know fails here.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler/driver.h"
#include "console/console.h"
#include "formats/grammar_forms.h"
#include "test_support.h"

namespace {

using Lines = std::vector<std::string>;

const std::string kUnitsNeeded = "\"?\" の後にはフラグまたはカウンタ指定が必要です。";
const std::string kBangSyntax = "\"!\" の文法エラーです。";
const std::string kFlagZero = "000番のフラグは操作できません。";

struct Result {
  int exit_code;
  std::string report;  // the console's report, in UTF-8
};

Result Compile(const Lines& source) {
  kabtest::TempDir dir("kab-forms");
  kabtest::WriteFile(dir / "novel.txt", kabtest::SjisLines(source));
  kabtest::InDirectory here(dir.path());
  kab::Console console(-1, kab::ConsoleEncoding::kUtf8);
  const int exit_code = kab::RunKabmaker({"novel.txt"}, console);
  return {exit_code, console.captured()};
}

// Every place a condition stands: a guard, a choice's condition, a conditional jump.
std::vector<Lines> ConditionPlaces(const std::string& condition) {
  return {
      {"#START", "text", "/", "#GUARDED", condition, "!001", "text", "/"},
      {"#START", "text", condition, "caption", "END", "?END", "#END", "end", "/"},
      {"#START", "text", "?END", condition + ",END", "END", "#END", "end", "/"},
  };
}

std::vector<Lines> OperationPlaces(const std::string& operation) {
  return {
      {"#START", operation, "text", "/"},
      {"#START", "text", "/", "#GUARDED", "?001", operation, "text", "/"},
  };
}

void ExpectCompiles(const std::vector<Lines>& places, const std::string& line) {
  for (const Lines& source : places) {
    const Result result = Compile(source);
    EXPECT_EQ(result.exit_code, 0) << line << "\n" << result.report;
  }
}

void ExpectRefused(const std::vector<Lines>& places, const std::string& line, const std::string& message) {
  for (const Lines& source : places) {
    const Result result = Compile(source);
    EXPECT_EQ(result.exit_code, 255) << line << "\n" << result.report;
    EXPECT_NE(result.report.find("*** " + message), std::string::npos) << line << "\n" << result.report;
  }
}

TEST(CompilerForms, EveryConditionFormCompilesWhereverAConditionStandsAndABrokenUnitIsRefused) {
  std::string all = "?";
  for (const kab::ConditionFormRow& row : kab::kConditionForms) {
    const std::string example(row.example);
    ASSERT_EQ(example.size(), 4u) << example;
    ASSERT_EQ(&kab::ConditionFormOfMiddle(example[2]), &row) << example;
    ExpectCompiles(ConditionPlaces(example), example);
    all += example.substr(1);
    // Either end of the unit broken, its middle byte (and so its row) kept.
    for (const size_t at : {1u, 3u}) {
      std::string broken = example;
      broken[at] = '#';
      ExpectRefused(ConditionPlaces(broken), broken, kUnitsNeeded);
    }
    if (row.shape == kab::UnitShape::kLetters) {  // counters are named in either case
      std::string lower = example;
      lower[1] = char(lower[1] - 'A' + 'a');
      lower[3] = char(lower[3] - 'A' + 'a');
      ExpectCompiles(ConditionPlaces(lower), lower);
    }
  }
  ExpectCompiles(ConditionPlaces(all), all);
}

TEST(CompilerForms, EveryOperationFormCompilesAndEachBrokenOperandGetsItsMessage) {
  for (const kab::OperationFormRow& row : kab::kOperationForms) {
    for (const kab::BytesView example : row.examples) {
      const std::string record(example);
      ASSERT_EQ(kab::OperationFormOfLength(record.size()).form, row.form) << record;
      ExpectCompiles(OperationPlaces(record), record);
    }
    // A record the engine reads by this row but whose operands fit no shape.
    if (!row.unchecked.empty())
      ExpectRefused(OperationPlaces(std::string(row.unchecked)), std::string(row.unchecked), kBangSyntax);

    const std::string record(row.examples[0]);
    for (const kab::Operand& operand : row.operands) {
      const size_t at = operand.position - 1;
      auto broken = [&](const std::string& bytes) { return record.substr(0, at) + bytes + record.substr(at + bytes.size()); };
      switch (operand.shape) {
        case kab::OperandShape::kNone: break;
        case kab::OperandShape::kCounter:
        case kab::OperandShape::kCounterValue:
        case kab::OperandShape::kOneOf:
          ExpectRefused(OperationPlaces(broken("#")), broken("#"), kBangSyntax);
          break;
        case kab::OperandShape::kFlagSource:
          ExpectCompiles(OperationPlaces(broken("000")), broken("000"));
          ExpectRefused(OperationPlaces(broken("#00")), broken("#00"), kBangSyntax);
          break;
        case kab::OperandShape::kFlagTarget:
          ExpectRefused(OperationPlaces(broken("000")), broken("000"), kFlagZero);
          ExpectRefused(OperationPlaces(broken("#00")), broken("#00"), kBangSyntax);
          break;
        case kab::OperandShape::kFlagUnits:
          ExpectCompiles(OperationPlaces(record.substr(0, at) + "001" + std::string(operand.bytes) + "999"),
                         record.substr(0, at) + "001NOT999");
          ExpectRefused(OperationPlaces(record.substr(0, at) + "001000"), "001000", kFlagZero);
          ExpectRefused(OperationPlaces(record.substr(0, at) + "001#02"), "001#02", kBangSyntax);
          ExpectRefused(OperationPlaces(record + "0"), record + "0", kBangSyntax);  // no whole unit
          break;
      }
    }
  }
}

}  // namespace
