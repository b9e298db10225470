/*
 * Builds the options window: a tab control holding the interface page and the system page, with
 * three buttons in a strip below it that Layout places from the dialog's current size. Save has
 * both pages write their controls into the shared config, then accepts. The order page is created
 * and held, but it is never parented or added as a tab. One event filter, installed on the dialog
 * and on every child that exists at the end of construction, turns Esc into reject and consumes
 * Enter.
 */
#include "CustomResetDlg.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTabWidget>

#include "InterfaceSetDlg.h"
#include "OrderParametorResetDlg.h"
#include "SettingsDlgIds.h"
#include "SettingsWidgets.h"
#include "SystemParametorReSetDlg.h"
#include "UiHelpers.h"

namespace {
// The strip under the tab control that holds the buttons.
constexpr int kButtonStrip = 30;
}  // namespace

CCustomResetDlg::CCustomResetDlg(CConfig& config, QWidget* parent) : QDialog(parent) {
  setObjectName(QString::number(IDD_CUSTOM_RESET));
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  setWindowTitle(QStringLiteral("个性化设置"));
  setFont(SongFont(12));

  m_tab = new QTabWidget(this);
  m_tab->setObjectName(QString::number(IDC_CR_TAB));
  // Each page is built without a parent. Create parents it under the tab control and builds its
  // controls, and addTab then makes the tab control its owner.
  m_pInterfacePage = new CInterfaceSetDlg(config);
  m_pInterfacePage->Create(m_tab);
  m_pSystemPage = new CSystemParametorReSetDlg(config);
  m_pSystemPage->Create(m_tab);
  // Create is not called on this page here, so it stays an empty widget with no parent. The
  // unique_ptr deletes it along with the dialog.
  m_pOrderPage = std::make_unique<COrderParametorResetDlg>(config);
  m_tab->addTab(m_pInterfacePage, QStringLiteral("界面设置"));
  m_tab->addTab(m_pSystemPage, QStringLiteral("系统参数"));
  m_tab->setCurrentIndex(0);

  m_btnSave = SettingsButton(QStringLiteral("保存"), IDC_CR_SAVE, this);
  m_btnApply = SettingsButton(QStringLiteral("应用"), IDC_CR_APPLY, this);
  m_btnExit = SettingsButton(QStringLiteral("退出"), IDC_CR_EXIT, this);
  connect(m_btnSave, &QPushButton::clicked, this, &CCustomResetDlg::OnSave);
  connect(m_btnApply, &QPushButton::clicked, this, &CCustomResetDlg::OnApply);
  connect(m_btnExit, &QPushButton::clicked, this, &QDialog::reject);

  setMinimumSize(520, 380);
  resize(600, 470);
  Layout();
  installEventFilter(this);
  // The pages already hold their controls at this point, so the focused control's key presses
  // reach this filter too. Widgets created later are not filtered.
  for (QWidget* child : findChildren<QWidget*>()) child->installEventFilter(this);
}

CCustomResetDlg::~CCustomResetDlg() = default;

void CCustomResetDlg::Layout() {
  const int w = width();
  const int h = height();
  m_tab->setGeometry(0, 0, w, h - kButtonStrip);
  const int bw = 72;
  const int bh = 24;
  // At the default 600 x 470 the strip starts at 440 and y = 440 + 3 = 443. x starts at 600 - 246
  // = 354, so the buttons sit at 354, 436 and 518, and the last one ends 10 px from the edge.
  const int y = h - kButtonStrip + (kButtonStrip - bh) / 2;
  int x = w - 3 * (bw + 10);
  for (QPushButton* button : {m_btnSave, m_btnApply, m_btnExit}) {
    button->setGeometry(x, y, bw, bh);
    x += bw + 10;
  }
}

void CCustomResetDlg::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  Layout();
}

void CCustomResetDlg::OnSave() {
  // Both pages: edits on the page below are not dropped.
  m_pInterfacePage->SaveSettings();
  m_pSystemPage->SaveSettings();
  accept();
}

void CCustomResetDlg::OnApply() {}

bool CCustomResetDlg::eventFilter(QObject* watched, QEvent* event) {
  // Keys of a combo's popup stay the popup's.
  QWidget* widget = qobject_cast<QWidget*>(watched);
  if (event->type() == QEvent::KeyPress && widget != nullptr && widget->window() == this) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      reject();
      return true;
    }
    // Consuming Enter keeps QDialog from pressing a default button and closing the window.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true;
  }
  return QDialog::eventFilter(watched, event);
}
