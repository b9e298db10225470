// Column layouts of the report grids and the two layout files that hold them
// ("config/ConfigList.xml", the user's, and "config/ConfigListDef.xml", the
// defaults).
//
// A column item's "name" (CN0, CN1, ...) is the column's id for good. The
// defaults list a grid's columns in the order of its rows' data cells, each
// under its id; a column added later takes the next unused number wherever
// it stands, and no number is ever given to another column. A user layout
// finds its columns by these ids (MatchGridLayoutToDefaults), so the layout
// files of every earlier version load unchanged, and a column they do not
// know shows behind theirs. Both ship beside the program and are never written there: the
// user's layout is read from the working folder's "config/ConfigList.xml"
// when it exists (else the program's copy) and always saved there, so a
// read-only program folder loses nothing and each user keeps a layout.
//
// No Qt here: the generic grid (CCTComGridCtrl) and the quote grid both read
// and write their layouts through these functions, each with its own
// GridLayoutOptions (fit factor, font rule, stripe and focus colours).
//
// Text: captions and grid names are GBK bytes, as the core keeps its texts;
// the files are UTF-8 and are converted at this edge. Messages for the trader
// (GridLayoutNotify) are UTF-8, ready for a message box.
//
// Threads: the functions touch no shared state except the layout directory,
// which is set once before any grid loads (tests and benchmarks) and then only
// read; grids call everything on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFont;  // the grid's row font; the layouts only point to it
class TiXmlElement;

typedef std::uint32_t COLORREF;  // 0x00BBGGRR

// One column of a layout.
struct Grid_Item_tag {
  std::string strCaption;  // GBK
  int nWidth = 0;          // pixels; 0 for a hidden column
  int nAlign = 1;          // 0 left, 1 centre, 2 right
  int nIndex = 0;          // display position, from 0
  int nDataCol = 0;        // cell of a row that the column shows (cell 0 is the key)
  int bVisible = 1;        // 1 shown, anything else hidden

  // Where the item was read from, so that the saver writes it back to the
  // same element: the "name" of its Item (the column's id) and the number of
  // the matching Panel (0 the first Panel of the grid's name in the file).
  std::string strElement;
  int nPanel = 0;
};

// The layout of one grid. A copy copies the columns and shares the font.
struct Grid_Panel_tag {
  COLORREF clrBack = 0xFFFFFF;
  COLORREF clrHeaderBack = 0xC8D0D4;
  COLORREF clrHeaderText = 0x000000;
  int nFontSize = 20;  // row height in pixels and the base of the row font
  int bAutoSize = 1;
  int bAlternate = 1;
  int nColumnsUsed = 0;  // data columns in use: min(column items, "CNCount")
  COLORREF clrStripe1 = 0xFFFFFF;
  COLORREF clrStripe2 = 0xF0F0F0;
  COLORREF clrFocusBack = 0x946325;
  int bHighlightFocus = 1;
  std::vector<Grid_Item_tag> vecItems;  // in file order
  const QFont* pFont = nullptr;         // not owned
};

// The grey of the report grids' lines, which every owner passes to Create.
constexpr COLORREF kGridLineColor = 0xBAC0BF;

// The colours a loader sets when it finds the grid's Panel.
struct GridPanelColors {
  COLORREF clrStripe1 = 0xFFFFFF;
  COLORREF clrStripe2 = 0xF0F0F0;
  COLORREF clrFocusBack = 0x946325;
};

// What differs between the grid families. The defaults are the generic grid's.
struct GridLayoutOptions {
  float fFitFactor = 0.4f;         // caption fit: trunc(L * F * factor + 16)
  double fFontHeightFactor = 0.9;  // row font height: trunc(F * factor)
  float fFontWidthFactor = 0.4f;   // row font width: trunc(F * factor)
  int nFontWeight = 400;
  GridPanelColors current;  // set on the user layout
  GridPanelColors deflt;    // set on the default layout
};

// The row font a layout asks for ("Arial"); the grid makes the QFont.
struct Grid_Font_tag {
  std::string strFace = "Arial";
  int nHeight = 0;
  int nWidth = 0;
  int nWeight = 400;
};
Grid_Font_tag GridRowFont(int fontSize, const GridLayoutOptions& options);

// Shows one message to the trader (UTF-8). Null: the message is dropped.
using GridLayoutNotify = std::function<void(const std::string& utf8Text)>;

// The folder that holds "config/"; empty (the default) means the program's
// own directory (CConfig::GetAppPath). For tests and benchmarks.
void SetGridLayoutDir(const std::string& dir);
std::string GetGridLayoutDir();
// The layout files as the grids name them: the trader's and the defaults.
constexpr char kGridLayoutFile[] = "\\config\\ConfigList.xml";
constexpr char kGridLayoutDefaultsFile[] = "\\config\\ConfigListDef.xml";

