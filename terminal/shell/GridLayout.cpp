/*
 * Reads and writes the grid column layouts kept in XML files. In these files a Panel named after a
 * grid holds Items for the font size, the column count (CNCount) and the columns, whose names
 * contain "CN". User layouts are read from the trader's working-folder copy when it exists and
 * otherwise from the program folder's file; saves always write the working copy through an atomic
 * replace. Captions are UTF-8 in the files and GBK in Grid_Panel_tag, converted by per-thread
 * iconv handles. The two folders and the set of logged save failures are shared state guarded by
 * g_dirLock.
 */
#include "GridLayout.h"

#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>

#include "AtomicFile.h"
#include "Config.h"
#include "ConfigFileUtil.h"
#include "Log.h"

namespace {

// This is the size limit handed to configfile::ReadFile; a larger file is not read.
const size_t kMaxLayoutSize = 16 * 1024 * 1024;
const char kBom[] = "\xEF\xBB\xBF";

std::mutex g_dirLock;
std::string g_layoutDir;
std::string g_workingDir;
std::set<std::string> g_failedSaves;  // paths whose failed save was logged

bool FileExists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The program folder of the layouts and the trader's working folder.
void Folders(std::string& program, std::string& working) {
  {
    std::lock_guard<std::mutex> lock(g_dirLock);
    program = g_layoutDir;
    // With only the layout folder set, the working folder is that same folder. With neither set,
    // program comes from the application path and working from the current directory.
    working = g_workingDir.empty() ? g_layoutDir : g_workingDir;
  }
  if (program.empty()) {
    char buffer[PATH_MAX];
    CConfig::GetAppPath(sizeof buffer, buffer);
    program = buffer;
  }
  if (working.empty()) {
    char buffer[PATH_MAX];
    working = getcwd(buffer, sizeof buffer) != nullptr ? buffer : ".";
  }
  while (program.size() > 1 && program.back() == '/') program.pop_back();
  while (working.size() > 1 && working.back() == '/') working.pop_back();
}

// The working folder's copy of a file of the program folder; other paths
// stand for themselves.
std::string WorkingCopy(const std::string& fullPath) {
  std::string program, working;
  Folders(program, working);
  const std::string prefix = program + "/";
  // Example: with program "/app" and working "/home/t", "/app/config/a.xml" maps to
  // "/home/t/config/a.xml". Comparing against the trailing slash keeps "/app2/x" from matching.
  if (fullPath.compare(0, prefix.size(), prefix) != 0) return fullPath;
  return working + "/" + fullPath.substr(prefix.size());
}

// Creates the folders above path that are missing.
bool MakeParents(const std::string& path, std::string& reason) {
  // The search starts at position 1 to skip the root's slash. Each prefix that ends before a slash
  // is created, so "/a/b/f.xml" makes "/a" and then "/a/b" but never the file itself. Folders that
  // already exist are accepted.
  for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
    const std::string dir = path.substr(0, slash);
    if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
      reason = dir + ": " + strerror(errno);
      return false;
    }
  }
  return true;
}

// Replaces the file through a temporary file in its folder; the old file
// stays when anything fails, and reason says what.
bool WriteAtomic(const std::string& path, const std::string& data, unsigned mode, std::string& reason) {
  // Nothing is written unless every parent folder exists or can be made.
  return MakeParents(path, reason) && atomicfile::WriteFile(path, data, mode, &reason);
}

// --- text ---

class Converter {
 public:
  Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
  ~Converter() {
    if (Ok()) iconv_close(m_cd);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool Ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return m_cd; }

 private:
  iconv_t m_cd;
};

