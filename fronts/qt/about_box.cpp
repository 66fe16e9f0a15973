#include "fronts/qt/about_box.h"

#include <QDateTime>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <QScreen>
#include <algorithm>

#include "reader/reader.h"
#include "fronts/qt/accessibility.h"
#include "fronts/qt/fonts.h"
#include "fronts/qt/texts.h"

namespace kab::reader::qt {

namespace {

constexpr int kEditMaxLength = 16;

constexpr const char* kFusionGroupBoxFrame = ":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png";

// How QPixmap's loading writes a number into its cache key: the value's bytes in memory order, each
// as its low hex digit and then its high one.
template <typename T>
QString KeyHex(T value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  QString hex;
  const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
  for (size_t i = 0; i < sizeof value; ++i) {
    hex += QLatin1Char(kDigits[bytes[i] & 0xf]);
    hex += QLatin1Char(kDigits[bytes[i] >> 4]);
  }
  return hex;
}

}  // namespace

// Fusion draws a group box's frame from a picture in Qt's resources, through QPixmap's loading of a
// file: its image reader first offers the picture to every image plugin (gif, ico and jpeg, and
// libjpeg with them), loading each, before its own PNG decoder takes it, all inside the slot dialog's
// first paint. The same picture decoded here by the PNG decoder alone, and put into the pixmap cache
// under the key QPixmap's loading looks for first, is what the style then finds: the same pixels
// without the plugins. A key that does not match (another Qt, another style) only leaves the style
// to load the picture as before.
QPixmap PreloadGroupBoxFrame() {
  const QString path = QString::fromLatin1(kFusionGroupBoxFrame);
  const QFileInfo info(path);
  if (!info.exists()) return {};
  const QString key = QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
                      KeyHex<uint>(uint(info.lastModified().toSecsSinceEpoch())) + KeyHex<quint64>(quint64(info.size())) +
                      KeyHex<uint>(0);  // a pixmap's pixel type, not a bitmap's
  QPixmap pixmap;
  if (QPixmapCache::find(key, &pixmap)) return pixmap;
  QImageReader reader(path, "png");
  reader.setAutoDetectImageFormat(false);
  const QImage image = reader.read();
  if (image.isNull()) return {};
  pixmap = QPixmap::fromImage(image);
  QPixmapCache::insert(key, pixmap);
  return pixmap;
}

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("AboutBox"));
  // A dialog border with a title but no title-bar buttons.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  setWindowTitle(ToQString(MessageText(Message::kDialogCaption)));
  setModal(true);
  QPalette yellow = palette();
  yellow.setColor(QPalette::Window, QColor(255, 255, 0));
  setPalette(yellow);
  setAutoFillBackground(true);
  QFont bold(QString::fromUtf8(kDefaultFontName.data(), qsizetype(kDefaultFontName.size())));
  bold.setPixelSize(12);
  bold.setBold(true);
  setFont(bold);

  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("Panel1"));
  panel_->setGeometry(4, 4, 269, 53);
  panel_->setFrameShape(QFrame::Panel);
  panel_->setFrameShadow(QFrame::Raised);
  panel_->setLineWidth(2);
  product_name_ = new QLabel(QString::fromUtf8(kProductName), panel_);
  product_name_->setObjectName(QStringLiteral("ProductName"));
  product_name_->setGeometry(2, 4, 264, 22);
  product_name_->setAlignment(Qt::AlignCenter);
  version_ = new QLabel(QString::fromUtf8(kContactLine), panel_);
  version_->setObjectName(QStringLiteral("Version"));
  version_->setGeometry(7, 26, 258, 22);
  version_->setAlignment(Qt::AlignCenter);
  QFont italic = bold;
  italic.setItalic(true);
  version_->setFont(italic);

  comment_ = new QLabel(this);
  comment_->setObjectName(QStringLiteral("Comment"));
  // The comment is a novel's text (a string variable's question): never read as markup.
  comment_->setTextFormat(Qt::PlainText);
  comment_->setGeometry(2, 64, 270, 20);
  comment_->setAlignment(Qt::AlignCenter);
  comment_->setWordWrap(true);

  ok_ = new QPushButton(QString::fromUtf8(kOkCaption), this);
  ok_->setObjectName(QStringLiteral("Okbutton"));
  ok_->setGeometry(202, 88, 65, 26);
  ok_->setDefault(true);
  connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

  edit_ = new QLineEdit(this);
  edit_->setObjectName(QStringLiteral("Edit1"));
  edit_->setGeometry(8, 90, 121, 22);
  edit_->setMaxLength(kEditMaxLength);
  edit_->hide();

  radio_ = new QGroupBox(QString::fromUtf8(kRadioCaption), this);
  radio_->setObjectName(QStringLiteral("Radio1"));
  // Down to 4 pixels above the bottom of the tallest client height (173): the style draws the frame
  // line below its caption, and at the group's first height of 33 that line ran through the radio
  // circles and left the items squeezed against the bottom edge.
  radio_->setGeometry(8, 130, 185, 39);
  group_ = new QButtonGroup(radio_);
  // The style's room inside the frame, below the caption; the items are centred in it.
  const QRect inside = radio_->contentsRect();
  const int item_height = std::min(18, inside.height());
  const int item_top = inside.top() + (inside.height() - item_height) / 2;
  for (int item = 1; item <= 4; ++item) {
    auto* button = new QRadioButton(QString::number(item), radio_);
    button->setObjectName(QStringLiteral("Radio1_%1").arg(item));
    // Four columns across the group.
    button->setGeometry(8 + (item - 1) * 44, item_top, 40, item_height);
    group_->addButton(button, item);
    radio_items_[size_t(item - 1)] = button;
  }
  radio_items_[0]->setChecked(true);
  connect(group_, &QButtonGroup::idToggled, this, [this](int, bool checked) {
    if (checked && !setting_ && radio_changed) radio_changed();
  });
  radio_->hide();

  erase_ = new QPushButton(QString::fromUtf8(kEraseCaption), this);
  erase_->setObjectName(QStringLiteral("Erasebtn"));
  erase_->setGeometry(202, 136, 65, 26);
  erase_->setAutoDefault(false);
  connect(erase_, &QPushButton::clicked, this, [this] {
    if (erase_clicked) erase_clicked();
  });
  erase_->hide();

  SetClientHeight(kAboutHeight);
  NameDialogControls(*this);
  ok_->setFocus();
}

