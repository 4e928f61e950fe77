// Every caption of every window is wholly visible inside its designed box, and the Serial I/O
// Monitor paints its lines whole, row under row. Run by ctest once per scale factor
// (QT_SCALE_FACTOR 1, 1.5 and 2), since the factor must be in force before the application exists.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFont>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <functional>
#include <limits>
#include <map>
#include <ostream>
#include <set>
#include <vector>

#include "console/ui/about/about_dialog.h"
#include "console/ui/main_window/log_find_bar.h"
#include "console/ui/main_window/log_view.h"
#include "console/ui/options/options_dialog.h"
#include "tests/console/ui/main_window/window_fixture.h"
#include "tests/support/named_rows.h"

namespace vc::testing {
namespace {

using vc::testing::PrintTo;

// What a widget paints, kept as runs of text instead of pixels: where each run's baseline
// starts, how far it advances, and what it says in which font.
struct TextRun {
  QPointF origin;
  qreal advance = 0;
  QString text;
  QFont font;
};

class TextRecorder final : public QPaintEngine {
 public:
  TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
  bool begin(QPaintDevice*) override { return true; }
  bool end() override { return true; }
  void updateState(const QPaintEngineState&) override {}
  void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
  void drawPath(const QPainterPath&) override {}
  void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
  void drawTextItem(const QPointF& origin, const QTextItem& item) override {
    runs.push_back(
        {painter()->combinedTransform().map(origin), item.width(), item.text(), item.font()});
  }
  Type type() const override { return QPaintEngine::User; }

  std::vector<TextRun> runs;
};

// A surface the size of the widget, at the widget's own resolution.
class TextSurface final : public QPaintDevice {
 public:
  explicit TextSurface(const QWidget& widget)
      : size_(widget.size()), dpiX_(widget.logicalDpiX()), dpiY_(widget.logicalDpiY()) {}
  QPaintEngine* paintEngine() const override { return &recorder_; }
  const std::vector<TextRun>& Runs() const { return recorder_.runs; }

 protected:
  int metric(PaintDeviceMetric metric) const override {
    switch (metric) {
      case PdmWidth:
        return size_.width();
      case PdmHeight:
        return size_.height();
      case PdmWidthMM:
        return qRound(size_.width() * 25.4 / dpiX_);
      case PdmHeightMM:
        return qRound(size_.height() * 25.4 / dpiY_);
      case PdmNumColors:
        return std::numeric_limits<int>::max();
      case PdmDepth:
        return 32;
      case PdmDpiX:
      case PdmPhysicalDpiX:
        return dpiX_;
      case PdmDpiY:
      case PdmPhysicalDpiY:
        return dpiY_;
      case PdmDevicePixelRatio:
        return 1;
      case PdmDevicePixelRatioScaled:
        return static_cast<int>(devicePixelRatioFScale());
    }
    return 0;
  }

