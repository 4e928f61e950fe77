/*
 * Draws the icon in code from one set of coordinates on a 32-unit square, scaled to each size
 * asked for.
 */
#include "console/ui/main_window/app_icon.h"

#include <QPainter>

namespace vc {

QPixmap AppIconPixmap(int size) {
  QPixmap pixmap(size, size);
  // A new pixmap's pixels start undefined; the area around the note must be cleared.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // At size 16 a unit is half a pixel, so pen widths halve too.
  const qreal unit = size / 32.0;
  painter.scale(unit, unit);

  // The note, lying across the icon.
  const QRectF note(1.5, 7.5, 29, 17);
  painter.setPen(QPen(QColor(30, 90, 40), 1.5));
  painter.setBrush(QColor(170, 215, 160));
  painter.drawRoundedRect(note, 2, 2);
  painter.setPen(QPen(QColor(30, 90, 40), 1));
  painter.setBrush(QColor(205, 235, 195));
  painter.drawEllipse(QPointF(16, 16), 5.5, 5.5);
  // At 16 these strokes would be only 1.5 pixels long.
  if (size >= 24) {
    painter.drawLine(QPointF(5, 11), QPointF(8, 11));
    painter.drawLine(QPointF(24, 21), QPointF(27, 21));
  }

  // The lamp in the corner, lit.
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(QColor(0, 200, 0));
  // With half the pen it reaches 31, inside the 32 units.
  painter.drawEllipse(QPointF(25.5, 25.5), 5, 5);
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  icon.addPixmap(AppIconPixmap(32));
  icon.addPixmap(AppIconPixmap(16));
  return icon;
}

}  // namespace vc
