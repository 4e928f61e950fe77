#pragma once

#include <QList>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>
#include <cstddef>

#include "link/monitor_log.h"

class QKeyEvent;

namespace vc {

// The Serial I/O Monitor: a plain-text view that mirrors a MonitorLog line by line. Part i of
// the log is block i of the document, so a new line at the top is one small insertion and costs
// about the same with a million lines as with a thousand. The operator may type into it; each
// edit is handed back to the log as the parts it replaced.
//
// New lines reach the document together, a few tens of times a second at most: one edit and one
// repaint for however many bytes came in meanwhile, so a steady stream of bytes costs a repaint
// per batch rather than per byte. Lines not shown yet are the log's first parts; the view's
// block i is the log's part i + pending.
//
// Lines the log drops off the bottom at its capacity leave the document in batches: the document
// compacts its whole text after every 96 KB removed, which one line at a time would cost a full
// copy of a million-line text every couple of thousand lines. Until a batch goes, those stale
// lines stand between the log's last line and its tail part (the text after the last line end).
class LogView : public QPlainTextEdit, private MonitorLog::Observer {
  Q_OBJECT

 public:
  static constexpr int kBatchIntervalMs = 30;
  // While lines stream in, the scroll bar (whose range grows with every batch) is repainted this
  // often at most; a batch paints the text alone.
  static constexpr int kScrollBarIntervalMs = 250;

  explicit LogView(MonitorLog& log, QWidget* parent = nullptr);
  ~LogView() override;

  // Shows the lines that wait for the next batch now.
  void FlushPendingLines();

  // Repaints `widget` with the next batch of lines (within one batch interval when no line is
  // due), so that the window is painted once per batch however many bytes changed it.
  void RepaintWithNextBatch(QWidget* widget);
  // A batch of lines is on its way.
  bool BatchPending() const { return batchTimer_.isActive(); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void LinePrepended() override;
  void LineRemoved(std::size_t index) override;
  void Reset() override;

  void OnContentsChange(int position, int removed, int added);
  void HoldScrollBarPaint();
  void RepaintBatchedWidgets();
  void ReleaseScrollBarPaint();
  void RemoveStaleLines();
  void TakeWholeDocument();

  MonitorLog& log_;
  // Set while the view follows the log, so that its own edits are not handed back.
  bool applying_ = false;
  // The document's block count after the last change it has seen.
  int blockCount_ = 1;
  // Lines dropped by the log and still in the document, just before its last block.
  int staleLines_ = 0;
  // Lines at the top of the log that the document does not show yet.
  int pendingLines_ = 0;
  QTimer batchTimer_;
  QList<QPointer<QWidget>> repaintWithBatch_;
  // Runs while the scroll bar's repaints are held back.
  QTimer scrollBarTimer_;
};

}  // namespace vc
