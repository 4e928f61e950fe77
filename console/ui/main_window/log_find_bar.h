#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QToolButton;

namespace vc {

// The monitor's find bar, one row at the foot of the monitor: what to look for (a plain text, or
// a pattern with ".*" pressed) with the count of matches at the end of the box, the previous and
// next match, and a way out.
// Enter and F3 go to the next match, Shift with them to the previous one, Escape closes it.
class LogFindBar : public QWidget {
  Q_OBJECT

 public:
  explicit LogFindBar(QWidget* parent = nullptr);

  QString Query() const;
  bool PatternMode() const;
  // Puts `text` in the box, all of it selected (the next keystroke replaces it).
  void SetQuery(const QString& text);
  void FocusQuery();
  // The count shown in the box; `failed` marks the box as finding nothing.
  void ShowCount(const QString& text, bool failed, const QString& tip = QString());

 signals:
  void queryChanged();
  void nextRequested();
  void previousRequested();
  void closeRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  // Enter, F3 and Escape, wherever the focus is in the bar; false for any other key.
  bool HandleKey(QKeyEvent* event);
  void PlaceCount();

  QLineEdit* query_;
  QToolButton* pattern_;
  QToolButton* previous_;
  QToolButton* next_;
  QToolButton* close_;
  QLabel* count_;
};

}  // namespace vc
