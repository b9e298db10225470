// The frame's quote view.
#include "MainFrame.h"

QWidget* CMainFrame::MakeQuoteView(QWidget*) { return nullptr; }

bool CMainFrame::IsAutoLockTicked() const { return false; }

void CMainFrame::RestartAutoLock() {}
