#include "tests/support/fake_host.h"

#include <stdexcept>

#include "platform/files.h"
#include "tests/support/files.h"

namespace kabtest {

// The caption is converted once: a fuzz target creates a box for every dialog of every input.
FakeAboutBox::FakeAboutBox(FakeHost& host) : kit(host) {
  static const Bytes kCaption = Sjis("KABブラウザ Dialog");
  caption = kCaption;
}

bool FakeAboutBox::ShowModal() {
  kit.shown_boxes.push_back({caption, comment, client_height, edit_visible, radio_visible, erase_visible});
  if (kit.responses.empty()) return kit.unscripted(*this);
  Response response = kit.responses.front();
  kit.responses.pop_front();
  return response(*this);
}

bool CloseWithOk(FakeAboutBox& box) {
  if (box.edit_visible && box.edit_text.empty()) box.edit_text = "x";
  return true;
}

std::optional<bool> FakeStorage::QueryReadOnly(BytesView name) {
  fs::path file = kab::platform::ExistingOrAsGiven(name);
  std::error_code error;
  if (fs::exists(file, error) && kit_.read_only.count(file.parent_path().string())) return true;
  return FileStorage::QueryReadOnly(name);
}

bool FakeStorage::CreateWriteProbe(const fs::path& file) {
  if (kit_.read_only.count(file.parent_path().string())) return false;
  return FileStorage::CreateWriteProbe(file);
}

Bytes FakeStorage::FallbackUserDataDirectory(BytesView) { return kit_.fallback_directory; }

Bytes FakeStorage::ReadMarksName(BytesView, BytesView base_name) {
  if (kit_.read_marks_directory.empty()) return {};
  return kab::Concat({kit_.read_marks_directory, base_name, ".KAR"});
}

std::optional<fs::path> FakeHost::RunOpenDialog() {
  if (open_answers.empty()) return std::nullopt;
  std::optional<fs::path> answer = open_answers.front();
  open_answers.pop_front();
  return answer;
}

void FakeHost::SetFileName(const fs::path& file) {
  player_file = file;
  player_log.push_back("file " + file.filename().string());
}

void FakeHost::Open() {
  player_log.push_back("open");
  if (failing_sounds.count(player_file.filename().string())) throw kv::MediaDeviceError("no device");
  player_open = true;
}

void FakeHost::Play() {
  player_log.push_back("play");
  playing = true;
}

void FakeHost::Close() {
  player_log.push_back("close");
  player_open = false;
  playing = false;
}

void FakeHost::LoadPicture(const fs::path& file) {
  auto size = pictures.find(file.filename().string());
  if (size != pictures.end())
    picture = size->second;
  else if (any_picture)
    picture = *any_picture;
  else
    throw std::runtime_error("not a picture");
}

void FakeHost::ProcessMessages() {
  ++processed;
  tick += 50;
  if (during_messages) during_messages();
}

void FakeHost::StartProgram(const fs::path& program, const std::vector<Bytes>& arguments) {
  std::string line = program.string();
  for (const Bytes& a : arguments) line += " " + a;
  started.push_back(line);
}

std::optional<kv::ProgramAnswer> FakeHost::RememberedAnswer(const kv::ProgramRequest& request) {
  auto found = remembered.find({request.novel.string(), request.novel_sha256});
  if (found == remembered.end()) return std::nullopt;
  return found->second;
}

void FakeHost::RememberAnswer(const kv::ProgramRequest& request, kv::ProgramAnswer answer) {
  remembered[{request.novel.string(), request.novel_sha256}] = answer;
}

std::string FakeHost::MemoText() const {
  std::string text;
  for (const Bytes& line : memo) text += line + "\n";
  return text;
}

std::string FakeHost::Buttons() const {
  std::string out;
  for (int n = 6; n >= 1; --n)
    if (button_visible[size_t(n)]) out += (out.empty() ? "" : " ") + std::to_string(n) + "=" + button_caption[size_t(n)];
  return out;
}

}  // namespace kabtest