size_t Utf8Length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// Converts data, calling onBad(in, left, cut) at each byte it cannot convert;
// onBad appends its replacement and returns how many bytes to skip.
template <class OnBad>
std::string Convert(const Converter& cv, const std::string& data, OnBad onBad) {
  std::string out;
  if (data.empty()) return out;
  if (!cv.Ok()) return data;
  out.reserve(data.size() + data.size() / 2);
  iconv_t cd = cv.get();
  // Resets the shift state, so nothing is carried over from an earlier call on this thread's
  // handle.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* in = const_cast<char*>(data.data());
  size_t left = data.size();
  char buffer[512];
  while (left > 0) {
    char* o = buffer;
    size_t room = sizeof buffer;
    size_t rc = iconv(cd, &in, &left, &o, &room);
    out.append(buffer, static_cast<size_t>(o - buffer));
    // A full conversion or a full buffer just continues. The remaining errors are EILSEQ and
    // EINVAL; EINVAL is a sequence cut off at the end of the input.
    if (rc != static_cast<size_t>(-1) || errno == E2BIG) continue;
    size_t skip = onBad(out, in, left, errno == EINVAL);
    // The skip is clamped to at least one byte, so the loop always moves forward, and to at most
    // left, so the count cannot wrap.
    skip = std::min(std::max<size_t>(skip, 1), left);
    in += skip;
    left -= skip;
    // The converter stopped mid-character, so its state is reset before going on.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

void Notify(const GridLayoutNotify& notify, const std::string& text) {
  if (notify) notify(text);
}

std::string Format(const char* format, int value) {
  char buffer[32];
  snprintf(buffer, sizeof buffer, format, value);
  return buffer;
}

const char* AlignText(int align) { return align == 0 ? "L" : align == 2 ? "R" : "C"; }

// This is the inverse of AlignText; a missing or unknown alignment reads as 1, which is written
// back as "C".
int AlignFromText(const char* text) {
  if (text != nullptr && strcmp(text, "L") == 0) return 0;
  if (text != nullptr && strcmp(text, "R") == 0) return 2;
  return 1;
}

// Reads and parses a layout file. The files are UTF-8; TinyXML reads them in
// its legacy mode (bytes kept as they are) and the BOM is taken off here.
bool ReadDocument(const std::string& path, TiXmlDocument& doc, bool* hadBom) {
  std::string data;
  if (!configfile::ReadFile(path, data, kMaxLayoutSize)) return false;
  // A file shorter than three bytes compares unequal, so it counts as having no BOM.
  bool bom = data.compare(0, 3, kBom) == 0;
  if (hadBom != nullptr) *hadBom = bom;
  // Refused before parsing: the parser descends one call per level.
  if (!configfile::XmlNestingWithin(data.c_str() + (bom ? 3 : 0), configfile::kMaxXmlDepth)) return false;
  // Parsing starts past the BOM. Legacy mode keeps the UTF-8 bytes as they are, and GridUtf8ToGbk
  // converts the attributes later.
  doc.Parse(data.c_str() + (bom ? 3 : 0), nullptr, TIXML_ENCODING_LEGACY);
  // An empty document, or one without a root, counts as unreadable.
  return !doc.Error() && doc.RootElement() != nullptr;
}

// Sets the fixed colours and flags together with the stripe and focus colours from options.
// Default layouts get them at every load; user layouts get them once their Panel is found.
void SetConstants(Grid_Panel_tag& panel, const GridPanelColors& colors) {
  panel.clrBack = 0xFFFFFF;
  panel.clrHeaderBack = 0xC8D0D4;
  panel.clrHeaderText = 0x000000;
  panel.bAutoSize = 1;
  panel.bAlternate = 1;
  panel.clrStripe1 = colors.clrStripe1;
  panel.clrStripe2 = colors.clrStripe2;
  panel.clrFocusBack = colors.clrFocusBack;
  panel.bHighlightFocus = 1;
}

// Display positions 0..n-1 in the order (nIndex, file order): a file whose
// "Index" values skip or repeat positions still shows every column once.
void Renumber(Grid_Panel_tag& panel) {
  std::vector<int> order = GridDisplayOrder(panel);
  // Example: nIndex values 3, 3, 7 in item order become 0, 1, 2.
  for (size_t i = 0; i < order.size(); ++i) panel.vecItems[static_cast<size_t>(order[i])].nIndex = static_cast<int>(i);
}

// A column Item named name at the end of panel, for WriteConfigItem to fill;
// "CNCount" is raised to count every column Item of the Panel.
void AddColumnItem(TiXmlElement* panel, const std::string& name) {
  TiXmlElement item("Item");
  item.SetAttribute("name", name);
  panel->InsertEndChild(item);
  TiXmlElement* count = nullptr;
  int columns = 0;
  for (TiXmlElement* i = panel->FirstChildElement("Item"); i != nullptr; i = i->NextSiblingElement("Item")) {
    const char* itemName = i->Attribute("name");
    if (itemName == nullptr) continue;
    if (strcmp(itemName, "CNCount") == 0)
      count = i;
    else if (strcmp(itemName, "FontSize") != 0 && strstr(itemName, "CN") != nullptr)
      ++columns;
  }
  // The count only ever rises: a CNCount already at or above the number of columns stays as it is,
  // and a Panel without a CNCount Item gets none.
  if (count != nullptr && configfile::Atoi(count->Attribute("PaneName")) < columns)
    count->SetAttribute("PaneName", Format("%d", columns));
}

}  // namespace

std::string GridUtf8ToGbk(const std::string& utf8) {
  thread_local Converter cv("GBK", "UTF-8");
  // On success grid names and captions from the files come back as GBK; a character GBK cannot
  // hold becomes '?'.
  return Convert(cv, utf8, [](std::string& out, const char* in, size_t left, bool cut) -> size_t {
    out += '?';
    // A character cut off at the end closes the text with one '?'.
    if (cut) return left;
    // One replacement per broken character: its lead byte and the
    // continuation bytes that follow it.
    size_t len = Utf8Length(static_cast<unsigned char>(in[0]));
    // Example: a three-byte lead followed by two continuation bytes that GBK cannot hold gives one
    // '?' and skips 3 bytes. A lead followed by a byte that is not a continuation skips only the
    // lead.
    size_t skip = 1;
    while (skip < len && skip < left && (static_cast<unsigned char>(in[skip]) & 0xC0) == 0x80) ++skip;
    return skip;
  });
}

std::string GridGbkToUtf8(const std::string& gbk) {
  thread_local Converter cv("UTF-8", "GBK");
  // Each byte that cannot be decoded becomes one replacement character and is skipped on its own;
  // a cut double-byte character ends the text.
  return Convert(cv, gbk, [](std::string& out, const char*, size_t left, bool cut) -> size_t {
    out += "\xEF\xBF\xBD";
    return cut ? left : 1;
  });
}

bool GridNameEquals(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  size_t i = 0;
  while (i < a.size()) {
    unsigned char ca = static_cast<unsigned char>(a[i]);
    unsigned char cb = static_cast<unsigned char>(b[i]);
    // A GBK lead byte with a byte after it is compared with its trail byte exactly. Only single
    // bytes fold A–Z to lower case, so "Order" equals "ORDER", while a trail byte that looks like
    // a capital letter is never folded.
    if (ca >= 0x81 && ca <= 0xFE && i + 1 < a.size()) {
      if (ca != cb || a[i + 1] != b[i + 1]) return false;
      i += 2;
      continue;
    }
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<unsigned char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<unsigned char>(cb - 'A' + 'a');
    if (ca != cb) return false;
    ++i;
  }
  return true;
}

void SetGridLayoutDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dirLock);
  g_layoutDir = dir;
}

