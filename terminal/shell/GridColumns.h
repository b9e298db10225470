// A grid's columns as one table: each column's caption, what kind of cell it
// shows and how its cell is read from a record. The rows and the total rows
// come from the table. The grids of orders, deals, positions and funds pick
// their columns from their record's one table (RecordRows.h). Adding a
// column is one entry in the record's table (none when another grid shows
// the field already), its caption in the grid's pick list at the place of its
// cell, and its default in "config/ConfigListDef.xml": an Item at the same
// place under the grid's next unused CN number, its id for good (see
// GridLayout.h). Saved layouts then show it behind their columns, and
// ColumnTablesTest checks that the tables and the defaults agree.
//
// No Qt here. Captions are UTF-8, exactly as the layout files
// ("config/ConfigListDef.xml") name the columns; cell texts are GBK bytes,
// as the grids keep them.
#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "GridRows.h"

// How a column's cells show and sort.
enum class GridColumnKind {
  Text,         // the text as it is; sorts by bytes
  NumberText,   // a number received as text: shown as received, sorts by value
  ShownNumber,  // a number shown by the value's own text (exact beyond a double)
  Whole,        // a number without decimals
  Money,        // a number with 2 decimals
  Price,        // a number with the row's price decimals (the value's)
};

// What a column reads from a record: a text or a number (and, for a price,
// its decimals; for a shown number, its text).
struct GridCellValue {
  GridCellValue(std::string t) : text(std::move(t)) {}
  GridCellValue(const char* t) : text(t) {}
  GridCellValue(double n, int d = 0) : number(n), decimals(d) {}
  GridCellValue(std::string t, double n) : text(std::move(t)), number(n) {}

  std::string text;
  double number = 0;
  int decimals = 0;
  double tie = 0;  // a shown number's order among equal numbers
};

inline Grid_Cell_tag MakeGridCell(GridColumnKind kind, const GridCellValue& value) {
  Grid_Cell_tag cell;
  switch (kind) {
    case GridColumnKind::Text:
      cell.strText = value.text;
      return cell;
    case GridColumnKind::NumberText:
      return GridNumberTextCell(value.text);
    case GridColumnKind::ShownNumber:
      cell.strText = value.text;
      cell.bFormatted = 1;
      cell.dTie = value.tie;
      break;
    case GridColumnKind::Whole:
      break;
    case GridColumnKind::Money:
      cell.nDecimals = 2;
      break;
    case GridColumnKind::Price:
      cell.nDecimals = value.decimals;
      cell.cType = 'N';
      cell.dValue = GridPriceValue(value.number, value.decimals);
      return cell;
  }
  cell.cType = 'N';
  cell.dValue = value.number;
  return cell;
}

template <class Record>
struct GridColumn {
  const char* caption;  // UTF-8
  GridColumnKind kind;
  std::function<GridCellValue(const Record&)> value;

  Grid_Cell_tag Cell(const Record& record) const { return MakeGridCell(kind, value(record)); }
};

template <class Record>
using GridColumns = std::vector<GridColumn<Record>>;

// The data cells of one record, in column order.
template <class Record>
GridRow GridCells(const GridColumns<Record>& columns, const Record& record) {
  GridRow cells;
  cells.reserve(columns.size());
  for (const GridColumn<Record>& column : columns) cells.push_back(column.Cell(record));
  return cells;
}

// A row of empty cells, the start of a total row: every cell an empty text,
// so that a column without a sum shows nothing (a 0 there would read as one).
template <class Record>
GridRow GridBlankCells(const GridColumns<Record>& columns) {
  return GridRow(columns.size(), MakeGridCell(GridColumnKind::Text, ""));
}

// Position of the column captioned caption; a caption the table lacks is a
// fault of the code that asks, never of a file, and throws.
template <class Column>
size_t GridColumnOf(const std::vector<Column>& columns, const char* caption) {
  for (size_t i = 0; i < columns.size(); ++i)
    if (std::string(columns[i].caption) == caption) return i;
  throw std::logic_error(std::string("no grid column ") + caption);
}

// The columns of from with the given captions, in that order (a grid that
// shows some of another's columns).
template <class Record>
GridColumns<Record> GridColumnsPicked(const GridColumns<Record>& from, std::initializer_list<const char*> captions) {
  GridColumns<Record> picked;
  for (const char* caption : captions) picked.push_back(from[GridColumnOf(from, caption)]);
  return picked;
}

template <class Column>
std::vector<std::string> GridCaptions(const std::vector<Column>& columns) {
  std::vector<std::string> captions;
  for (const Column& column : columns) captions.emplace_back(column.caption);
  return captions;
}
