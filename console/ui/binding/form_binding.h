#pragma once

// How every window puts its model on the screen: the one conversion of twips to pixels, the
// colours and faces of the forms, and the binders that keep a widget in step with its element.

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "console/form/colour.h"
#include "console/form/elements.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vc {

// One twip is 1/15 of a device-independent pixel: the designed layouts sit on whole pixels at
// 96 dpi, and Qt's high-dpi scaling enlarges them on denser screens.
inline constexpr int kTwipsPerPixel = 15;

// Pixels of a twips measure, to the nearest pixel. The windows' elements all stand on whole
// pixels; the About box's rules end between two (5669 twips), and end on the nearer one.
[[nodiscard]] int Px(int twips);
[[nodiscard]] QRect PxRect(const Twips& twips);
// Twips of a pixel measure: what the window system did, told to a model.
[[nodiscard]] int TwipsFromPx(int pixels);

[[nodiscard]] QString Text(const std::string& text);
[[nodiscard]] QColor ToQColor(Colour colour);

// A caption without its access-key marks (form/access_key.h has the rule), and where the key's
// letter is in it, in UTF-16 units (-1 for none).
struct AccessKeyText {
  QString text;
  int key = -1;
};
[[nodiscard]] AccessKeyText StripAccessKey(const QString& caption);
// The caption as a screen reader should say it.
[[nodiscard]] QString WithoutAccessKeys(const std::string& caption);

// The faces of the forms. The form face is what every window's grid of twips was laid out for;
// the others belong to single elements.
enum class FormFace {
  Form,     // every window's own text: the classic dialog font's metric-compatible sans-serif
  Monitor,  // the main window's "Serial I/O Monitor" caption: serif, 15.75 points
  Busy,     // the main window's "BUSY": serif, 24 points, bold
  Heading,  // the About box's headings: Arial, 12 points, bold
};
// The face on top of `base`, which gives whatever the face does not decide.
[[nodiscard]] QFont FormFont(FormFace face, const QFont& base = QFont());

// Keeps a window's widgets in step with its model's elements: each binder gives the widget the
// element's name, geometry and caption, shows its state (enabled, visible, value) now and after
// every change, and hands the operator's actions to the model. Signals a widget raises while it
// takes the model's state are not the operator's and reach no model.
//
// The binders take widgets their window has made (and parented) and return them. The model must
// outlive the binding's widgets; StopFollowing (or the binding's end) silences the listeners the
// model keeps, and nothing is bound after it.
class FormBinding {
 public:
  // Applies a change to a widget: given `widget` and `apply`, runs `apply` at once or keeps it
  // and runs it before the widget is next painted. `apply` shows the element's state as it is
  // when it runs, so one run stands for any number of changes before it.
  using PaintHook = std::function<void(QWidget* widget, const std::function<void()>& apply)>;

  FormBinding();
  FormBinding(const FormBinding&) = delete;
  FormBinding& operator=(const FormBinding&) = delete;
  ~FormBinding();

  // Runs `apply` now and after every change of `element`, with the widgets' signals held back.
  void Follow(Element& element, std::function<void()> apply);
  // From now on the model's changes reach no widget and the widgets' signals no model.
  void StopFollowing();

  // Where the changes of check boxes, buttons and labels (what streams of codes lock, unlock
  // and show) are applied through; without one, they are applied directly.
  void SetPaintHook(PaintHook hook);

  // Follow, with `apply` run through the paint hook, and taken as the model's, not the
  // operator's, whenever it runs.
  void FollowPainted(Element& element, QWidget* widget, std::function<void()> apply);

  // The widget bound to `element`, or nullptr.
  [[nodiscard]] QWidget* WidgetOf(const Element& element) const;

  // The element's place, in its container; the widget becomes the element's (WidgetOf).
  void BindGeometry(QWidget* widget, const Element& element);
  // Enabled and visible, as the element is.
  void BindElementState(QWidget* widget, Element& element);

  QGroupBox* BindFrame(QGroupBox* widget, Frame& frame);
  // Value 2 shows grey and is never offered to the operator, whose click moves between ticked
  // and unticked; the model has the last word on what the box shows.
  QCheckBox* BindCheckBox(QCheckBox* widget, CheckBox& box);
  QPushButton* BindButton(QPushButton* widget, CommandButton& button);
  // `select` is the model's selection of the option, run for every selection the operator
  // makes; every option button of the binding then shows the model's selection.
  QAbstractButton* BindOption(QAbstractButton* widget, OptionButton& option,
                              std::function<void()> select);
  QLabel* BindLabel(QLabel* widget, Label& label);
  QLineEdit* BindTextBox(QLineEdit* widget, TextBox& box);
  QAction* BindMenuItem(QAction* action, MenuItem& item);

 private:
  struct State;

  std::shared_ptr<State> state_;
};

}  // namespace vc
