#include "console/ui/main_window/lamp_widget.h"

#include <QPainter>

#include "console/form/colour.h"
#include "console/ui/binding/form_binding.h"

namespace vc {

LampWidget::LampWidget(QWidget* parent) : QWidget(parent), fill_(ToQColor(kLampGrey)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setFocusPolicy(Qt::NoFocus);
  setAccessibleDescription(ColourName(fill_));
}

QString LampWidget::ColourName(const QColor& colour) {
  // Asked for twice a vend: the names are looked up once.
  static const QString grey = tr("light grey"), red = tr("red"), black = tr("black");
  if (colour == ToQColor(kLampGrey)) return grey;
  if (colour == ToQColor(kLampRed)) return red;
  if (colour == ToQColor(kLampBlack)) return black;
  return colour.name();
}

void LampWidget::SetFillColour(const QColor& colour) {
  if (fill_ == colour) return;
  if (repaint_ && !before_) before_ = fill_;
  fill_ = colour;
  setAccessibleDescription(ColourName(fill_));
  if (repaint_)
    repaint_(this);
  else
    update();
}

bool LampWidget::TakeUnchanged() {
  // Not recoloured since it was painted (the batch made its held change, and it was the colour
  // the lamp had), or recoloured back to what it was.
  const bool same = !before_ || *before_ == fill_;
  before_.reset();
  return same;
}

void LampWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), fill_);
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

}  // namespace vc