void SetGridWorkingDir(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_dirLock);
  g_workingDir = dir;
}

std::string GetGridLayoutDir() {
  std::lock_guard<std::mutex> lock(g_dirLock);
  return g_layoutDir;
}

std::string GetGridWorkingDir() {
  std::lock_guard<std::mutex> lock(g_dirLock);
  return g_workingDir;
}

// Once the working copy exists, it is the one read, and the program folder's file is no longer
// used for this path.
std::string GridUserLayoutReadPath(const std::string& fullPath) {
  const std::string copy = WorkingCopy(fullPath);
  return FileExists(copy) ? copy : fullPath;
}

std::string GridUserLayoutSavePath(const std::string& fullPath) { return WorkingCopy(fullPath); }

std::string GridLayoutPath(const std::string& relative) {
  std::string dir;
  {
    std::lock_guard<std::mutex> lock(g_dirLock);
    dir = g_layoutDir;
  }
  if (dir.empty()) {
    char buffer[PATH_MAX];
    CConfig::GetAppPath(sizeof buffer, buffer);
    dir = buffer;
  }
  while (!dir.empty() && dir.back() == '/') dir.pop_back();
  std::string rel = relative;
  // Example: dir "/app/" and "config\\a.xml" give "/app/config/a.xml". The folder's trailing
  // slashes are dropped, backslashes become slashes, and one slash joins the two parts.
  std::replace(rel.begin(), rel.end(), '\\', '/');
  if (rel.empty() || rel.front() != '/') rel.insert(rel.begin(), '/');
  return dir + rel;
}

