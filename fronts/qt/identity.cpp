#include "fronts/qt/identity.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include "fronts/qt/texts.h"

namespace kab::reader::qt {

// No display name: Qt on X11 appends it to every window's title, and each title must be exactly
// the caption the window sets. The desktop entry's Name and the window class name the program.
void SetApplicationIdentity() {
  QApplication::setApplicationName(QString::fromLatin1(kWindowClass));
  QApplication::setDesktopFileName(QStringLiteral("kab"));
}

void SetApplicationIcon() { QApplication::setWindowIcon(KabIcon()); }

// The shapes of data/kab.svg on its 64 x 64 grid: a yellow panel, the white page with three text
// lines, and the grey button. Kept in step with the file by hand; both are a few lines.
QIcon KabIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 3));
    p.setBrush(QColor(0xff, 0xff, 0x00));
    p.drawRoundedRect(QRectF(4, 6, 56, 52), 6, 6);
    p.setPen(QPen(QColor(0x80, 0x80, 0x80), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(10, 12, 44, 28));
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 3));
    p.drawLine(QPointF(14, 20), QPointF(44, 20));
    p.drawLine(QPointF(14, 27), QPointF(50, 27));
    p.drawLine(QPointF(14, 34), QPointF(38, 34));
    p.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    p.setBrush(QColor(0xc0, 0xc0, 0xc0));
    p.drawRoundedRect(QRectF(34, 45, 16, 8), 2, 2);
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace kab::reader::qt
