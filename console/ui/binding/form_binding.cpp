#include "console/ui/binding/form_binding.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QWidget>
#include <cmath>
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

#include "console/form/access_key.h"

namespace vc {

int Px(int twips) {
  return static_cast<int>(std::lround(twips / static_cast<double>(kTwipsPerPixel)));
}

QRect PxRect(const Twips& twips) {
  return QRect(Px(twips.left), Px(twips.top), Px(twips.width), Px(twips.height));
}

int TwipsFromPx(int pixels) { return pixels * kTwipsPerPixel; }

QString Text(const std::string& text) { return QString::fromStdString(text); }

QColor ToQColor(Colour colour) { return QColor(colour.r, colour.g, colour.b); }

AccessKeyText StripAccessKey(const QString& caption) {
  const AccessKeyCaption shown = WithoutAccessKey(caption.toStdString());
  if (shown.key < 0) return {Text(shown.text), -1};
  // The text layout counts UTF-16 units where the rule counts bytes.
  const auto key =
      QString::fromStdString(shown.text.substr(0, static_cast<std::size_t>(shown.key)));
  return {Text(shown.text), static_cast<int>(key.size())};
}

QString WithoutAccessKeys(const std::string& caption) {
  return Text(WithoutAccessKey(caption).text);
}

namespace {

QFont Serif(QFont font, qreal pointSize, bool bold) {
  // Where the designed face is missing, a metric-compatible serif and then any serif stand in.
  font.setFamilies({QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"),
                    QStringLiteral("serif")});
  font.setStyleHint(QFont::Serif);
  font.setPointSizeF(pointSize);
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  return font;
}

}  // namespace

QFont FormFont(FormFace face, const QFont& base) {
  QFont font = base;
  switch (face) {
    case FormFace::Form:
      // The face every window's grid of twips was laid out for, so that captions that keep
      // their box fit it.
      font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                        QStringLiteral("sans-serif")});
      font.setStyleHint(QFont::SansSerif);
      font.setPointSizeF(8);
      break;
    case FormFace::Monitor:
      font = Serif(font, 15.75, false);
      break;
    case FormFace::Busy:
      font = Serif(font, 24, true);
      break;
    case FormFace::Heading:
      font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
      font.setPointSize(12);
      font.setBold(true);
      break;
  }
  return font;
}

namespace {

Qt::CheckState CheckStateOf(CheckState value) {
  switch (value) {
    case CheckState::Unticked:
      return Qt::Unchecked;
    case CheckState::Ticked:
      return Qt::Checked;
    case CheckState::Grey:
      break;
  }
  return Qt::PartiallyChecked;
}

void ShowValue(QCheckBox* widget, CheckState value) {
  const Qt::CheckState state = CheckStateOf(value);
  widget->setCheckState(state);
  // Grey is shown, never offered: an operator's click moves between ticked and unticked.
  widget->setTristate(state == Qt::PartiallyChecked);
}

void Name(QWidget* widget, const Element& element) { widget->setObjectName(Text(element.Name())); }

void ShowState(QWidget* widget, const Element& element) {
  widget->setEnabled(element.Enabled());
  widget->setVisible(element.Visible());
}

// An auto-exclusive button refuses to untick itself while it is its group's ticked one; a group
// the model leaves empty (a port number with no button) must still show empty.
void ShowSelected(QAbstractButton* widget, bool selected) {
  if (widget->isChecked() == selected) return;
  if (selected) return widget->setChecked(true);
  const bool exclusive = widget->autoExclusive();
  widget->setAutoExclusive(false);
  widget->setChecked(false);
  widget->setAutoExclusive(exclusive);
}

}  // namespace

struct FormBinding::State {
  // True while widgets take the model's state, so their change signals are not the operator's.
  bool applying = false;
  PaintHook paint;
  std::vector<std::pair<QAbstractButton*, OptionButton*>> options;
  std::unordered_map<const Element*, QWidget*> widgets;

  // Runs `action` for a signal of a widget unless the widget is taking the model's state or the
  // binding has stopped.
  template <class Action>
  static void FromOperator(const std::weak_ptr<State>& weak, Action action) {
    const std::shared_ptr<State> state = weak.lock();
    if (!state || state->applying) return;
    action(*state);
  }
};

FormBinding::FormBinding() : state_(std::make_shared<State>()) {}

FormBinding::~FormBinding() = default;

void FormBinding::Follow(Element& element, std::function<void()> apply) {
  std::weak_ptr<State> weak = state_;
  element.Observe([weak, apply] {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    QScopedValueRollback applying(state->applying, true);
    apply();
  });
  QScopedValueRollback applying(state_->applying, true);
  apply();
}

void FormBinding::FollowPainted(Element& element, QWidget* widget, std::function<void()> apply) {
  std::weak_ptr<State> weak = state_;
  // Run later by the hook, it is still the model's change: the widget's signals are not the
  // operator's. After the binding has stopped it does nothing.
  std::function<void()> applied = [weak, apply = std::move(apply)] {
    const std::shared_ptr<State> state = weak.lock();
    if (!state) return;
    QScopedValueRollback applying(state->applying, true);
    apply();
  };
  Follow(element, [weak, widget, applied = std::move(applied)] {
    const std::shared_ptr<State> state = weak.lock();
    if (state && state->paint)
      state->paint(widget, applied);
    else
      applied();
  });
}

void FormBinding::StopFollowing() { state_.reset(); }

void FormBinding::SetPaintHook(PaintHook hook) { state_->paint = std::move(hook); }

