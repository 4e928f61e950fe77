#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>
#include <memory>

#include "console/frm_main.h"

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStyle;

namespace vc {

class LampWidget;
class LogView;
class MainStatusBar;

// The main window on the screen: a binding of the frmMain model and nothing more. Each element
// of the model is a widget at the model's position whose objectName is the element's name, with
// "_" and the index for arrays ("Check1_0" .. "Check1_15", "Shape1_0", "Label1_0", ...). The
// operator's actions go to the model; every change of the model shows at once.
//
// The model must outlive the window.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  static constexpr int kTwipsPerPixel = 15;

  explicit MainWindow(frmMain& model, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows the window in the model's window state; after the first showing, once the window is
  // up, runs the model's Activate (later activations are the model's own business).
  void ShowAndActivate();
  // Shows the window in the model's window state, nothing else.
  void ShowInModelState();

  frmMain& Model() const { return model_; }
  // The client area: below the menu bar, the status bar at its bottom.
  QWidget* ClientArea() const { return client_; }
  MainStatusBar* StatusPanels() const { return statusBar_; }
  LogView* LogBoxView() const { return log_; }

  // Pixels of a twips measure (15 twips to the pixel).
  static QRect PixelRect(const Twips& twips);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;

 private:
  // Runs `apply` now and after every change of `element`, with the operator's notifications
  // held back while the widgets take the model's state.
  template <class Apply>
  void Follow(Element& element, Apply apply);

  QGroupBox* BindFrame(Frame& frame);
  QCheckBox* BindCheckBox(CheckBox& box, QWidget* panel, const QString& objectName);
  QPushButton* BindButton(CommandButton& button, QWidget* panel);
  QLabel* BindLabel(Label& label, QWidget* panel, const QString& objectName);
  LampWidget* BindLamp(Lamp& lamp, QWidget* panel, int index);
  void PaintWithLogBatch(QWidget* widget, const std::function<void()>& apply);
  QLineEdit* BindTextBox(TextBox& box, QWidget* panel);
  LogView* BindLog(LogBox& box, QWidget* panel);
  QAction* BindMenuItem(MenuItem& item, QMenu* menu);
  void BuildMenus();
  void BuildStatusBar();

  void ApplyWindowState();
  void ReportPosition();

  frmMain& model_;
  // Listeners registered with the model hold a weak reference: they fall silent with the window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // True while widgets take the model's state, so their change signals are not the operator's.
  bool applying_ = false;
  bool activationQueued_ = false;

  // Check boxes keep their captions clear of the designed widths (see the constructor).
  std::unique_ptr<QStyle> checkBoxStyle_;
  QWidget* client_ = nullptr;
  MainStatusBar* statusBar_ = nullptr;
  LogView* log_ = nullptr;
};

}  // namespace vc