Grid_Font_tag GridRowFont(int fontSize, const GridLayoutOptions& options) {
  Grid_Font_tag font;
  // Height and width are the font size scaled by the options' factors and truncated.
  font.nHeight = static_cast<int>(fontSize * options.fFontHeightFactor);
  font.nWidth = static_cast<int>(static_cast<float>(fontSize) * options.fFontWidthFactor);
  font.nWeight = options.nFontWeight;
  return font;
}

int GridCaptionFit(size_t gbkBytes, int fontSize, float factor) {
  // A size of zero or less gets only the 16-unit margin.
  if (fontSize <= 0) return 16;
  // Single precision throughout, as the width rule is defined.
  float product =
      static_cast<float>(static_cast<unsigned long long>(gbkBytes) * static_cast<unsigned>(fontSize)) * factor;
  // Example: 4 GBK bytes at size 18 with factor 0.5 give 4 × 18 = 72, × 0.5 = 36, + 16 = 52.
  float sum = product + 16.0f;
  // A sum at or above INT_MAX, or a NaN, gives INT_MAX instead of an out-of-range conversion.
  if (!(sum < static_cast<float>(INT_MAX))) return INT_MAX;
  return static_cast<int>(sum);
}

bool LoadGridLayout(const std::string& fullPath, const std::string& gridName, bool fitCaption, GridLayoutKind kind,
                    const GridLayoutOptions& options, Grid_Panel_tag& panel, const GridLayoutNotify& notify) {
  TiXmlDocument doc;
  const std::string path = kind == GridLayoutKind::User ? GridUserLayoutReadPath(fullPath) : fullPath;
  if (!ReadDocument(path, doc, nullptr)) {
    Notify(notify, "无法加载配置文件:" + path);
    return false;
  }
  // Default layouts get the constants even when no Panel matches.
  if (kind == GridLayoutKind::Default) SetConstants(panel, options.deflt);
  panel.vecItems.clear();
  panel.nColumnsUsed = 0;

  int columnCount = 0;
  int panelNo = 0;
  bool failed = false;
  // Every Panel named after the grid adds columns. Each column is tagged with the Panel's place
  // among the matching Panels, the same order SaveGridLayout uses to write it back.
  for (TiXmlElement* p = doc.RootElement()->FirstChildElement("Panel"); p != nullptr;
       p = p->NextSiblingElement("Panel")) {
    const char* name = p->Attribute("name");
    if (name == nullptr) {
      Notify(notify, "配置文件:" + fullPath + "格式错误");
      failed = true;
      break;
    }
    // A Panel that does not match is skipped before panelNo advances, so panelNo counts matching
    // Panels only.
    if (!GridNameEquals(GridUtf8ToGbk(name), gridName)) continue;
    if (kind == GridLayoutKind::User) SetConstants(panel, options.current);
    // k counts the column Items of this Panel and starts again at each matching Panel, so nDataCol
    // is the column's place within its Panel.
    int k = 0;
    for (TiXmlElement* item = p->FirstChildElement("Item"); item != nullptr; item = item->NextSiblingElement("Item")) {
      const char* itemName = item->Attribute("name");
      const char* paneName = item->Attribute("PaneName");
      if (itemName == nullptr || paneName == nullptr) continue;
      // The FontSize Item changes panel.nFontSize only for the columns that come after it; caption
      // fitting of earlier columns uses the size set before.
      if (strcmp(itemName, "FontSize") == 0) {
        // A size of 0 would divide the page arithmetic by zero, and a huge
        // one gives rows and columns nobody can use: both read as missing.
        const int size = configfile::Atoi(paneName);
        if (size >= kMinGridFontSize && size <= kMaxGridFontSize) panel.nFontSize = size;
      } else if (strcmp(itemName, "CNCount") == 0) {
        columnCount = configfile::Atoi(paneName);
      } else if (strstr(itemName, "CN") != nullptr) {
        // Any other name containing "CN" is a column. Items without a name or PaneName were
        // skipped above and take no data column.
        int dataCol = ++k;
        // An empty caption leaves the column out, but it still uses its data column number, so
        // later columns keep theirs.
        if (*paneName == '\0') continue;  // its data column stays used
        Grid_Item_tag column;
        column.strCaption = GridUtf8ToGbk(paneName);
        column.nWidth = std::max(0, configfile::Atoi(item->Attribute("Length")));
        column.nAlign = AlignFromText(item->Attribute("alignment"));
        column.nIndex = configfile::Atoi(item->Attribute("Index"));
        column.nDataCol = dataCol;
        column.bVisible = configfile::Atoi(item->Attribute("IsVisible"));
        column.strElement = itemName;
        column.nPanel = panelNo;
        // A column that is not shown (IsVisible other than 1) gets width 0. With fitCaption, a
        // shown column is widened to at least its caption's fit.
        if (column.bVisible != 1) {
          column.nWidth = 0;
        } else if (fitCaption) {
          column.nWidth =
              std::max(column.nWidth, GridCaptionFit(column.strCaption.size(), panel.nFontSize, options.fFitFactor));
        }
        panel.vecItems.push_back(std::move(column));
      }
    }
    ++panelNo;
  }
  // Positions are renumbered to 0..n-1 even on failure, so the partial list stays consistent.
  Renumber(panel);
  if (failed) return false;

  // The columns in use are the first CNCount items, clamped to the item count: with 10 items,
  // CNCount 8 gives 8 and CNCount 12 gives 10.
  panel.nColumnsUsed = std::max(0, std::min(static_cast<int>(panel.vecItems.size()), columnCount));
  if (panel.nColumnsUsed == 0) {
    Notify(notify, GridGbkToUtf8(gridName) + " 定义可用列的个数为0列");
    return false;
  }
  return true;
}

