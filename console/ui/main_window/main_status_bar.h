#pragma once

#include <QDateTime>
#include <QLocale>
#include <QStatusBar>
#include <QString>
#include <QTimer>

class QLabel;

namespace vc {

// The locale's short time form without seconds: hours and minutes only.
QString HoursMinutesFormat(const QLocale& locale);

// The main window's status bar: panel 1 the program's text, taking what panels 2 and 3 leave;
// panel 2 the date in the system's short form; panel 3 the time in hours and minutes. Panels 2
// and 3 keep themselves current.
class MainStatusBar : public QStatusBar {
  Q_OBJECT

 public:
  static constexpr int kDateTimePanelWidth = 67;  // 1000 twips
  static constexpr int kHeight = 17;              // 255 twips

  explicit MainStatusBar(QWidget* parent = nullptr);

  void SetPanel1(const QString& text);
  QLabel* Panel(int number) const;

  // Shows the date and time of `now`; the panels follow the clock on their own.
  void ShowDateTime(const QDateTime& now);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlacePanels();
  void Refresh();

  QLabel* panels_[3];
  QTimer minuteTimer_;
};

}  // namespace vc