 private:
  QSize size_;
  int dpiX_, dpiY_;
  mutable TextRecorder recorder_;
};

// A caption as its widget paints it, and the room the widget has for it.
struct Caption {
  QString name;
  QString text;
  // "&" marks an access key (buttons, frames, a label with a buddy) and is not painted.
  bool mnemonic = true;
  std::vector<TextRun> runs;
  QRectF room;
};

// Where a run's text stands: across, as far as it advances; up and down, as far as its glyphs
// reach. The font's ascent and descent beyond the glyphs are blank, and a box may cut them (the
// busy label's 24-point line is taller than its box, its capitals are not).
QRectF Extent(const TextRun& run) {
  const QRectF glyphs = QFontMetricsF(run.font).tightBoundingRect(run.text);
  return QRectF(run.origin.x(), run.origin.y() + glyphs.top(), run.advance, glyphs.height());
}

// The caption's characters, as the operator reads them: no blanks, no access-key marks.
QString Letters(QString text, bool mnemonic) {
  if (mnemonic) text.replace(QRegularExpression(QStringLiteral("&(.)")), QStringLiteral("\\1"));
  return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

std::ostream& operator<<(std::ostream& out, const Caption& c) {
  const auto rect = [&out](const QRectF& r) {
    out << r.width() << "x" << r.height() << " at (" << r.x() << "," << r.y() << ")";
  };
  out << c.name.toStdString() << " \"" << c.text.toStdString() << "\" in ";
  rect(c.room);
  std::set<qreal> baselines;
  for (const TextRun& run : c.runs) baselines.insert(run.origin.y());
  out << ", painted on " << baselines.size() << " lines:";
  for (const TextRun& run : c.runs) {
    out << "\n  \"" << run.text.toStdString() << "\" ";
    rect(Extent(run));
  }
  return out;
}

Caption Painted(QWidget& widget, const QString& text, bool mnemonic, const QRect& room) {
  TextSurface surface(widget);
  widget.render(&surface, QPoint(), QRegion(), QWidget::RenderFlags());
  return {widget.objectName(), text, mnemonic, surface.Runs(), QRectF(room)};
}

// Every caption of the window's designed layout, shown or hidden (the busy label shows only at
// times); the menu bar, the status bar's message panels and the monitor's find bar are no part
// of it. A frame's caption
// stands on its border, outside its contents.
std::vector<Caption> CaptionsOf(QWidget& window) {
  std::vector<Caption> captions;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    bool bar = false;
    for (QWidget* up = widget; up && up != &window; up = up->parentWidget())
      bar = bar || qobject_cast<QStatusBar*>(up) || qobject_cast<QMenuBar*>(up) ||
            qobject_cast<LogFindBar*>(up);
    if (bar) continue;
    if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
      captions.push_back(Painted(*button, button->text(), true, button->contentsRect()));
    } else if (auto* label = qobject_cast<QLabel*>(widget); label && !label->text().isEmpty()) {
      captions.push_back(
          Painted(*label, label->text(), label->buddy() != nullptr, label->contentsRect()));
    } else if (auto* frame = qobject_cast<QGroupBox*>(widget); frame && !frame->title().isEmpty()) {
      captions.push_back(Painted(*frame, frame->title(), true, frame->rect()));
    }
  }
  return captions;
}

double ScaleInForce() {
  const QByteArray factor = qgetenv("QT_SCALE_FACTOR");
  return factor.isEmpty() ? 1.0 : factor.toDouble();
}

// A picture of each window at each scale, for the eye.
void KeepPicture(QWidget& window, const char* name) {
  QString base = qEnvironmentVariable("VC_BUILD_DIR");
  if (base.isEmpty()) base = QDir::tempPath();
  QDir(base).mkpath(QStringLiteral("artifacts"));
  const QString file = QStringLiteral("%1/artifacts/captions_%2_x%3.png")
                           .arg(base, QString::fromLatin1(name))
                           .arg(ScaleInForce());
  EXPECT_TRUE(window.grab().toImage().save(file)) << file.toStdString();
}

enum class Window { Main, Options, About };

struct WindowCase {
  const char* name;
  Window window;
  // How many captions the window has, so that a search that finds nothing cannot pass.
  std::size_t captions;
};

class CaptionFit : public WindowTest, public ::testing::WithParamInterface<WindowCase> {
 protected:
  CaptionFit() { users.name = "operator"; }

  // The captions of the window the case names, measured once it is on the screen.
  std::vector<Caption> Measure() {
    ShowActive();
    switch (GetParam().window) {
      case Window::Main:
        return MeasureShown(window);
      case Window::Options:
        return MeasureModal([this] { RunOptionsDialog(&window, port, boxes); });
      case Window::About:
        return MeasureModal([this] { RunAboutDialog(&window, 2, sysInfo, users); });
    }
    return {};
  }