void MatchGridLayoutToDefaults(Grid_Panel_tag& user, const Grid_Panel_tag& defaults) {
  // The default columns in use (the model shows the first nColumnsUsed).
  const size_t used = std::min(defaults.vecItems.size(), static_cast<size_t>(std::max(0, defaults.nColumnsUsed)));
  // With no default columns in use, the user layout is left untouched.
  if (used == 0) return;
  std::vector<bool> present(used, false);
  std::vector<Grid_Item_tag> kept;
  for (Grid_Item_tag& item : user.vecItems) {
    // Columns match by element id. Each default column is claimed at most once, so when an id
    // repeats in the user file only its first item is kept.
    size_t d = 0;
    while (d < used && (present[d] || defaults.vecItems[d].strElement != item.strElement)) ++d;
    if (d == used) continue;  // a column the program no longer has
    present[d] = true;
    // The data column and caption come from the defaults; the trader's position, width and
    // visibility stay.
    item.nDataCol = defaults.vecItems[d].nDataCol;
    item.strCaption = defaults.vecItems[d].strCaption;
    kept.push_back(std::move(item));
  }
  user.vecItems = std::move(kept);
  // The kept columns close the gaps left by dropped ones.
  Renumber(user);
  // New columns behind the trader's, in the order the defaults show them.
  for (int k : GridDisplayOrder(defaults)) {
    // Example: user CN1, CN3 against defaults CN1 to CN4 give CN1 and CN3 at positions 0 and 1.
    // Then CN2 and CN4 are appended as 2 and 3, in the defaults' display order.
    const size_t d = static_cast<size_t>(k);
    if (d >= used || present[d]) continue;
    Grid_Item_tag added = defaults.vecItems[d];
    added.nIndex = static_cast<int>(user.vecItems.size());
    // Appended columns belong to the grid's first Panel, where SaveGridLayout writes them or adds
    // an Item for them.
    added.nPanel = 0;
    user.vecItems.push_back(std::move(added));
  }
  user.nColumnsUsed = static_cast<int>(user.vecItems.size());
}

