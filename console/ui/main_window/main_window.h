#pragma once

#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "console/main_window/main_window_model.h"
#include "console/main_window/monitor_save.h"
#include "console/ui/binding/form_binding.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStyle;

namespace vc {

class LogView;
class MainStatusBar;

// The main window on the screen: a binding of the main window model and nothing more. Each element
// of the model is a widget at the model's position whose objectName is the element's name, with
// "_" and the index for arrays ("inhibitBox_0" .. "inhibitBox_15", "vendLamp_0", "vendLabel_0",
// ...). The operator's actions go to the model; every change of the model shows at once.
//
// The model must outlive the window.
class MainWindow : public QMainWindow {
  Q_OBJECT

 public:
  explicit MainWindow(MainWindowModel& model, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Shows the window in the model's window state; after the first showing, once the window is
  // up, runs the model's Activate (later activations are the model's own business).
  void ShowAndActivate();
  // Shows the window in the model's window state, nothing else.
  void ShowInModelState();

  // Where the monitor's Save Monitor As asks for its file and tells of a failure, and the files
  // it is refused onto.
  void SetMonitorSaveDialogs(FileDialogs& dialogs, MessageBoxes& boxes,
                             std::vector<KeptFile> kept = {});

  MainWindowModel& Model() const { return model_; }
  MainStatusBar* StatusPanels() const { return statusBar_; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // The operator's keys and clicks find the controls as the model has them: the changes held
  // for the batch are made first.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The panels, each with its controls.
  void BuildInhibits();
  void BuildVends();
  void BuildEscrow();
  void BuildSpecialCodes();
  void BuildMonitor();
  void BuildMenus();
  void BuildStatusBar();
  // The designed tab order, and the focus for the first activation.
  void OrderTabStops();
  // The designed client area below the menu bar.
  void SizeToModel();

  QCheckBox* AddCheckBox(CheckBox& box, QWidget* panel);
  QPushButton* AddButton(CommandButton& button, QWidget* panel);
  void AddLamp(Lamp& lamp, QWidget* panel, int index);
  void PaintWithLogBatch(QWidget* widget, const std::function<void()>& apply);
  // Makes the changes held for the batch, first thing in it.
  void ApplyHeldChanges();
  void ApplyForBatch(QWidget* widget, const std::function<void()>& apply);
  // As the batch paints: whether `widget` still looks as it did before the batch changed it.
  bool UnchangedInBatch(QWidget* widget);

  // What a control held for the batch showed before its first change in the batch.
  struct Look {
    bool enabled = false, visible = false, focus = false, hover = false, down = false;
    int check = -1;
    QString text;
    bool operator==(const Look&) const = default;
  };
  struct HeldLook {
    Look before;
    // Shown or hidden meanwhile: what its parent painted around it is no longer known.
    bool moved = false;
  };
  static Look LookOf(const QWidget* widget);

  void ApplyWindowState();
  void ReportPosition();

  MainWindowModel& model_;
  // The listeners it registers with the model fall silent with the window.
  FormBinding binding_;
  bool activationQueued_ = false;

  // Check boxes keep their captions clear of the designed widths (see CheckBoxStyle).
  std::unique_ptr<QStyle> checkBoxStyle_;
  // The client area, the central widget: below the menu bar, the status bar at its bottom.
  QWidget* client_ = nullptr;
  MainStatusBar* statusBar_ = nullptr;
  LogView* log_ = nullptr;
  QHash<const QWidget*, HeldLook> heldLooks_;
  // The widgets changed while a batch was on its way, in the order of their first change, each
  // with what shows the model's state on it.
  std::vector<std::pair<QPointer<QWidget>, std::function<void()>>> heldChanges_;
  bool applyingHeld_ = false;
};

}  // namespace vc