QWidget* FormBinding::WidgetOf(const Element& element) const {
  if (!state_) return nullptr;
  const auto found = state_->widgets.find(&element);
  return found == state_->widgets.end() ? nullptr : found->second;
}

void FormBinding::BindGeometry(QWidget* widget, const Element& element) {
  widget->setGeometry(PxRect(element.Geometry()));
  state_->widgets[&element] = widget;
}

void FormBinding::BindElementState(QWidget* widget, Element& element) {
  Follow(element, [widget, &element] { ShowState(widget, element); });
}

QGroupBox* FormBinding::BindFrame(QGroupBox* widget, Frame& frame) {
  widget->setTitle(Text(frame.Caption()));
  Name(widget, frame);
  BindGeometry(widget, frame);
  BindElementState(widget, frame);
  return widget;
}

QCheckBox* FormBinding::BindCheckBox(QCheckBox* widget, CheckBox& box) {
  widget->setText(Text(box.Caption()));
  Name(widget, box);
  BindGeometry(widget, box);
  widget->setAccessibleName(WithoutAccessKeys(box.Caption()));
  FollowPainted(box, widget, [widget, &box] {
    ShowState(widget, box);
    ShowValue(widget, box.Value());
  });
  // The state, not the click: a screen reader's toggle changes the state without any click.
  QObject::connect(widget, &QCheckBox::stateChanged, widget,
                   [weak = std::weak_ptr<State>(state_), widget, &box] {
                     State::FromOperator(weak, [widget, &box](State& state) {
                       if (widget->checkState() != CheckStateOf(box.Value())) box.OperatorClick();
                       // The model has the last word: a disabled box, or a grey one that a click
                       // unticks.
                       QScopedValueRollback applying(state.applying, true);
                       ShowValue(widget, box.Value());
                     });
                   });
  return widget;
}

QPushButton* FormBinding::BindButton(QPushButton* widget, CommandButton& button) {
  widget->setText(Text(button.Caption()));
  Name(widget, button);
  BindGeometry(widget, button);
  widget->setAccessibleName(WithoutAccessKeys(button.Caption()));
  FollowPainted(button, widget, [widget, &button] { ShowState(widget, button); });
  QObject::connect(widget, &QPushButton::clicked, widget,
                   [weak = std::weak_ptr<State>(state_), &button] {
                     State::FromOperator(weak, [&button](State&) { button.OperatorClick(); });
                   });
  return widget;
}

QAbstractButton* FormBinding::BindOption(QAbstractButton* widget, OptionButton& option,
                                         std::function<void()> select) {
  widget->setText(Text(option.Caption()));
  Name(widget, option);
  BindGeometry(widget, option);
  widget->setAccessibleName(WithoutAccessKeys(option.Caption()));
  state_->options.emplace_back(widget, &option);
  Follow(option, [widget, &option] {
    ShowSelected(widget, option.Selected());
    ShowState(widget, option);
  });
  // Whatever ticked the button, a click, an arrow key or assistive technology, the selection is
  // the model's to make. The widget ticks itself and unticks its neighbour first; the model then
  // has the last word on every option button.
  QObject::connect(widget, &QAbstractButton::toggled, widget,
                   [weak = std::weak_ptr<State>(state_), select = std::move(select)](bool ticked) {
                     if (!ticked) return;
                     State::FromOperator(weak, [&select](State& state) {
                       select();
                       QScopedValueRollback applying(state.applying, true);
                       for (const auto& [shown, model] : state.options)
                         ShowSelected(shown, model->Selected());
                     });
                   });
  return widget;
}

QLabel* FormBinding::BindLabel(QLabel* widget, Label& label) {
  Name(widget, label);
  widget->setTextFormat(Qt::PlainText);
  BindGeometry(widget, label);
  widget->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // A screen reader hears the label as Qt reads it: its text, without the access-key marks
  // where it is the caption of a buddy; in a label of its own an "&" is a character.
  FollowPainted(label, widget, [widget, &label] {
    widget->setText(Text(label.Text()));
    ShowState(widget, label);
  });
  return widget;
}

QLineEdit* FormBinding::BindTextBox(QLineEdit* widget, TextBox& box) {
  Name(widget, box);
  BindGeometry(widget, box);
  Follow(box, [widget, &box] {
    const QString text = Text(box.Text());
    if (widget->text() != text) widget->setText(text);
    if (const auto& colour = box.Background()) {
      QPalette palette;
      palette.setColor(QPalette::Base, ToQColor(*colour));
      widget->setPalette(palette);
    } else {
      // An empty palette gives the widget back its natural one: an ordinary field's colour.
      widget->setPalette(QPalette());
    }
    ShowState(widget, box);
  });
  // Any change that is not the model's own, typed or set by a screen reader, is the operator's.
  QObject::connect(widget, &QLineEdit::textChanged, widget,
                   [weak = std::weak_ptr<State>(state_), &box](const QString& text) {
                     State::FromOperator(
                         weak, [&box, &text](State&) { box.SetText(text.toStdString()); });
                   });
  return widget;
}

QAction* FormBinding::BindMenuItem(QAction* action, MenuItem& item) {
  action->setText(Text(item.Caption()));
  action->setObjectName(Text(item.Name()));
  action->setMenuRole(QAction::NoRole);
  Follow(item, [action, &item] {
    action->setEnabled(item.Enabled());
    action->setVisible(item.Visible());
  });
  QObject::connect(action, &QAction::triggered, action,
                   [weak = std::weak_ptr<State>(state_), &item] {
                     State::FromOperator(weak, [&item](State&) { item.OperatorClick(); });
                   });
  return action;
}

}  // namespace vc
