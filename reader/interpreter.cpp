// interpreter: RunBlock turns one block of the compiled novel into a page: the block head's guards
// and operations, any no-wait chain, the body's text and commands, the choices whose conditions
// hold, and the end of the story.
#include <cerrno>
#include <cstring>

#include "formats/cp932.h"
#include "formats/records.h"
#include "platform/files.h"
#include "reader/errors.h"
#include "reader/scoped_flag.h"
#include "reader/reader.h"

namespace kab::reader {
using namespace kab::platform;  // until the host's Storage takes these calls

namespace {

// A hostile novel must not hang the reader: a chain of no-wait blocks that never reaches a page
// ends with "Jump address error.", and a page that reads more records than any real page ends with
// the error report (a jump section can be long, so hops alone do not bound the work). A real
// novel's chains and pages are far shorter than both bounds.
constexpr int kMaxNoWaitHops = 4096;
constexpr int64_t kMaxPageRecords = 65536;

bool StartsWith(BytesView record, char c) { return !record.empty() && record[0] == c; }

}  // namespace

Reader::Reader(const Toolkit& toolkit) : toolkit_(toolkit) {}

void Reader::Guarded(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const IoError& e) {
    const char* reason = std::strerror(e.error_number());
    toolkit_.dialogs.ReportError(Concat({LocaleToCp932(e.path().string()),
                                         MessageText(Message::kCannotRead), LocaleToCp932(reason)}));
  } catch (const FormatError& e) {
    toolkit_.dialogs.ReportError(Concat({MessageText(Message::kDamaged), DamageText(e.damage())}));
  } catch (const PageError& e) {
    toolkit_.dialogs.ReportError(e.what());
  } catch (const ConversionError& e) {
    toolkit_.dialogs.ReportError(e.message());
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    // The fronts' own failures (a picture that does not load) carry the locale's text.
    toolkit_.dialogs.ReportError(LocaleToCp932(e.what()));
  }
}

Bytes Reader::NovelName(BytesView extension) const {
  return Concat({state_.novel_directory, state_.base_name, extension});
}

Bytes Reader::UserDataName(BytesView extension) const {
  return Concat({state_.user_data_directory, state_.base_name, extension});
}

void Reader::LoadIndex() {
  FreeBlockIndex(state_.block_index);
  state_.block_index = LoadBlockIndex(ExistingOrAsGiven(NovelName(".KAJ")), kViewerIndexCapacity);
}

void Reader::OpenNovelFile() {
  state_.novel_file.reset();
  state_.novel_file = FileBytes::Read(ExistingOrAsGiven(NovelName(".KAB")));
  // Pages end before the variable section, which holds no statements.
  int64_t size = int64_t(state_.novel_file->size());
  int32_t variables = FindBlock(state_.block_index, kVariableBlock);
  state_.records_end = variables >= 0 && variables < size ? variables : size;
  state_.record_position = 0;
  state_.novel_open = true;
}

void Reader::ReadRecord() {
  if (!state_.novel_file) throw PageError(Message::kNovelNotOpen);
  if (++state_.page_records > kMaxPageRecords) throw PageError(Message::kPageTooLong);
  int64_t position = state_.record_position;
  if (position >= state_.records_end) {
    if (position >= int64_t(state_.novel_file->size())) throw FormatError(Damage::kRecordPastEnd);
    throw PageError(Message::kPagePastStory);
  }
  RecordReader reader(state_.novel_file->view());
  reader.Seek(position);
  state_.current_record = Bytes(reader.ReadRecord());
  state_.record_position = reader.Tell();
}

// A jump section: conditional jumps "?units,target" tried in order, then one target record.
Bytes Reader::ReadJumpTarget() {
  Bytes result;
  while (result.empty()) {
    ReadRecord();
    const Bytes& record = state_.current_record;
    if (StartsWith(record, '?')) {
      size_t comma = record.find(',');
      // Without a comma the condition is empty, holds, and the record's first bytes are the target.
      BytesView condition = comma == Bytes::npos ? BytesView() : BytesView(record).substr(0, comma);
      if (EvaluateCondition(novel_, condition)) {
        size_t from = comma == Bytes::npos ? 0 : comma + 1;
        result = record.substr(from, kMaxBlockName);
        do ReadRecord();
        while (StartsWith(state_.current_record, '?'));
      }
    } else {
      result = record.substr(0, kMaxBlockName);
    }
  }
  return result;
}

