#include "fronts/qt/graphic_window.h"

#include <QCloseEvent>
#include <QFile>
#include <QImageReader>
#include <QKeyEvent>
#include <QPainter>
#include <stdexcept>

#include "fronts/qt/texts.h"

namespace kab::reader::qt {

TForm2::TForm2() : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("TForm2"));
  setWindowTitle(QString::fromUtf8(kGraphicCaption));
  setFixedSize(kGraphicWidth, kGraphicHeight);
  setFocusPolicy(Qt::StrongFocus);
  // The picture comes with a page: the keyboard stays where the reader reads and presses.
  setAttribute(Qt::WA_ShowWithoutActivating);
}

void TForm2::LoadPicture(const fs::path& file) {
  QImageReader reader(QFile::decodeName(file.c_str()));
  reader.setAutoTransform(false);
  QImage image = reader.read();
  if (image.isNull())
    throw std::runtime_error(file.string() + ": " + reader.errorString().toLocal8Bit().toStdString());
  picture_ = std::move(image);
  update();
}

void TForm2::SetClientSize(int width, int height) {
  outer_width_.reset();
  outer_height_.reset();
  setFixedSize(std::max(width, 0), std::max(height, 0));
}

QSize TForm2::FrameExtra() const {
  if (isVisible()) {
    const QSize extra = frameGeometry().size() - geometry().size();
    if (extra.width() >= 0 && extra.height() >= 0) frame_extra_ = extra;
  }
  return frame_extra_.isValid() ? frame_extra_ : QSize(0, 0);
}

QSize TForm2::OuterSize(QSize unknown_frame) const {
  FrameExtra();
  return size() + (frame_extra_.isValid() ? frame_extra_ : unknown_frame);
}

int TForm2::OuterWidth() const { return width() + FrameExtra().width(); }
int TForm2::OuterHeight() const { return height() + FrameExtra().height(); }
void TForm2::SetOuterWidth(int width) {
  outer_width_ = width;
  setFixedWidth(std::max(width - FrameExtra().width(), 0));
}

void TForm2::SetOuterHeight(int height) {
  outer_height_ = height;
  setFixedHeight(std::max(height - FrameExtra().height(), 0));
}

void TForm2::SetOnTop(bool on_top) {
  if (on_top == on_top_ && isVisible()) return;
  on_top_ = on_top;
  // Changing a window flag hides the window; it comes back where it was.
  const bool was_visible = isVisible();
  const QPoint where = pos();
  setWindowFlag(Qt::WindowStaysOnTopHint, on_top);
  if (was_visible) {
    move(where);
    show();
  }
}

// Shown without activating it (the main window keeps the keyboard), and placed anew each time: the
// main window may have moved since, and each picture has its own size.
void TForm2::ShowOnTop() {
  SetOnTop(true);
  if (place) move(place());
  show();
  // An outer size set before the frame was known is set again now that it is.
  if (outer_width_) setFixedWidth(std::max(*outer_width_ - FrameExtra().width(), 0));
  if (outer_height_) setFixedHeight(std::max(*outer_height_ - FrameExtra().height(), 0));
  raise();
}

void TForm2::RaiseIfOnTop() {
  if (on_top_ && isVisible()) raise();
}

void TForm2::Hide() { hide(); }

void TForm2::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!picture_.isNull()) painter.drawImage(QPoint(0, 0), picture_);
}

// FormClick: no longer on top, so the main window can come in front of it.
void TForm2::mousePressEvent(QMouseEvent* event) {
  SetOnTop(false);
  event->accept();
}

// FormKeyPress: a character key gives the keyboard back to the main window.
void TForm2::keyPressEvent(QKeyEvent* event) {
  if (!event->text().isEmpty() && key_pressed) {
    key_pressed();
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

// The platform's shortcut for closing windows only hides it; the next picture shows it again.
void TForm2::closeEvent(QCloseEvent* event) {
  event->accept();
}

}  // namespace kab::reader::qt
