/*
 * Builds the grid's table settings dialog and the column list operations it shares. The tree is a
 * view of a CGridColumnList: FillList writes entries and selection into it, ReadList rebuilds
 * them, and each move reads, changes and refills. Each row keeps its caption's original GBK bytes
 * beside the displayed text, so a read gives back exactly what was filled. Confirm copies the
 * current layout to the working one before writing the list and font size into it.
 */
#include "TGridColumeConfig.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include "CTComGridCtrl.h"
#include "GbkText.h"
#include "UiHelpers.h"

namespace {

// Stored on column 1; ReadList takes these bytes in preference to converting the shown text back.
constexpr int kCaptionRole = Qt::UserRole;  // the caption's GBK bytes

class CColumnListDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem opt(option);
    initStyleOption(&opt, index);
    // The selection is noted, then the selected, focus and hover states are cleared so the style
    // draws no highlight of its own over the fill.
    const bool selected = (opt.state & QStyle::State_Selected) != 0;
    opt.state &= ~(QStyle::State_Selected | QStyle::State_HasFocus | QStyle::State_MouseOver);
    // ColorFromRef reads 0xC56A31 as red 0x31, green 0x6A, blue 0xC5.
    painter->fillRect(opt.rect, selected ? ColorFromRef(0xC56A31) : QColor(Qt::white));
    opt.backgroundBrush = Qt::NoBrush;
    // The check column keeps a black mark on its white box.
    opt.palette.setColor(QPalette::Text, selected && index.column() != 0 ? Qt::white : Qt::black);
    const QWidget* widget = opt.widget;
    QStyle* style = widget != nullptr ? widget->style() : nullptr;
    // The widget's style draws the item from the prepared option; without a widget the base
    // delegate paints it.
    if (style != nullptr)
      style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    else
      QStyledItemDelegate::paint(painter, opt, index);
  }
};

QPushButton* MakeButton(QWidget* parent, int id, const QString& text, const QRect& geometry) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  button->setGeometry(geometry);
  // Not an auto default, so Enter does not press whichever button has focus.
  button->setAutoDefault(false);
  return button;
}

}  // namespace

QTreeWidget* CTGridColumeConfig::MakeColumnList(QWidget* parent) {
  auto* list = new QTreeWidget(parent);
  list->setObjectName(QString::number(IDC_COLUMN_LIST));
  list->setColumnCount(2);
  list->setHeaderLabels({QStringLiteral("显示"), QStringLiteral("列名")});
  list->header()->setDefaultAlignment(Qt::AlignCenter);
  // With no stretching the two columns keep their 50 and 80 pixels.
  list->header()->setStretchLastSection(false);
  list->setColumnWidth(0, 50);
  list->setColumnWidth(1, 80);
  // No root decoration, so the flat list gets no branch indent.
  list->setRootIsDecorated(false);
  list->setItemsExpandable(false);
  list->setUniformRowHeights(true);
  // No focus frame over the row: the selection colours say it all.
  list->setAllColumnsShowFocus(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setFrameStyle(QFrame::Box | QFrame::Plain);
  OnCustomDrawList(list);
  return list;
}

void CTGridColumeConfig::OnCustomDrawList(QTreeWidget* list) {
  if (list == nullptr) return;
  // The list is the delegate's parent and deletes it with itself.
  list->setItemDelegate(new CColumnListDelegate(list));
  // The row beyond the last column in the same colours.
  QPalette palette = list->palette();
  palette.setColor(QPalette::Highlight, ColorFromRef(0xC56A31));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  list->setPalette(palette);
}

void CTGridColumeConfig::FillList(QTreeWidget* list, const CGridColumnList& columns) {
  if (list == nullptr) return;
  // clear deletes the previous rows.
  list->clear();
  for (const GridColumnEntry& entry : columns.Entries()) {
    auto* item = new QTreeWidgetItem(list);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(0, entry.bChecked ? Qt::Checked : Qt::Unchecked);
    item->setText(1, FromGbk(entry.strCaption));
    item->setTextAlignment(1, Qt::AlignCenter);
    item->setData(1, kCaptionRole, QByteArray(entry.strCaption.data(), static_cast<int>(entry.strCaption.size())));
  }
  const int selected = columns.Selected();
  // A negative or out-of-range selection selects no row.
  if (selected >= 0 && selected < list->topLevelItemCount()) {
    QTreeWidgetItem* item = list->topLevelItem(selected);
    list->setCurrentItem(item);
    // ReadList takes the selection from the selected items, so the row is selected as well as made
    // current.
    item->setSelected(true);
  }
}

CGridColumnList CTGridColumeConfig::ReadList(const QTreeWidget* list) {
  CGridColumnList columns;
  if (list == nullptr) return columns;
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* item = list->topLevelItem(i);
    const QByteArray caption = item->data(1, kCaptionRole).toByteArray();
    GridColumnEntry entry;
    // A row without stored bytes, such as one added elsewhere, falls back to converting its text
    // to GBK.
    entry.strCaption = caption.isNull() ? ToGbk(item->text(1)) : caption.toStdString();
    entry.bChecked = item->checkState(0) == Qt::Checked;
    columns.Entries().push_back(entry);
  }
  const QList<QTreeWidgetItem*> selected = list->selectedItems();
  // With no selected row, Select is not called.
  if (!selected.isEmpty()) columns.Select(list->indexOfTopLevelItem(selected.first()));
  return columns;
}

