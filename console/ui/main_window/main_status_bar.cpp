#include "console/ui/main_window/main_status_bar.h"

#include <QLabel>
#include <QRegularExpression>
#include <algorithm>

namespace vc {

QString HoursMinutesFormat(const QLocale& locale) {
  QString format = locale.timeFormat(QLocale::ShortFormat);
  // Some locales, the C locale among them, put seconds (and even a time zone) in their short
  // form; what stays is hours, minutes and the day-half marker.
  static const QRegularExpression seconds(QStringLiteral("[^Hhm]?s+(\\.?z+)?"));
  static const QRegularExpression zone(QStringLiteral("\\s*t+"));
  format.remove(seconds);
  format.remove(zone);
  return format.trimmed();
}

MainStatusBar::MainStatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
  setFixedHeight(kHeight);
  // Panel 1 never gets narrower than the other two.
  setMinimumWidth(3 * kDateTimePanelWidth);
  const char* names[] = {"portPanel", "datePanel", "timePanel"};
  for (int i = 0; i < 3; ++i) {
    // Children placed by hand, not status bar items: the panels keep exact widths.
    auto* panel = new QLabel(this);
    panel->setObjectName(QString::fromLatin1(names[i]));
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setContentsMargins(1, 0, 1, 0);
    panel->setAlignment(i == 0 ? Qt::AlignLeft | Qt::AlignVCenter : Qt::AlignCenter);
    panels_[i] = panel;
  }
  minuteTimer_.setSingleShot(true);
  minuteTimer_.setTimerType(Qt::PreciseTimer);
  connect(&minuteTimer_, &QTimer::timeout, this, &MainStatusBar::Refresh);
  Refresh();
  PlacePanels();
}

QLabel* MainStatusBar::Panel(int number) const {
  return number >= 1 && number <= 3 ? panels_[number - 1] : nullptr;
}

void MainStatusBar::SetPanel1(const QString& text) { panels_[0]->setText(text); }

void MainStatusBar::ShowDateTime(const QDateTime& now) {
  const QLocale locale = QLocale::system();
  panels_[1]->setText(locale.toString(now.date(), QLocale::ShortFormat));
  panels_[2]->setText(locale.toString(now.time(), HoursMinutesFormat(locale)));
}

void MainStatusBar::Refresh() {
  const QDateTime now = QDateTime::currentDateTime();
  ShowDateTime(now);
  // Wake just after the next minute begins rather than polling.
  const int intoMinute = now.time().second() * 1000 + now.time().msec();
  minuteTimer_.start(60'000 - intoMinute + 50);
}

void MainStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  PlacePanels();
}

void MainStatusBar::PlacePanels() {
  const int w = kDateTimePanelWidth;
  const int total = std::max(width(), 3 * w);
  panels_[0]->setGeometry(0, 0, total - 2 * w, height());
  panels_[1]->setGeometry(total - 2 * w, 0, w, height());
  panels_[2]->setGeometry(total - w, 0, w, height());
}

}  // namespace vc
