/*
 * Status bar panes that show either a text or an icon, a helper that adds them to a bar left to
 * right and changes them only when their content differs, a splitter that reports its size, and a
 * clickable label. A pane remembers its icon id, 0 for text, and the helper's setters compare
 * against it.
 */
#include "StatusPane.h"

#include <QMouseEvent>
#include <QStatusBar>

#include "Icons.h"

CStatusPane::CStatusPane(int id, bool clickable, QWidget* parent) : QLabel(parent), m_nID(id), m_bClickable(clickable) {
  setObjectName(QString::number(id));
  // Pane texts are never read as markup.
  setTextFormat(Qt::PlainText);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  if (clickable) setCursor(Qt::PointingHandCursor);
}

void CStatusPane::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Only a left release inside the pane counts, so pressing and dragging off cancels the click.
  if (m_bClickable && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    emit clicked(m_nID);
}

CStatusPane* CStatusPaneHelper::Append(int id, bool clickable) {
  // Without an attached bar the pane has no parent and sits in no bar.
  CStatusPane* pane = new CStatusPane(id, clickable, m_pBar);
  if (m_pBar != nullptr) m_pBar->addWidget(pane);  // left to right, in the order added
  return pane;
}

CStatusPane* CStatusPaneHelper::AddTextPane(int id, const QString& text, const QString& tooltip, bool clickable) {
  CStatusPane* pane = Append(id, clickable);
  SetPaneText(pane, text, tooltip);
  return pane;
}

CStatusPane* CStatusPaneHelper::AddIconPane(int id, int iconId, const QString& tooltip, bool clickable) {
  CStatusPane* pane = Append(id, clickable);
  pane->setAlignment(Qt::AlignCenter);
  SetPaneIcon(pane, iconId, tooltip);
  return pane;
}

// A pane set to what it shows already draws nothing: the link icon is set
// with every market-data state.
void CStatusPaneHelper::SetPaneText(CStatusPane* pane, const QString& text, const QString& tooltip) {
  if (pane == nullptr) return;
  // A nonzero icon id means an icon is showing, so the text is set again even when it equals the
  // old one.
  if (pane->text() != text || pane->GetIconID() != 0) {
    pane->setText(text);
    pane->SetIconID(0);
  }
  if (pane->toolTip() != tooltip) pane->setToolTip(tooltip);
}

void CStatusPaneHelper::SetPaneIcon(CStatusPane* pane, int iconId, const QString& tooltip) {
  if (pane == nullptr) return;
  // Icon id 0 is also what a text pane holds, so 0 cannot show that the icon is already set and is
  // always applied.
  if (pane->GetIconID() != iconId || iconId == 0) {
    pane->setText(QString());
    pane->setPixmap(KestrumPixmap(iconId, 16));
    pane->SetIconID(iconId);
  }
  if (pane->toolTip() != tooltip) pane->setToolTip(tooltip);
}

void CStatusPaneHelper::FixPaneSize(CStatusPane* pane, int width) {
  if (pane == nullptr) return;
  // The height comes from the size hint, which depends on the current font.
  pane->setFixedSize(width, pane->sizeHint().height());
  // Nothing of the bar shows through: a new text paints the pane alone.
  pane->setAutoFillBackground(true);
}

CMySplitterWnd::CMySplitterWnd(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setHandleWidth(7);
  setOpaqueResize(false);
  setChildrenCollapsible(true);
}

void CMySplitterWnd::resizeEvent(QResizeEvent* event) {
  QSplitter::resizeEvent(event);
  emit resized(width(), height());
}

CHandStatic::CHandStatic(QWidget* parent) : QLabel(parent) { setCursor(Qt::PointingHandCursor); }

CHandStatic::CHandStatic(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
}

void CHandStatic::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // Unlike a pane, any left release is a click, even one outside the label.
  if (event->button() == Qt::LeftButton) emit clicked();
}
