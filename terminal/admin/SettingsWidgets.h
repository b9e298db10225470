// Control makers shared by the settings dialogs: each control carries its id
// as object name, buttons never act as the default button, and the report
// lists select whole rows with grid lines.
#pragma once

#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QWidget;

QPushButton* SettingsButton(const QString& text, int id, QWidget* parent);
QCheckBox* SettingsCheck(const QString& text, int id, QWidget* parent);
QRadioButton* SettingsRadio(const QString& text, int id, QWidget* parent);
// An edit whose text goes to the store as GBK, at most maxBytes (0: any).
QLineEdit* SettingsEdit(int id, QWidget* parent, int maxBytes = 0);
// A "提示:" hint: blue (COLORREF 0xFF0000), "宋体" 13 bold, wrapped.
QLabel* SettingsHint(const QString& text, int id, QWidget* parent);
// A report list of the given columns and widths: whole-row single
// selection, grid lines, no editing, left-aligned captions.
QTableWidget* SettingsReportList(int id, const QStringList& captions, const QList<int>& widths, QWidget* parent);
// Sets the rows of a report list; every row gets row height 20.
void SetReportRows(QTableWidget* list, const QList<QStringList>& rows);