void Reader::HideGraphic() {
  toolkit_.graphic.Hide();
  state_.shown_picture.clear();
}

void Reader::RunBlock(int32_t offset) {
  // A press let through while a picture is painted must not start a page inside this one.
  if (state_.building_page) return;
  Flagged building(state_.building_page);
  TextArea& memo = toolkit_.memo;
  state_.page_records = 0;

  if (offset < 0) {
    memo.AppendLine(MessageText(Message::kFileAddressError));
    return;
  }
  state_.previous_sound = state_.current_sound;
  state_.current_sound.clear();
  HideGraphic();

  Bytes& record = state_.current_record;
  for (int hops = 0;; ++hops) {
    state_.record_position = offset;
    ReadRecord();
    if (novel_.resume) {
      // The head ran before the save. A guard is skipped with the record it guards, so a guarded
      // end record does not end the story on resuming.
      while (StartsWith(record, '!') || StartsWith(record, '?')) {
        if (StartsWith(record, '?')) ReadRecord();
        ReadRecord();
      }
      novel_.resume = false;
    } else {
      while (StartsWith(record, '!') || StartsWith(record, '?')) {
        if (StartsWith(record, '?')) {
          if (!EvaluateCondition(novel_, record)) ReadRecord();
        } else {
          ExecuteOperation(novel_, record);
        }
        ReadRecord();
      }
    }
    if (record != kNoWaitRecord) break;
    ReadRecord();  // the "?END" that always follows
    novel_.block_name = ReadJumpTarget();
    novel_.current_offset = FindBlock(state_.block_index, novel_.block_name);
    if (novel_.current_offset < 0 || hops >= kMaxNoWaitHops) {
      memo.AppendLine(MessageText(Message::kJumpAddressError));
      return;
    }
    offset = novel_.current_offset;
  }

  memo.Clear();
  while (!StartsWith(record, '?') && record != kEndRecord) {
    if (StartsWith(record, '>')) {
      ExecuteCommand();
    } else {
      Bytes line = record;
      SubstituteVariables(novel_, line);
      memo.AppendLine(line);
    }
    ReadRecord();
  }

  if (state_.current_sound.empty() && state_.sound_playing) StopSound();
  if (!state_.sound_is_bgm) state_.current_sound.clear();

  state_.choice_count = 0;
  for (int n = 1; n <= kButtonCount; ++n) toolkit_.buttons.SetVisible(n, false);

  if (record == kEndRecord) {
    EndStory();
    return;
  }

  int& count = state_.choice_count;
  while (count < kButtonCount && record != kEndListRecord) {
    if (EvaluateCondition(novel_, record)) {
      ReadRecord();
      ChoiceEntry& choice = state_.choices[size_t(count)];
      choice.text = record;
      SubstituteVariables(novel_, choice.text);
      choice.target = ReadJumpTarget();
      ++count;
    } else {
      ReadRecord();
      ReadJumpTarget();
    }
    ReadRecord();
  }

  if (count == 0) {
    count = 1;
    state_.choices[0].target = ReadJumpTarget();
    ShowChoiceButtons();
    if (FindBlock(state_.block_index, state_.choices[0].target) < 0) {
      memo.AppendLine(MessageText(Message::kJumpAddressError));
      return;
    }
  } else if (count == 1) {
    memo.AppendLine(Concat({MessageText(Message::kFullWidthSpace), state_.choices[0].text}));
    ShowChoiceButtons();
  } else {
    memo.AppendLine(" ");
    for (int k = 1; k <= count; ++k) {
      char letter[] = {' ', char('A' + k - 1), ':', ' '};
      memo.AppendLine(Concat({BytesView(letter, sizeof letter), state_.choices[size_t(k - 1)].text}));
    }
    ShowChoiceButtons();
  }
  toolkit_.buttons.SetFocus(count);
}

void Reader::EndStory() {
  for (size_t n = 1; n <= 500; ++n) novel_.flags[n] = false;
  for (size_t k = 0; k < 3; ++k) novel_.counters[k] = 'A';
  if (!state_.block_index.empty()) novel_.block_name = state_.block_index.front().name;
  novel_.current_offset = FindBlock(state_.block_index, kVariableBlock);
  novel_.background = kDefaultColour;
  novel_.text_colour = kDefaultColour;
  state_.current_sound.clear();
  CloseNovel();
}

}  // namespace kab::reader
