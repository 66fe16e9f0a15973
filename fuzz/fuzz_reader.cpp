// fuzz_reader: the reader opening an arbitrary compiled novel with an arbitrary first slot,
// then following a script of presses: the six buttons, the temporary save and its reopening, the
// novel's reopening, the ends of plays and the sound switches; the slot dialog's radio items and
// eraser come from the same script. The host is the tests' fake: it draws nothing, every file
// shows as a picture, and its clock runs on its own, so the music pause costs no real time.
//
// Input: index length, slot file length (2 bytes each, little-endian), index, slot file (.D01),
// record file length (2 bytes), record file, then the script, one byte a step.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "file_io/file_io.h"
#include "formats/block_index.h"
#include "fuzz/fuzz_support.h"
#include "reader/reader.h"
#include "tests/reader_probe.h"
#include "tests/support/fake_host.h"

namespace {

namespace kv = kab::reader;
using kab::Bytes;
using kab::BytesView;

// A press may cost the reader its whole bound of no-wait hops (about 0.2 s under the sanitizers), so
// the script stays short enough for the 10 s timeout.
constexpr size_t kMaxSteps = 32;

// The bytes that drive both the dialogs and the presses.
class Script {
 public:
  explicit Script(BytesView bytes) : bytes_(bytes.substr(0, kMaxSteps)) {}
  bool Next(uint8_t& value) {
    if (pos_ >= bytes_.size()) return false;
    value = uint8_t(bytes_[pos_++]);
    return true;
  }

 private:
  BytesView bytes_;
  size_t pos_ = 0;
};

// A script byte with its top bit set is a click inside the dialog before Ok: 0x80..0x83 pick
// radio item 1..4, 0x84.. press the eraser. Any other byte, or the end, is Ok.
bool ClickThenOk(Script& script, kabtest::FakeAboutBox& box) {
  for (int clicks = 0; clicks < 4; ++clicks) {
    uint8_t value = 0;
    if (!script.Next(value) || value < 0x80) break;
    if ((value & 0x7F) < 4)
      box.Choose(1 + (value & 0x03));
    else
      box.Erase();
  }
  return kabtest::CloseWithOk(box);
}

// The fake, tracing the lines, captions and error reports instead of keeping them, and checking
// every button number the core names.
class FuzzHost : public kabtest::FakeHost {
 public:
  FuzzHost(Script& script, Bytes fallback) {
    unscripted = [&script](kabtest::FakeAboutBox& box) { return ClickThenOk(script, box); };
    any_picture = {{100, 100}};
    fallback_directory = std::move(fallback);
  }
  using kabtest::FakeHost::SetCaption;
  using kabtest::FakeHost::SetVisible;
  void AppendLine(BytesView line) override { Trace("line", line); }
  void SetVisible(int number, bool) override { CheckButton(number); }
  void SetCaption(int number, BytesView) override { CheckButton(number); }
  void SetFocus(int number) override { CheckButton(number); }
  void SetCaption(BytesView caption) override { Trace("caption", caption); }
  void ReportError(BytesView text) override { Trace("error report", text); }
  uint32_t TickCount() override { return clock_ += 50; }

 private:
  // KAB_FUZZ_TRACE=1 shows what a single input does, for diagnosis; never during a campaign.
  static void Trace(const char* what, BytesView text) {
    static const bool on = std::getenv("KAB_FUZZ_TRACE") != nullptr;
    if (on) std::fprintf(stderr, "%s: %.*s\n", what, int(text.size()), text.data());
  }
  static void CheckButton(int number) {
    if (number < 1 || number > kv::kButtonCount) __builtin_trap();
  }
  uint32_t clock_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  kabfuzz::InputSplitter input(data, size);
  size_t index_length = input.Length16();
  size_t slot_length = input.Length16();
  BytesView index = input.Take(index_length);
  BytesView slot = input.Take(slot_length);
  BytesView record_file = input.Take(input.Length16());
  Script script(input.Rest());

  const kabtest::TempDir& dir = kabfuzz::Scratch();
  dir.Empty();
  kab::fs::path novel = dir.path() / "novel" / "novel.kab";
  kab::fs::create_directory(dir.path() / "novel");
  kab::fs::create_directory(dir.path() / "program");
  kab::WriteWholeFile(novel, record_file);
  kab::WriteWholeFile(dir.path() / "novel" / "novel.kaj", index);
  kab::WriteWholeFile(dir.path() / "novel" / "novel.D01", slot);
  // The media the seeds name, so that sound and picture records get past the file lookup; the
  // players draw and play nothing, so empty files do.
  kab::fs::create_directory(dir.path() / "novel" / "Dir");
  for (const char* name : {"theme.mid", "chime.wav", "picture.bmp", "theme0.mid", "theme1.mid", "se00.wav",
                           "se01.wav", "a.wav", "a.mid", "a.bmp", "a.txt", "Dir/Pic.BMP"})
    kab::WriteWholeFile(dir.path() / "novel" / name, "");

  FuzzHost kit(script, (dir.path() / "fallback").string() + "/");
  kv::Reader reader(kit.host());
  reader.FormCreate(dir.path() / "program", novel);
  reader.Fixed1Click();
  uint8_t step = 0;
  while (script.Next(step)) {
    const kv::ReaderState& state = kv::ReaderProbe::State(reader);
    if (state.choice_count < 0 || state.choice_count > kv::kButtonCount) __builtin_trap();
    switch (step & 0x1F) {
      case 24: case 25: reader.Temp1Click(); break;
      case 26: case 27: reader.Opentmp1Click(); break;
      case 28: reader.Fixed1Click(); break;
      case 29: reader.Player1Notify(kv::PlayResult::kSuccessful); break;
      case 30: reader.Player1Notify(kv::PlayResult::kAborted); break;
      case 31: reader.SoundClick(kv::SoundSwitch((step >> 5) % 3)); break;
      default: reader.Button1Click(1 + (step & 0x1F) % kv::kButtonCount); break;
    }
  }
  reader.FormDestroy();
  // Saves replace files through temporary ones: the slot is never lost and no temporary file is
  // left behind, whatever the novel held.
  std::error_code error;
  if (!kab::fs::is_regular_file(dir.path() / "novel" / "novel.D01", error)) __builtin_trap();
  for (const auto& entry : kab::fs::directory_iterator(dir.path() / "novel", error))
    if (entry.path().extension() == ".tmp") __builtin_trap();
  return 0;
}
