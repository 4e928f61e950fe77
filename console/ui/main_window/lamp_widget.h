#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace vc {

// A vend lamp: a rectangle filled with one colour inside a thin solid black border.
class LampWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(QColor fillColour READ FillColour WRITE SetFillColour)

 public:
  explicit LampWidget(QWidget* parent = nullptr);

  QColor FillColour() const { return fill_; }
  // The colour is the lamp's at once; the paint follows through `repaint` when one is set.
  void SetFillColour(const QColor& colour);
  void SetRepaint(std::function<void(QWidget*)> repaint) { repaint_ = std::move(repaint); }
  // As the paint that `repaint` asked for comes: whether the screen already shows the colour,
  // for the lamp was not recoloured since, or was lit and put out again meanwhile.
  bool TakeUnchanged();

  // A screen reader hears the colour by name.
  static QString ColourName(const QColor& colour);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor fill_;
  // The colour before the first change since the last paint asked of `repaint`.
  std::optional<QColor> before_;
  std::function<void(QWidget*)> repaint_;
};

}  // namespace vc
