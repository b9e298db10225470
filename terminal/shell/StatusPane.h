// Status bar panes of the main frame, its splitters and the hand-cursor label.
#pragma once

#include <QLabel>
#include <QSplitter>

class QStatusBar;

// One pane: text or icon, a tooltip, and a click that reports the pane's id.
class CStatusPane : public QLabel {
  Q_OBJECT
 public:
  CStatusPane(int id, bool clickable, QWidget* parent = nullptr);
  int GetID() const { return m_nID; }
  bool IsClickable() const { return m_bClickable; }
  int GetIconID() const { return m_nIconID; }
  void SetIconID(int id) { m_nIconID = id; }

 signals:
  void clicked(int id);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  int m_nID;
  bool m_bClickable;
  int m_nIconID = 0;
};

class CStatusPaneHelper {
 public:
  void Attach(QStatusBar* bar) { m_pBar = bar; }
  CStatusPane* AddTextPane(int id, const QString& text, const QString& tooltip, bool clickable);
  CStatusPane* AddIconPane(int id, int iconId, const QString& tooltip, bool clickable);
  // Text or icon and tooltip; what the pane shows already is not set again,
  // so it draws nothing.
  void SetPaneText(CStatusPane* pane, const QString& text, const QString& tooltip);
  void SetPaneIcon(CStatusPane* pane, int iconId, const QString& tooltip);
  // A pane whose text changes often (a clock): its size fixed at width and
  // the height its font needs, its background its own, so a new text
  // repaints the pane alone, not the whole bar. Set the font first.
  void FixPaneSize(CStatusPane* pane, int width);

 private:
  CStatusPane* Append(int id, bool clickable);
  QStatusBar* m_pBar = nullptr;
};

// The frame's splitters: 7-pixel bars, the outline moves while dragging and
// the panes are resized on release.
class CMySplitterWnd : public QSplitter {
  Q_OBJECT
 public:
  CMySplitterWnd(Qt::Orientation orientation, QWidget* parent = nullptr);

 signals:
  void resized(int width, int height);

 protected:
  void resizeEvent(QResizeEvent* event) override;
};

// A label that shows the hand cursor, for clickable figures.
class CHandStatic : public QLabel {
  Q_OBJECT
 public:
  explicit CHandStatic(QWidget* parent = nullptr);
  explicit CHandStatic(const QString& text, QWidget* parent = nullptr);

 signals:
  void clicked();

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
