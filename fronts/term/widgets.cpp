/*
 * Keeps the reader's text area, buttons, about box and picture window as plain fields that a front
 * can read back. Changes to the text and the buttons raise a version count. Showing the about box
 * hands it to the TermFront, and the person's actions come back through ChooseRadio, PressErase
 * and TypeEdit, which refuse when their control is hidden. Picture files are only measured from
 * their first 64 bytes, not decoded.
 */
#include "fronts/term/widgets.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "formats/cp932.h"
#include "formats/novel_file.h"
#include "engine/texts.h"
#include "fronts/term/front.h"

namespace kab::reader::term {

namespace {

// The edit box takes at most 16 bytes and never half of a double-byte character.
Bytes CutToEditLimit(BytesView text) { return CutToCharacters(text, kVariableFieldLength); }

uint32_t Le16(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
// Lowest byte first: 36 00 00 00 gives 0x36, where Be32 would give 0x36000000.
uint32_t Le32(const unsigned char* p) { return Le16(p) | Le16(p + 2) << 16; }
uint32_t Be32(const unsigned char* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

// Text without a CP932 form falls back to its UTF-8 bytes unchanged, so callers get no error.
Bytes Sjis(std::string_view utf8) { return Utf8ToCp932(utf8).value_or(Bytes(utf8)); }

void TermTextArea::Clear() {
  lines_.clear();
  ++version_;
}

void TermTextArea::AppendLine(BytesView line) {
  lines_.emplace_back(line);
  ++version_;
}

TermButtons::TermButtons() {
  buttons_[0].visible = true;
  buttons_[0].caption = Bytes(MessageText(Message::kOpen));
}

void TermButtons::SetVisible(int number, bool visible) {
  if (!Valid(number)) return;
  buttons_[number - 1].visible = visible;
  if (!visible && focus_ == number) focus_ = 0;
  ++version_;
}

void TermButtons::SetCaption(int number, BytesView caption) {
  if (!Valid(number)) return;
  buttons_[number - 1].caption = Bytes(caption);
  ++version_;
}

void TermButtons::SetFocus(int number) {
  if (Valid(number)) focus_ = number;
}

bool TermButtons::visible(int number) const { return Valid(number) && buttons_[number - 1].visible; }

const Bytes& TermButtons::caption(int number) const {
  static const Bytes none;
  return Valid(number) ? buttons_[number - 1].caption : none;
}

// A hidden button can be given the focus, but it counts only once shown: SetFocus(3) on a hidden
// button 3 reports 0 until SetVisible(3, true), then 3.
int TermButtons::focus() const { return focus_ != 0 && visible(focus_) ? focus_ : 0; }

TermMainWindow::TermMainWindow() : caption_(Sjis("KABブラウザ (16bit ver.)")) {}

TermAboutBox::TermAboutBox(TermFront& front)
    : front_(front), caption_(MessageText(Message::kDialogCaption)) {}

// Set from the program's side, so on_radio_click does not run; items outside 1 to 4 leave the
// choice as it was.
void TermAboutBox::SetRadioItem(int item) {
  if (item >= 1 && item <= 4) radio_item_ = item;
}

bool TermAboutBox::ShowModal() { return front_.RunModalBox(*this); }

bool TermAboutBox::ChooseRadio(int item) {
  if (!radio_visible_ || item < 1 || item > 4) return false;
  if (item == radio_item_) return true;
  // Stored before the callback, so a handler that asks RadioItem gets the new choice.
  radio_item_ = item;
  if (on_radio_click) on_radio_click();
  return true;
}

bool TermAboutBox::PressErase() {
  if (!erase_visible_) return false;
  if (on_erase_click) on_erase_click();
  return true;
}

bool TermAboutBox::TypeEdit(BytesView text) {
  if (!edit_visible_) return false;
  // Only typed text is cut; true means the box took the input, even if shortened.
  edit_text_ = CutToEditLimit(text);
  return true;
}

PictureSize ReadPictureSize(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error(file.string() + ": the picture cannot be read");
  unsigned char header[64] = {};
  in.read(reinterpret_cast<char*>(header), sizeof header);
  // A file under 64 bytes ends the read early, so gcount tells how much of the header is real. The
  // minimums below cover the last byte used: 25 for a bitmap's height, 23 for a PNG's.
  const size_t size = size_t(in.gcount());
  PictureSize picture;
  if (size >= 26 && header[0] == 'B' && header[1] == 'M') {
    const uint32_t info_size = Le32(header + 14);
    if (info_size == 12) {
      picture.width = int(Le16(header + 18));
      picture.height = int(Le16(header + 20));
    } else if (info_size >= 40 && info_size <= 124) {
      // A negative height marks rows stored top-down; the size is the same.
      picture.width = int(int32_t(Le32(header + 18)));
      // Read as signed: 9C FF FF FF is -100, which becomes a height of 100.
      const int32_t height = int32_t(Le32(header + 22));
      picture.height = height < 0 ? -height : height;
    }
  } else if (size >= 24 && BytesView(reinterpret_cast<const char*>(header), 8) == "\x89PNG\r\n\x1a\n" &&
             BytesView(reinterpret_cast<const char*>(header + 12), 4) == "IHDR") {
    picture.width = int(Be32(header + 16) & 0x7FFFFFFF);
    picture.height = int(Be32(header + 20) & 0x7FFFFFFF);
  }
  // An unknown signature or header size leaves both fields at 0, so it is refused here together
  // with declared sizes of zero.
  if (picture.width <= 0 || picture.height <= 0)
    throw std::runtime_error(file.string() + ": not a picture (a Windows bitmap or PNG file)");
  return picture;
}

void TermGraphicWindow::LoadPicture(const fs::path& file) {
  // Runs first because it may throw; the previous picture and file name then stay in place.
  picture_ = ReadPictureSize(file);
  file_ = file;
}

void TermGraphicWindow::SetClientSize(int width, int height) {
  width_ = width;
  height_ = height;
}

void TermGraphicWindow::ShowOnTop() {
  visible_ = true;
  if (on_show) on_show();
}

}  // namespace kab::reader::term