bool WriteConfigItem(TiXmlElement* panel, const std::string& name, const std::string& paneName,
                     const std::string& length, const std::string& alignment, const std::string& index,
                     const std::string& visible) {
  if (panel == nullptr) return false;
  for (TiXmlElement* item = panel->FirstChildElement("Item"); item != nullptr;
       item = item->NextSiblingElement("Item")) {
    const char* itemName = item->Attribute("name");
    // Only the first Item with this name is written; without one the result is false.
    if (itemName == nullptr || name != itemName) continue;
    if (name == "FontSize") {
      // The font size is written as given, without the GBK-to-UTF-8 conversion used for captions.
      item->SetAttribute("PaneName", paneName);
      return true;
    }
    item->SetAttribute("PaneName", GridGbkToUtf8(paneName));
    item->SetAttribute("Length", length);
    item->SetAttribute("alignment", alignment);
    item->SetAttribute("Index", index);
    item->SetAttribute("IsVisible", visible);
    return true;
  }
  return false;
}

bool SaveGridLayout(const std::string& fullPath, const std::string& gridName, const Grid_Panel_tag& panel,
                    const GridLayoutNotify& notify) {
  // The trader's copy in the working folder; the first save starts from the
  // program folder's file, which is never written.
  const std::string target = GridUserLayoutSavePath(fullPath);
  // The source is the working copy once it exists, otherwise the program folder's file.
  const std::string source = GridUserLayoutReadPath(fullPath);
  TiXmlDocument doc;
  bool bom = false;
  if (!ReadDocument(source, doc, &bom)) {
    Notify(notify, "无法加载配置文件:" + source);
    return false;
  }
  std::vector<TiXmlElement*> panels;  // the grid's Panels, in file order
  for (TiXmlElement* p = doc.RootElement()->FirstChildElement("Panel"); p != nullptr;
       p = p->NextSiblingElement("Panel")) {
    const char* name = p->Attribute("name");
    if (name == nullptr) {
      Notify(notify, "配置文件:" + fullPath + "格式错误");
      return false;
    }
    if (GridNameEquals(GridUtf8ToGbk(name), gridName)) panels.push_back(p);
  }
  // A file without a Panel for this grid saves nothing and sends no notification.
  if (panels.empty()) return false;

  // Every Panel of the grid that holds a size gets it: a later Panel's size
  // is the one a reader keeps.
  const std::string size = Format("%d", panel.nFontSize);
  for (TiXmlElement* p : panels) WriteConfigItem(p, "FontSize", size, "", "", "", "");

  for (size_t k = 0; k < panel.vecItems.size(); ++k) {
    const Grid_Item_tag& item = panel.vecItems[k];
    const bool fromFile = !item.strElement.empty();
    // A file column whose Panel index has no matching Panel in the file being written is left out.
    if (fromFile && (item.nPanel < 0 || static_cast<size_t>(item.nPanel) >= panels.size())) continue;
    TiXmlElement* target = panels[fromFile ? static_cast<size_t>(item.nPanel) : 0];
    // A column not read from a file is named "CN" plus its item number and goes to the first
    // Panel; when that Panel has no Item of that name, nothing is written for it.
    const std::string name = fromFile ? item.strElement : Format("CN%d", static_cast<int>(k));
    const std::string width = Format("%d", item.nWidth), index = Format("%d", item.nIndex);
    const std::string visible = Format("%d", item.bVisible);
    if (WriteConfigItem(target, name, item.strCaption, width, AlignText(item.nAlign), index, visible) || !fromFile)
      continue;
    // A column added to the program since the file was written: its id is
    // its own, so it gets an Item of its own and keeps the trader's choices.
    AddColumnItem(target, name);
    // The Item that AddColumnItem just appended is filled in like any other.
    WriteConfigItem(target, name, item.strCaption, width, AlignText(item.nAlign), index, visible);
  }

  TiXmlPrinter printer;
  doc.Accept(&printer);
  // The BOM is put back only when the file that was read had one.
  std::string data = bom ? std::string(kBom) : std::string();
  data += printer.CStr();
  unsigned mode = 0644;
  struct stat st;
  // An existing file keeps its permission bits, with owner read and write added; a new file gets
  // 0644.
  if (stat(target.c_str(), &st) == 0) mode = static_cast<unsigned>(st.st_mode & 07777) | 0600;
  std::string reason;
  if (!WriteAtomic(target, data, mode, reason)) {
    bool first;
    {
      std::lock_guard<std::mutex> lock(g_dirLock);
      // insert reports true only the first time a path fails, so each path is logged once.
      first = g_failedSaves.insert(target).second;
    }
    // Every grid saves at exit: one line per file is enough.
    if (first) PrintLog("%s", GridUtf8ToGbk("表格布局未能保存:" + target + ": " + reason).c_str());
    return false;
  }
  return true;
}