  std::vector<Caption> MeasureShown(QWidget& shown) {
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&shown));
    EXPECT_DOUBLE_EQ(shown.devicePixelRatio(), ScaleInForce())
        << "the scale factor is not in force";
    KeepPicture(shown, GetParam().name);
    return CaptionsOf(shown);
  }

  // Opens a dialog with `open`, which returns when it has closed, and measures it once it is up.
  std::vector<Caption> MeasureModal(const std::function<void()>& open) {
    std::vector<Caption> captions;
    QTimer::singleShot(0, &window, [&] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr) return ADD_FAILURE() << "no dialog up";
      captions = MeasureShown(*dialog);
      dialog->done(QDialog::Accepted);
    });
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
        ADD_FAILURE() << "the dialog stayed open";
        dialog->done(QDialog::Rejected);
      }
    });
    rescue.start(10000);
    open();
    return captions;
  }

  FakeUsers users;
};

TEST_P(CaptionFit, EveryCaptionIsWhollyInsideItsBox) {
  const std::vector<Caption> captions = Measure();
  EXPECT_EQ(captions.size(), GetParam().captions);
  for (const Caption& caption : captions) {
    // All of it is painted: nothing elided, nothing dropped.
    QString painted;
    for (const TextRun& run : caption.runs) painted += run.text;
    EXPECT_EQ(Letters(painted, false).toStdString(),
              Letters(caption.text, caption.mnemonic).toStdString())
        << caption;
    for (const TextRun& run : caption.runs)
      EXPECT_TRUE(caption.room.contains(Extent(run))) << caption;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, CaptionFit,
                         ::testing::Values(WindowCase{"MainWindow", Window::Main, 47},
                                           WindowCase{"Options", Window::Options, 11},
                                           WindowCase{"About", Window::About, 10}),
                         vc::testing::RowName());

using MonitorAtScale = WindowTest;

// The monitor paints its lines itself: at every scale each line in sight is painted whole, once,
// inside the monitor, each below the one before; Find's bar fits under them.
TEST_F(MonitorAtScale, LinesArePaintedWholeRowUnderRow) {
  ShowActive();
  const std::vector<QString> lines = {"Receive 5  - Vend Channel 5",
                                      "Send 131  - Inhibit Channel 1",
                                      "Receive 120  - Validator Busy ", "Escrow Status 0"};
  for (auto line = lines.rbegin(); line != lines.rend(); ++line)
    model.monitor.Log.Prepend(line->toStdString());
  auto* view = window.findChild<LogView*>(QStringLiteral("monitor"));
  ASSERT_NE(view, nullptr);
  view->FlushPendingLines();
  view->OpenFind();
  QWidget* area = view->viewport();
  EXPECT_DOUBLE_EQ(area->devicePixelRatio(), ScaleInForce());

  TextSurface surface(*area);
  area->render(&surface, QPoint(), QRegion(), QWidget::RenderFlags());
  // Runs on one baseline are one row.
  std::map<qreal, QString> rows;
  for (const TextRun& run : surface.Runs()) {
    rows[run.origin.y()] += run.text;
    EXPECT_TRUE(QRectF(area->rect()).contains(Extent(run)))
        << run.text.toStdString() << " outside the monitor";
  }
  std::vector<QString> painted;
  for (const auto& [baseline, text] : rows) painted.push_back(text);
  EXPECT_EQ(painted, lines);

  LogFindBar* bar = view->FindBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(view->rect().contains(bar->geometry()));
  for (QWidget* part : bar->findChildren<QWidget*>())
    EXPECT_TRUE(bar->rect().contains(part->geometry())) << part->objectName().toStdString();
  EXPECT_LE(area->geometry().bottom(), bar->geometry().top());
  // The count of matches stands whole inside the box.
  bar->SetQuery(QStringLiteral("channel"));
  auto* count = bar->findChild<QLabel*>(QStringLiteral("findCount"));
  ASSERT_NE(count, nullptr);
  EXPECT_EQ(count->text(), "1/2");
  EXPECT_TRUE(count->parentWidget()->rect().contains(count->geometry()));
  EXPECT_GE(count->width(), count->sizeHint().width());
  KeepPicture(window, "MonitorWithFind");
}

}  // namespace
}  // namespace vc::testing
