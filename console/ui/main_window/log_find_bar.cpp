#include "console/ui/main_window/log_find_bar.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QStyle>
#include <QToolButton>

namespace vc {
namespace {

QToolButton* Button(QWidget* parent, const char* name, const QString& spoken, const QString& tip) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setAccessibleName(spoken);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  return button;
}

}  // namespace

LogFindBar::LogFindBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("findBar"));
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Window);

  query_ = new QLineEdit(this);
  query_->setObjectName(QStringLiteral("findText"));
  query_->setPlaceholderText(tr("Find"));
  query_->setAccessibleName(tr("Find"));
  query_->setClearButtonEnabled(false);
  query_->installEventFilter(this);

  pattern_ = Button(this, "findPattern", tr("Pattern"),
                    tr("Look for a pattern (RE2 syntax) instead of plain text"));
  pattern_->setText(QStringLiteral(".*"));
  pattern_->setCheckable(true);
  previous_ = Button(this, "findPrevious", tr("Previous match"), tr("Previous match (Shift+F3)"));
  previous_->setArrowType(Qt::UpArrow);
  next_ = Button(this, "findNext", tr("Next match"), tr("Next match (F3)"));
  next_->setArrowType(Qt::DownArrow);
  close_ = Button(this, "findClose", tr("Close Find"), tr("Close (Escape)"));
  close_->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  for (QToolButton* button : {pattern_, previous_, next_, close_}) {
    button->setFocusPolicy(Qt::TabFocus);
    button->installEventFilter(this);
  }
  // A click gives the focus to the first widget up from the one clicked that takes it by click.
  // The buttons do not, and above the bar is the monitor, which does: a click on Next would send
  // the operator's next keys into the log, where Enter breaks the selected match off its line.
  // The bar takes the click itself and hands the focus on to the box.
  setFocusPolicy(Qt::ClickFocus);
  setFocusProxy(query_);

  // The count stands inside the box, at its right end: the monitor is narrow.
  count_ = new QLabel(query_);
  count_->setObjectName(QStringLiteral("findCount"));
  count_->setTextFormat(Qt::PlainText);
  count_->setForegroundRole(QPalette::PlaceholderText);
  count_->setAttribute(Qt::WA_TransparentForMouseEvents);

  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(2, 1, 1, 1);
  row->setSpacing(0);
  row->addWidget(query_, 1);
  for (QToolButton* button : {pattern_, previous_, next_, close_}) row->addWidget(button);

  connect(query_, &QLineEdit::textChanged, this, &LogFindBar::queryChanged);
  connect(pattern_, &QToolButton::toggled, this, &LogFindBar::queryChanged);
  connect(previous_, &QToolButton::clicked, this, &LogFindBar::previousRequested);
  connect(next_, &QToolButton::clicked, this, &LogFindBar::nextRequested);
  connect(close_, &QToolButton::clicked, this, &LogFindBar::closeRequested);
}

QString LogFindBar::Query() const { return query_->text(); }

bool LogFindBar::PatternMode() const { return pattern_->isChecked(); }

void LogFindBar::SetQuery(const QString& text) {
  query_->setText(text);
  query_->selectAll();
}

void LogFindBar::FocusQuery() {
  query_->setFocus(Qt::ShortcutFocusReason);
  query_->selectAll();
}

void LogFindBar::ShowCount(const QString& text, bool failed, const QString& tip) {
  count_->setText(text);
  count_->setToolTip(tip);
  PlaceCount();
  QPalette palette = query_->palette();
  const QPalette normal = QWidget::palette();
  // Pale red, as browsers mark a search that finds nothing.
  palette.setColor(QPalette::Base, failed ? QColor(255, 205, 205) : normal.color(QPalette::Base));
  query_->setPalette(palette);
}

void LogFindBar::PlaceCount() {
  const QSize size = count_->sizeHint();
  const QRect box = query_->rect();
  count_->setGeometry(box.right() - size.width() - 3, (box.height() - size.height()) / 2,
                      size.width(), size.height());
  // What is typed stops short of it.
  query_->setTextMargins(0, 0, count_->text().isEmpty() ? 0 : size.width() + 3, 0);
}

bool LogFindBar::HandleKey(QKeyEvent* event) {
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // On a button, Enter is its own click.
      if (qobject_cast<QToolButton*>(focusWidget()) && focusWidget() != query_) return false;
      [[fallthrough]];
    case Qt::Key_F3:
      emit(shift ? previousRequested() : nextRequested());
      return true;
    case Qt::Key_Escape:
      emit closeRequested();
      return true;
    default:
      return false;
  }
}

bool LogFindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == query_ && event->type() == QEvent::Resize) PlaceCount();
  if (event->type() == QEvent::ShortcutOverride) {
    // Escape and F3 belong to the bar while it has the focus.
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Escape || key->key() == Qt::Key_F3) {
      event->accept();
      return false;
    }
  }
  if (event->type() == QEvent::KeyPress && HandleKey(static_cast<QKeyEvent*>(event))) return true;
  return QWidget::eventFilter(watched, event);
}

void LogFindBar::keyPressEvent(QKeyEvent* event) {
  // Keys the bar's widgets leave go no further: the monitor above would take them as its own.
  if (!HandleKey(event)) event->accept();
}

}  // namespace vc