void CTGridColumeConfig::OnBnClickedUp(QTreeWidget* list) {
  CGridColumnList columns = ReadList(list);
  // When the move reports no change the list is left untouched.
  if (columns.MoveUp()) FillList(list, columns);
}

void CTGridColumeConfig::OnBnClickedDown(QTreeWidget* list) {
  CGridColumnList columns = ReadList(list);
  if (columns.MoveDown()) FillList(list, columns);
}

CTGridColumeConfig::CTGridColumeConfig(CCTComGridCtrl* grid, QWidget* parent) : QDialog(parent), m_pGrid(grid) {
  setObjectName(QString::number(IDD));
  setWindowTitle(QStringLiteral("表格设置"));
  // 223 x 244 dialog units of an 8-point dialog font.
  setFixedSize(335, 397);

  m_pList = MakeColumnList(this);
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

  const Grid_Panel_tag& layout = m_pGrid->GetLayout();
  CGridColumnList columns;
  columns.Load(layout);
  FillList(m_pList, columns);
  for (const std::string& size : CGridColumnList::FontSizes()) m_pFontSize->addItem(QString::fromStdString(size));
  // The combo's starting index comes from the layout's font size through FindFontSize.
  m_pFontSize->setCurrentIndex(CGridColumnList::FindFontSize(layout.nFontSize));

  connect(up, &QPushButton::clicked, this, [this] { OnBnClickedUp(); });
  connect(down, &QPushButton::clicked, this, [this] { OnBnClickedDown(); });
  connect(ok, &QPushButton::clicked, this, [this] { OnBnClickedOk(); });
  // Cancel only rejects, so the layout is not touched.
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

void CTGridColumeConfig::OnBnClickedUp() { OnBnClickedUp(m_pList); }

void CTGridColumeConfig::OnBnClickedDown() { OnBnClickedDown(m_pList); }

void CTGridColumeConfig::OnBnClickedOk() {
  Grid_Panel_tag& layout = m_pGrid->GetLayout();
  // The working copy gets the layout as it stands before this confirm.
  m_pGrid->GetWorkingLayout() = layout;
  ReadList(m_pList).ApplyTo(layout);
  // The layout's current size goes to ReadFontSize along with the chosen text; the result is also
  // kept for GetFontSize.
  m_nFontSize = CGridColumnList::ReadFontSize(ToGbk(m_pFontSize->currentText()), layout.nFontSize);
  layout.nFontSize = m_nFontSize;
  accept();
}