int TAboutBox::CheckedItem() const {
  const int id = group_->checkedId();
  return id < 1 ? 1 : id;
}

void TAboutBox::SetCheckedItem(int item) {
  if (item < 1 || item > 4) return;
  setting_ = true;
  radio_items_[size_t(item - 1)]->setChecked(true);
  setting_ = false;
}

void TAboutBox::SetClientHeight(int height) {
  setFixedSize(kAboutWidth, height);
  // Centred on the screen, as the form is.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    move(area.center() - QPoint(kAboutWidth / 2, height / 2));
  }
}

QtAboutBox::QtAboutBox(QWidget* parent, ModalRunner runner, TAboutBox* made)
    : form_(made != nullptr ? made : new TAboutBox(parent)), runner_(std::move(runner)) {
  form_->radio_changed = [this] {
    if (on_radio_click) on_radio_click();
  };
  form_->erase_clicked = [this] {
    if (on_erase_click) on_erase_click();
  };
  focus_ = form_->Okbutton();
}

QtAboutBox::~QtAboutBox() { delete form_.data(); }

void QtAboutBox::SetCaption(BytesView caption) { form_->setWindowTitle(ToQString(caption)); }
// The comment is the prompt of a string variable: the edit box's name while it asks.
void QtAboutBox::SetComment(BytesView comment) {
  form_->Comment()->setText(ToQString(comment));
  if (!comment.empty()) form_->Edit1()->setAccessibleName(ToQString(comment));
  TellComment(*form_);
}

void QtAboutBox::SetEditVisible(bool visible) {
  edit_visible_ = visible;
  form_->Edit1()->setVisible(visible);
}

void QtAboutBox::SetEditText(BytesView text) { form_->Edit1()->setText(ToQString(text)); }
Bytes QtAboutBox::EditText() const { return ToSjis(form_->Edit1()->text()); }

void QtAboutBox::SetRadioVisible(bool visible) {
  radio_visible_ = visible;
  form_->Radio1()->setVisible(visible);
}

void QtAboutBox::SetRadioItem(int item) {
  form_->SetCheckedItem(item);
  TellComment(*form_);
}
int QtAboutBox::RadioItem() const { return form_->CheckedItem(); }
void QtAboutBox::SetEraseVisible(bool visible) { form_->Erasebtn()->setVisible(visible); }
void QtAboutBox::SetClientHeight(int height) { form_->SetClientHeight(height); }

void QtAboutBox::FocusOk() {
  focus_ = form_->Okbutton();
  focus_->setFocus();
}

void QtAboutBox::FocusEdit() {
  focus_ = form_->Edit1();
  focus_->setFocus();
  form_->Edit1()->selectAll();
}

bool QtAboutBox::ShowModal() {
  // The focus is given again at each showing: a box shown again after an empty answer starts
  // where the core put it.
  if (focus_) focus_->setFocus();
  return runner_(*this);
}

}  // namespace kab::reader::qt
