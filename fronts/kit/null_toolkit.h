// null_toolkit: a toolkit that draws nothing, plays nothing and answers every about box with Ok, for
// the benchmarks and the fuzz targets that drive the reader's core without a front. Derive from it
// and override what a caller wants to see; the file system questions go to the real system.
#pragma once

#include <memory>

#include "reader/host.h"
#include "platform/storage.h"
#include "platform/system.h"

namespace kab::reader {
using namespace kab::platform;  // until the host's Storage takes these calls

class NullAboutBox : public AboutBox {
 public:
  void SetCaption(BytesView) override {}
  void SetComment(BytesView) override {}
  void SetEditVisible(bool) override {}
  // The prompts come back until the edit box holds something, so it never stays empty.
  void SetEditText(BytesView text) override { edit_ = text.empty() ? Bytes("x") : Bytes(text); }
  Bytes EditText() const override { return edit_; }
  void SetRadioVisible(bool) override {}
  void SetRadioItem(int item) override { item_ = item; }
  int RadioItem() const override { return item_; }
  void SetEraseVisible(bool) override {}
  void SetClientHeight(int) override {}
  void FocusOk() override {}
  void FocusEdit() override {}
  bool ShowModal() override { return true; }

 protected:
  Bytes edit_ = "x";
  int item_ = 1;
};

// The real files, but user data that cannot go beside the novel goes to /tmp/.
class NullStorage : public platform::FileStorage {
 public:
  Bytes FallbackUserDataDirectory() override { return fallback; }
  Bytes fallback = "/tmp/";
};

class NullToolkit : public TextArea, public ChoiceButtons, public MenuItems, public MainWindow, public Dialogs,
                    public MediaPlayer, public GraphicWindow, public Platform {
 public:
  Toolkit toolkit() { return {*this, *this, *this, *this, *this, *this, *this, *this, storage}; }
  void Clear() override {}
  void AppendLine(BytesView) override {}
  void SetBackgroundColour(Rgb) override {}
  void SetTextColour(Rgb) override {}
  void Repaint() override {}
  void SetVisible(int, bool) override {}
  void SetCaption(int, BytesView) override {}
  void SetFocus(int) override {}
  void SetVisible(MenuItem, bool) override {}
  void SetEnabled(MenuItem, bool) override {}
  void SetChecked(MenuItem, bool) override {}
  void SetCaption(BytesView) override {}
  void ShowAndRaise() override {}
  void SetBusy(bool) override {}
  std::unique_ptr<AboutBox> CreateAboutBox() override { return std::make_unique<NullAboutBox>(); }
  std::optional<fs::path> RunOpenDialog() override { return std::nullopt; }
  void ReportError(BytesView) override {}
  void SetFileName(const fs::path&) override {}
  void Open() override {}
  void SetNotify(bool) override {}
  void Play() override {}
  void Close() override {}
  void LoadPicture(const fs::path&) override {}
  int PictureWidth() const override { return 100; }
  int PictureHeight() const override { return 100; }
  void SetClientSize(int, int) override {}
  int OuterWidth() const override { return 100; }
  int OuterHeight() const override { return 100; }
  void SetOuterWidth(int) override {}
  void SetOuterHeight(int) override {}
  void ShowOnTop() override {}
  void Hide() override {}
  void ProcessMessages() override {}
  uint32_t TickCount() override { return SystemTickCount(); }
  int ScreenWidth() const override { return 1024; }
  int ScreenHeight() const override { return 768; }
  void StartProgram(const fs::path&, const std::vector<Bytes>&) override {}

  NullStorage storage;
};

}  // namespace kab::reader
