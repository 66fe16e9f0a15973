// about_box: TAboutBox, the one yellow dialog of the reader in its four roles (the slot dialog, the
// prompts for the string variables, the write-error notice, the plain about box), with fixed
// controls; QtAboutBox is the core's AboutBox over it, created for one use.
// Trap: the client height decides what is in view (120 or 124: the message and Ok; 173 also the
// slot radio group and the eraser); the controls keep their places and are just cut off.
#pragma once

#include <QButtonGroup>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <array>
#include <functional>

#include "reader/host.h"

namespace kab::reader::qt {

inline constexpr int kAboutWidth = 277;
inline constexpr int kAboutHeight = 120;

// The picture Fusion draws a group box's frame from (Radio1's), decoded ahead of the dialog's first
// paint, where the style would otherwise load it; see about_box.cpp. Needs the QApplication. The
// pixmap cached (null when the style has no such picture).
QPixmap PreloadGroupBoxFrame();

class TAboutBox : public QDialog {
 public:
  explicit TAboutBox(QWidget* parent);

  QLabel* ProductName() { return product_name_; }
  QLabel* Version() { return version_; }
  QLabel* Comment() { return comment_; }
  QPushButton* Okbutton() { return ok_; }
  QLineEdit* Edit1() { return edit_; }
  QGroupBox* Radio1() { return radio_; }
  QRadioButton* RadioButton(int item) { return radio_items_[size_t(item - 1)]; }
  QPushButton* Erasebtn() { return erase_; }
  // Its window on the X server before its first showing, without making the widgets beside it native
  // (as winId() would: a native child makes its siblings in the main window native too).
  void CreateWindowAhead() { create(); }
  int CheckedItem() const;
  void SetCheckedItem(int item);  // without raising radio_changed
  void SetClientHeight(int height);

  std::function<void()> radio_changed;  // the reader chose another item
  std::function<void()> erase_clicked;

 private:
  QFrame* panel_;
  QLabel* product_name_;
  QLabel* version_;
  QLabel* comment_;
  QPushButton* ok_;
  QLineEdit* edit_;
  QGroupBox* radio_;
  QButtonGroup* group_;
  std::array<QRadioButton*, 4> radio_items_{};
  QPushButton* erase_;
  bool setting_ = false;
};

// How the front runs one showing of a box; true when closed with Ok. May throw ApplicationClosing.
using ModalRunner = std::function<bool(class QtAboutBox& box)>;

class QtAboutBox : public AboutBox {
 public:
  // made: a box made ahead (and taken over), else a new one.
  QtAboutBox(QWidget* parent, ModalRunner runner, TAboutBox* made = nullptr);
  ~QtAboutBox() override;

  void SetCaption(BytesView caption) override;
  void SetComment(BytesView comment) override;
  void SetEditVisible(bool visible) override;
  void SetEditText(BytesView text) override;
  Bytes EditText() const override;
  void SetRadioVisible(bool visible) override;
  void SetRadioItem(int item) override;
  int RadioItem() const override;
  void SetEraseVisible(bool visible) override;
  void SetClientHeight(int height) override;
  void FocusOk() override;
  void FocusEdit() override;
  bool ShowModal() override;

  TAboutBox& form() { return *form_; }
  bool edit_visible() const { return edit_visible_; }
  bool radio_visible() const { return radio_visible_; }

 private:
  QPointer<TAboutBox> form_;  // owned: deleted with this adapter
  ModalRunner runner_;
  bool edit_visible_ = false;
  bool radio_visible_ = false;
  QWidget* focus_ = nullptr;
};

}  // namespace kab::reader::qt
