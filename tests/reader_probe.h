// reader_probe: what the tests, the benchmarks and the fuzz target see inside the reader, which no
// front may: its state, and the parts of its handlers called one by one.
#pragma once

#include "formats/records.h"
#include "reader/reader.h"

namespace kab::reader {

class ReaderProbe {
 public:
  static const ReaderState& State(const Reader& r) { return r.state_; }
  static ReaderState& MutableState(Reader& r) { return r.state_; }
  static NovelState& MutableNovel(Reader& r) { return r.novel_; }

  static void RunBlock(Reader& r, int32_t offset) { r.RunBlock(offset); }
  static void OpenNovel(Reader& r) { r.OpenNovel(); }
  static void CloseNovel(Reader& r) { r.CloseNovel(); }

  // One command record carried out as a page's body would carry it out, "%P%" standing for the
  // reader's novel directory; a failure throws what the handler would report.
  static void ExecuteCommand(Reader& r, BytesView record) {
    engine::Story story;
    story.path_marker_text = r.state_.novel_directory;
    engine::AttachRecords(story, Concat({EncodeRecord(record), EncodeRecord(kEndRecord)}));
    NovelState state = r.novel_;
    state.current_offset = 0;
    state.resume = false;
    engine::Page page = engine::RunPage(story, state);
    for (const engine::Effect& effect : page.effects)
      if (effect.kind != engine::EffectKind::kClear) r.ApplyEffect(effect);
    if (page.end == engine::PageEnd::kFailed) throw std::runtime_error(page.failure);
  }
};

}  // namespace kab::reader
