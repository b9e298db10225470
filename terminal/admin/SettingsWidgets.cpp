/*
 * Builds the controls of the settings dialogs so that each carries its numeric id as its object
 * name, which lets a dialog reach it with findChild and QString::number(id). Edits get a
 * CGbkValidator with a byte limit, and hints get a fixed font and colour in every palette group.
 * Report lists are read-only tables with whole-row selection, and SetReportRows refills them from
 * string rows.
 */
#include "SettingsWidgets.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>

#include "GbkText.h"
#include "UiHelpers.h"

QPushButton* SettingsButton(const QString& text, int id, QWidget* parent) {
  QPushButton* button = new QPushButton(text, parent);
  button->setObjectName(QString::number(id));
  // With autoDefault off, a focused button does not become the one Enter presses in a dialog.
  button->setAutoDefault(false);
  button->setMinimumSize(64, 24);
  return button;
}

QCheckBox* SettingsCheck(const QString& text, int id, QWidget* parent) {
  QCheckBox* box = new QCheckBox(text, parent);
  box->setObjectName(QString::number(id));
  return box;
}

QRadioButton* SettingsRadio(const QString& text, int id, QWidget* parent) {
  QRadioButton* radio = new QRadioButton(text, parent);
  radio->setObjectName(QString::number(id));
  return radio;
}

QLineEdit* SettingsEdit(int id, QWidget* parent, int maxBytes) {
  QLineEdit* edit = new QLineEdit(parent);
  edit->setObjectName(QString::number(id));
  // The validator has the edit as its Qt parent, so it is deleted together with the edit.
  edit->setValidator(new CGbkValidator(maxBytes, edit));
  return edit;
}

QLabel* SettingsHint(const QString& text, int id, QWidget* parent) {
  QLabel* hint = new QLabel(text, parent);
  hint->setObjectName(QString::number(id));
  hint->setWordWrap(true);
  hint->setFont(SongFont(13, 700));
  QPalette palette = hint->palette();
  // Setting all three groups keeps the colour when the window is inactive or the label is
  // disabled.
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    palette.setColor(group, QPalette::WindowText, ColorFromRef(0xFF0000));
  hint->setPalette(palette);
  return hint;
}

QTableWidget* SettingsReportList(int id, const QStringList& captions, const QList<int>& widths, QWidget* parent) {
  QTableWidget* list = new QTableWidget(0, captions.size(), parent);
  list->setObjectName(QString::number(id));
  list->setHorizontalHeaderLabels(captions);
  list->setSelectionBehavior(QAbstractItemView::SelectRows);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  list->setShowGrid(true);
  list->setWordWrap(false);
  list->verticalHeader()->hide();
  list->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  list->horizontalHeader()->setHighlightSections(false);
  // Widths beyond the column count are ignored, and columns without a width keep Qt's default.
  for (int c = 0; c < widths.size() && c < captions.size(); ++c) list->setColumnWidth(c, widths[c]);
  return list;
}

void SetReportRows(QTableWidget* list, const QList<QStringList>& rows) {
  list->clearSelection();
  // Dropping to zero rows first deletes every old item. Cells missing from a short row stay empty,
  // and cells past columnCount are not set.
  list->setRowCount(0);
  list->setRowCount(rows.size());
  for (int r = 0; r < rows.size(); ++r) {
    for (int c = 0; c < rows[r].size() && c < list->columnCount(); ++c)
      list->setItem(r, c, new QTableWidgetItem(rows[r][c]));
    list->setRowHeight(r, 20);
  }
}
