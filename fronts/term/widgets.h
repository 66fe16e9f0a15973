// widgets: the toolkit of the terminal front. Each interface of host.h is kept here as plain state
// (the text area's lines, the buttons' captions, the about box's controls), which the batch mode
// prints and the interactive mode draws; what only a person can answer (the modal about box, the
// open dialog, the error report, pending messages) is handed to the TermFront that owns them.
// Trap: the buttons, menu items and window start in their form values ("開く" on Button1 and so
// on); the core changes them from FormCreate on, and nothing here may guess ahead of it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "formats/bytes.h"
#include "reader/host.h"

namespace kab::reader::term {

class TermFront;

// UTF-8 literal of the front's own texts to Shift-JIS (they all have a CP932 form).
Bytes Sjis(std::string_view utf8);

class TermTextArea : public TextArea {
 public:
  void Clear() override;
  void AppendLine(BytesView line) override;
  void SetBackgroundColour(Rgb colour) override { background_ = colour; }
  void SetTextColour(Rgb colour) override { text_colour_ = colour; }
  void Repaint() override {}

  const std::vector<Bytes>& lines() const { return lines_; }
  // Grows with every change of the text, so a front can tell that a page is to be drawn again.
  uint64_t version() const { return version_; }
  Rgb background() const { return background_; }
  Rgb text_colour() const { return text_colour_; }

 private:
  std::vector<Bytes> lines_;
  uint64_t version_ = 0;
  Rgb background_{255, 255, 255};
  Rgb text_colour_{0, 0, 0};
};

class TermButtons : public ChoiceButtons {
 public:
  TermButtons();
  void SetVisible(int number, bool visible) override;
  void SetCaption(int number, BytesView caption) override;
  void SetFocus(int number) override;

  bool visible(int number) const;
  const Bytes& caption(int number) const;
  // The button that was given the focus last, while it is still visible; 0 for none. Hiding the
  // focused button takes the focus away for good, as a window system does.
  int focus() const;
  uint64_t version() const { return version_; }

 private:
  struct Button {
    bool visible = false;
    Bytes caption;
  };
  static bool Valid(int number) { return number >= 1 && number <= 6; }
  std::array<Button, 6> buttons_;
  int focus_ = 0;
  uint64_t version_ = 0;
};

class TermMenu : public MenuItems {
 public:
  void SetVisible(MenuItem item, bool visible) override { state_[item].visible = visible; }
  void SetEnabled(MenuItem item, bool enabled) override { state_[item].enabled = enabled; }
  void SetChecked(MenuItem item, bool checked) override { state_[item].checked = checked; }

 private:
  struct Item {
    bool visible = true, enabled = true, checked = false;
  };
  std::map<MenuItem, Item> state_;
};

class TermMainWindow : public MainWindow {
 public:
  TermMainWindow();
  void SetCaption(BytesView caption) override { caption_ = Bytes(caption); }
  void ShowAndRaise() override {}
  void SetBusy(bool busy) override { busy_ = busy; }

  const Bytes& caption() const { return caption_; }
  bool busy() const { return busy_; }

 private:
  Bytes caption_;
  bool busy_ = false;
};

class TermAboutBox : public AboutBox {
 public:
  explicit TermAboutBox(TermFront& front);
  void SetCaption(BytesView caption) override { caption_ = Bytes(caption); }
  void SetComment(BytesView comment) override { comment_ = Bytes(comment); }
  void SetEditVisible(bool visible) override { edit_visible_ = visible; }
  void SetEditText(BytesView text) override { edit_text_ = Bytes(text); }
  Bytes EditText() const override { return edit_text_; }
  void SetRadioVisible(bool visible) override { radio_visible_ = visible; }
  void SetRadioItem(int item) override;
  int RadioItem() const override { return radio_item_; }
  void SetEraseVisible(bool visible) override { erase_visible_ = visible; }
  void SetClientHeight(int height) override { client_height_ = height; }
  void FocusOk() override { edit_focused_ = false; }
  void FocusEdit() override { edit_focused_ = true; }
  bool ShowModal() override;

  const Bytes& caption() const { return caption_; }
  const Bytes& comment() const { return comment_; }
  bool edit_visible() const { return edit_visible_; }
  bool radio_visible() const { return radio_visible_; }
  bool erase_visible() const { return erase_visible_; }
  int client_height() const { return client_height_; }

  // What the reader does while the box is up. ChooseRadio runs on_radio_click only when another
  // item is chosen; TypeEdit keeps what the edit box (at most 16 bytes) would take.
  bool ChooseRadio(int item);
  bool PressErase();
  bool TypeEdit(BytesView text);

 private:
  TermFront& front_;
  Bytes caption_;
  Bytes comment_;
  bool edit_visible_ = false;
  Bytes edit_text_;
  bool radio_visible_ = false;
  int radio_item_ = 1;
  bool erase_visible_ = false;
  int client_height_ = 120;
  bool edit_focused_ = false;
};

struct PictureSize {
  int width = 0, height = 0;
};
// The size a picture file declares: a Windows bitmap (BITMAPINFOHEADER or its later forms, or the
// core header) or a PNG (its IHDR). Throws std::runtime_error for anything else.
PictureSize ReadPictureSize(const fs::path& file);

class TermGraphicWindow : public GraphicWindow {
 public:
  void LoadPicture(const fs::path& file) override;
  int PictureWidth() const override { return picture_.width; }
  int PictureHeight() const override { return picture_.height; }
  // The terminal draws no frame, so the outer size is the client size.
  void SetClientSize(int width, int height) override;
  int OuterWidth() const override { return width_; }
  int OuterHeight() const override { return height_; }
  void SetOuterWidth(int width) override { width_ = width; }
  void SetOuterHeight(int height) override { height_ = height; }
  void ShowOnTop() override;
  void Hide() override { visible_ = false; }

  bool visible() const { return visible_; }
  const fs::path& file() const { return file_; }
  std::function<void()> on_show;

 private:
  fs::path file_;
  PictureSize picture_;
  int width_ = 0, height_ = 0;
  bool visible_ = false;
};

}  // namespace kab::reader::term