void GridWidenShownColumns(Grid_Panel_tag& panel, float fitFactor) {
  // Shown columns without a width, such as those loaded as hidden and later shown, get the width
  // that fits their caption.
  for (Grid_Item_tag& item : panel.vecItems)
    if (item.bVisible == 1 && item.nWidth <= 0)
      item.nWidth = GridCaptionFit(item.strCaption.size(), panel.nFontSize, fitFactor);
}

void ApplyReportColumns(Grid_Panel_tag& panel, const std::vector<GridReportColumn>& columns) {
  for (const GridReportColumn& column : columns) {
    // An item number out of range is skipped, and a width of zero or less keeps the item's current
    // width.
    if (column.nItem < 0 || static_cast<size_t>(column.nItem) >= panel.vecItems.size()) continue;
    Grid_Item_tag& item = panel.vecItems[static_cast<size_t>(column.nItem)];
    item.nIndex = column.nPosition;
    if (column.nWidth > 0) item.nWidth = column.nWidth;
  }
}

int FindGridColumnByIndex(const Grid_Panel_tag& panel, int position) {
  for (size_t k = 0; k < panel.vecItems.size(); ++k)
    if (panel.vecItems[k].nIndex == position) return static_cast<int>(k);
  // When no column has this position, the result is the item count, one past the last item.
  return static_cast<int>(panel.vecItems.size());
}

std::vector<int> GridDisplayOrder(const Grid_Panel_tag& panel) {
  std::vector<int> order(panel.vecItems.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  // stable_sort keeps item order among equal nIndex values; Renumber and Load rely on this to
  // place ties deterministically.
  std::stable_sort(order.begin(), order.end(), [&panel](int a, int b) {
    return panel.vecItems[static_cast<size_t>(a)].nIndex < panel.vecItems[static_cast<size_t>(b)].nIndex;
  });
  return order;
}
