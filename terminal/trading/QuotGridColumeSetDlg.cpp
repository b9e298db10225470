/*
 * Builds the quote grid's column dialog by hand with fixed geometry and fills it from the grid's
 * current layout as soon as it is constructed. On confirm, the current layout is first copied into
 * the grid's working copy. The list's order and checks, and the chosen font size, are then written
 * into the current layout. The list widget and its up and down moves come from CTGridColumeConfig.
 * The conversion between layout items and list rows is CQuotGridColumeSetLogic's.
 */
#include "QuotGridColumeSetDlg.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "GbkText.h"
#include "QuotGridColumeSetLogic.h"
#include "TGridColumeConfig.h"
#include "UiHelpers.h"

namespace {

// The object name is the numeric control id, so each button can be found by id. With autoDefault
// off, Enter does not press whichever button has the focus.
QPushButton* MakeButton(QWidget* parent, int id, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setGeometry(geometry);
  button->setAutoDefault(false);
  return button;
}

}  // namespace

CQuotGridColumeSetDlg::CQuotGridColumeSetDlg(IQuotGridLayouts* grid, QWidget* parent)
    : QDialog(parent), m_pLayoutGrid(grid) {
  setObjectName(QString::number(IDD));
  setWindowTitle(QStringLiteral("表格设置"));
  setFixedSize(335, 397);

  m_pList = CTGridColumeConfig::MakeColumnList(this);
  m_pList->setGeometry(10, 10, 215, 330);
  QPushButton* up = MakeButton(this, IDC_BUTTON_UP, QStringLiteral("↑上移"), QRect(240, 40, 85, 28));
  QPushButton* down = MakeButton(this, IDC_BUTTON_DOWN, QStringLiteral("↓下移"), QRect(240, 80, 85, 28));
  auto* label = new QLabel(QStringLiteral("字体大小"), this);
  label->setGeometry(10, 352, 60, 24);
  m_pFontSize = new QComboBox(this);
  m_pFontSize->setObjectName(QString::number(IDC_COMBO_FONT_SIZE));
  m_pFontSize->setGeometry(72, 352, 70, 24);
  QPushButton* ok = MakeButton(this, IDC_BUTTON_OK, QStringLiteral("确认"), QRect(160, 350, 75, 28));
  QPushButton* cancel = MakeButton(this, IDC_BUTTON_CANCEL, QStringLiteral("取消"), QRect(248, 350, 75, 28));

  connect(up, &QPushButton::clicked, this, [this] { CTGridColumeConfig::OnBnClickedUp(m_pList); });
  connect(down, &QPushButton::clicked, this, [this] { CTGridColumeConfig::OnBnClickedDown(m_pList); });
  connect(ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

  // This runs last, once every widget exists. As a virtual call inside the constructor, it always
  // runs this class's OnInitDialog, never a subclass override.
  OnInitDialog();
}

bool CQuotGridColumeSetDlg::OnInitDialog() {
  // Without a grid, the combo shows the default size 20 and the column list stays empty.
  int fontSize = m_nChosenFontSize;
  if (m_pLayoutGrid != nullptr) {
    const Grid_Panel_tag& layout = m_pLayoutGrid->GetLayout();
    fontSize = layout.nFontSize;
    CTGridColumeConfig::FillList(m_pList, CQuotGridColumeSetLogic::Load(layout));
  }
  m_nChosenFontSize = fontSize;
  m_pFontSize->clear();
  for (const std::string& size : CGridColumnList::FontSizes()) m_pFontSize->addItem(QString::fromStdString(size));
  m_pFontSize->setCurrentIndex(CGridColumnList::FindFontSize(fontSize));
  return true;
}

void CQuotGridColumeSetDlg::OnBnClickedOk() {
  if (m_pLayoutGrid != nullptr) {
    Grid_Panel_tag& layout = m_pLayoutGrid->GetLayout();
    // The copy is taken before Apply, so the working copy keeps the columns and size as they were
    // before this confirm. Reversing the two steps would copy the new settings instead.
    m_pLayoutGrid->GetWorkingLayout() = layout;
    CQuotGridColumeSetLogic::Apply(CTGridColumeConfig::ReadList(m_pList), layout);
    // No size chosen keeps the one before: the rows are measured by it.
    m_nChosenFontSize = CGridColumnList::ReadFontSize(ToGbk(m_pFontSize->currentText()), layout.nFontSize);
    layout.nFontSize = m_nChosenFontSize;
  }
  // The dialog is accepted even without a grid; GetChosenFontSize then returns the size
  // OnInitDialog chose.
  accept();
}