// Full path of a layout file given as "\config\ConfigList.xml" or
// "/config/ConfigList.xml" (in the program folder).
std::string GridLayoutPath(const std::string& relative);
// The working folder whose "config/" keeps the user's layout; empty (the
// default) means the folder of SetGridLayoutDir when one is set, else the
// process's current folder. For tests.
void SetGridWorkingDir(const std::string& dir);
std::string GetGridWorkingDir();
// A user layout given by its program-folder path: the file to read (the
// working folder's copy when it exists, else the path itself) and the file to
// save into (the working folder's copy). Paths outside the program folder
// stand for themselves.
std::string GridUserLayoutReadPath(const std::string& fullPath);
std::string GridUserLayoutSavePath(const std::string& fullPath);

enum class GridLayoutKind { User, Default };

// The row sizes ("FontSize") a layout may hold.
constexpr int kMinGridFontSize = 8;
constexpr int kMaxGridFontSize = 72;

// Reads the grid's Panel(s) of the file at fullPath into panel (a User
// layout through GridUserLayoutReadPath). User: the
// Panel's constants are set from options.current each time a Panel is found
// (nFontSize stays); Default: from options.deflt once before the search.
// Returns false on failure after telling notify. The row font is
// not made here (see GridRowFont). Mended forms of bad files: a "FontSize"
// outside kMinGridFontSize..kMaxGridFontSize keeps the size before, a negative "Length" reads as 0, "Index"
// values are renumbered 0..n-1 by (Index, file order), a caption that is not
// valid UTF-8 or not GBK keeps '?' in place of what cannot be converted.
bool LoadGridLayout(const std::string& fullPath, const std::string& gridName, bool fitCaption, GridLayoutKind kind,
                    const GridLayoutOptions& options, Grid_Panel_tag& panel, const GridLayoutNotify& notify);

// The user's layout (read from a file of any version) against the defaults:
// each of its columns takes the data column and the caption of the default
// column of the same id; a column whose id the defaults do not use (any
// more) leaves; a default column that it lacks is added, shown as the
// defaults show it, behind every column it has, so no column moves. Nothing
// changes when the defaults hold no column.
void MatchGridLayoutToDefaults(Grid_Panel_tag& user, const Grid_Panel_tag& defaults);

// Writes the font size and every column item of panel back into the grid's
// Panel of the user layout fullPath stands for, saved as
// GridUserLayoutSavePath(fullPath) (its folders made when missing): each item
// into the element it was read from. A column the file lacks (one added to
// the program since) gets its Item at the end of the grid's first Panel, and
// "CNCount" is raised to count it; nothing is removed. The file is
// replaced through a temporary file in the same folder; a failed write keeps
// the old file and is logged once per file with the reason. Returns true when
// the file was written.
bool SaveGridLayout(const std::string& fullPath, const std::string& gridName, const Grid_Panel_tag& panel,
                    const GridLayoutNotify& notify);

// Sets the attributes of the first Item of panel named name ("FontSize": only
// "PaneName"). paneName is GBK and written as UTF-8. Returns false when the
// Panel has no such Item (nothing is written then).
bool WriteConfigItem(TiXmlElement* panel, const std::string& name, const std::string& paneName,
                     const std::string& length, const std::string& alignment, const std::string& index,
                     const std::string& visible);

// Caption fit of a visible column: trunc(gbkBytes * fontSize * factor + 16).
int GridCaptionFit(size_t gbkBytes, int fontSize, float factor);

// A shown column without width (a column read hidden, then shown) gets the
// caption fit at the layout's font size.
void GridWidenShownColumns(Grid_Panel_tag& panel, float fitFactor);

// One report column as the report shows it now: the column item it was made
// from (its position in vecItems), its display position and its width.
struct GridReportColumn {
  int nItem = 0;
  int nPosition = 0;
  int nWidth = 0;
};
// Takes positions (and widths greater than 0) from the report into panel.
void ApplyReportColumns(Grid_Panel_tag& panel, const std::vector<GridReportColumn>& columns);

// The number of the column item whose nIndex is position; the item count when
// none has it.
int FindGridColumnByIndex(const Grid_Panel_tag& panel, int position);

// Item numbers in display order (by nIndex, then file order).
std::vector<int> GridDisplayOrder(const Grid_Panel_tag& panel);

// Case-insensitive comparison of two GBK names: only ASCII letters fold, and
// the trail byte of a double-byte character is never folded.
bool GridNameEquals(const std::string& a, const std::string& b);

// Text conversion of the layout files; never fails ('?' or U+FFFD replace
// what cannot be converted).
std::string GridUtf8ToGbk(const std::string& utf8);
std::string GridGbkToUtf8(const std::string& gbk);
