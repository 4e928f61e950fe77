#pragma once

#include <QColor>
#include <QWidget>

namespace vc {

// A vend lamp: a rectangle filled with one colour inside a thin solid black border.
class LampWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor fillColour READ FillColour WRITE SetFillColour)

 public:
  explicit LampWidget(QWidget* parent = nullptr);

  QColor FillColour() const { return fill_; }
  void SetFillColour(const QColor& colour);

  // A screen reader hears the colour by name.
  static QString ColourName(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_{192, 192, 192};
};

}  // namespace vc
