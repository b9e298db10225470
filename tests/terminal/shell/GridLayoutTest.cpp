// Layout files of the report grids: reading, the caption fit, the messages,
// writing back, and the forms of bad files that must not hurt a grid.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "GridLayout.h"
#include "TestSeams.h"

namespace {

// Converts a UTF-8 literal into the GBK bytes the loader stores in strCaption, so expectations can
// be written as readable source text.
std::string Gbk(const std::string& utf8) { return GridUtf8ToGbk(utf8); }

// Each test gets a fresh temporary folder with a config subfolder, which is made the layout folder
// for that test. Loader messages are collected in messages instead of being shown.
class GridLayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/grid-layout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    m_dir = tmpl;
    // The layout files live under config, so this folder must exist before WriteUser opens a file
    // in it.
    mkdir((m_dir + "/config").c_str(), 0755);
    // Set redirects GridLayoutPath to the temporary folder, so UserPath resolves inside it.
    m_layoutDir.Set(m_dir);
    // Messages are kept in the order they arrive, so a test can require exactly one message, or
    // none.
    m_notify = [this](const std::string& text) { messages.push_back(text); };
  }
  void TearDown() override {
    // The folder is removed through the shell. The quotes keep the path a single argument, and a
    // name made by mkdtemp holds no quote.
    std::string cmd = "rm -rf '" + m_dir + "'";
    ASSERT_EQ(system(cmd.c_str()), 0);
  }

  // The relative path uses backslashes. GridLayoutPath turns it into a path under the layout
  // folder, as PathsLieUnderTheLayoutFolder shows.
  std::string UserPath() const { return GridLayoutPath("\\config\\ConfigList.xml"); }

  void WriteUser(const std::string& text) const {
    // Binary mode writes the bytes exactly, so a BOM, raw GBK or invalid UTF-8 reaches the loader
    // unchanged.
    std::ofstream out(UserPath(), std::ios::binary);
    out << text;
  }
  std::string ReadUser() const {
    std::ifstream in(UserPath(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  // Writes text as the user file, then loads the named grid from it into panel with the fixture's
  // message sink. It returns what LoadGridLayout returns, with a User kind and default options
  // unless given.
  bool Load(const std::string& text, Grid_Panel_tag& panel, const std::string& grid = "panelorder",
            GridLayoutKind kind = GridLayoutKind::User, const GridLayoutOptions& options = GridLayoutOptions()) {
    WriteUser(text);
    return LoadGridLayout(UserPath(), grid, true, kind, options, panel, m_notify);
  }

  // The attributes of one Item element of the saved file.
  std::string Attr(const std::string& panelName, const std::string& item, const char* attr) const {
    TiXmlDocument doc;
    std::string data = ReadUser();
    // A UTF-8 BOM is stripped before parsing, because a saved file is expected to start with one.
    if (data.compare(0, 3, "\xEF\xBB\xBF") == 0) data.erase(0, 3);
    // Legacy encoding keeps the bytes as they are, so attribute values compare byte for byte with
    // the UTF-8 literals of the tests.
    doc.Parse(data.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    for (TiXmlElement* p = doc.RootElement()->FirstChildElement("Panel"); p; p = p->NextSiblingElement("Panel")) {
      if (panelName != p->Attribute("name")) continue;
      for (TiXmlElement* i = p->FirstChildElement("Item"); i; i = i->NextSiblingElement("Item"))
        if (item == i->Attribute("name")) return i->Attribute(attr) ? i->Attribute(attr) : "<none>";
    }
    return "<no item>";
  }

  std::vector<std::string> messages;
  std::string m_dir;
  GridLayoutNotify m_notify;
  ScopedGridLayoutDir m_layoutDir;
};

// A user file in which the grid's Panel is spelled PanelOrder. It has four columns whose Index
// order differs from their file order, one hidden column, and one alignment letter that is neither
// L nor R. A second Panel follows that must not be read into this grid.
const char kOrderPanel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Panel name="PanelOrder">
    <Item name="FontSize" PaneName="20"/>
    <Item name="CNCount" PaneName="4"/>
    <Item name="CN0" PaneName="委托号" Length="60" alignment="L" Index="0" IsVisible="1"/>
    <Item name="CN1" PaneName="成交价格" Length="10" alignment="R" Index="2" IsVisible="1"/>
    <Item name="CN2" PaneName="状态" Length="90" alignment="C" Index="1" IsVisible="0"/>
    <Item name="CN3" PaneName="合约" Length="70" alignment="x" Index="3" IsVisible="1"/>
  </Panel>
  <Panel name="paneldeal">
    <Item name="CNCount" PaneName="1"/>
    <Item name="CN0" PaneName="成交号" Length="60" alignment="L" Index="0" IsVisible="1"/>
  </Panel>
</Config>
)";

TEST_F(GridLayoutTest, ReadsTheGridsPanelWhateverTheCaseOfItsName) {
  Grid_Panel_tag panel;
  panel.clrStripe2 = 1;  // reset by the loader
  // The grid is asked for as panelorder while the file says PanelOrder, so Panel names compare
  // without regard to ASCII case.
  ASSERT_TRUE(Load(kOrderPanel, panel));
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(panel.nFontSize, 20);
  EXPECT_EQ(panel.nColumnsUsed, 4);
  EXPECT_EQ(panel.clrBack, 0xFFFFFFu);
  EXPECT_EQ(panel.clrHeaderBack, 0xC8D0D4u);
  EXPECT_EQ(panel.clrStripe2, 0xF0F0F0u);
  EXPECT_EQ(panel.clrFocusBack, 0x946325u);
  ASSERT_EQ(panel.vecItems.size(), 4u);

  // A visible column's width is the larger of Length and the caption fit. Alignment maps L to 0, R
  // to 2 and anything else to 1. nDataCol counts the column items from 1 in file order.
  struct Expect {
    const char* caption;
    int width, align, index, dataCol, visible;
  } expect[] = {
      {"委托号", 64, 0, 0, 1, 1},    // fit of 6 bytes: trunc(6*20*0.4+16) = 64 beats 60
      {"成交价格", 80, 2, 2, 2, 1},  // 8 bytes: 80 beats 10
      {"状态", 0, 1, 1, 3, 0},       // hidden: width 0
      {"合约", 70, 1, 3, 4, 1},      // any alignment but L and R is centred
  };
  for (size_t i = 0; i < 4; ++i) {
    const Grid_Item_tag& item = panel.vecItems[i];
    SCOPED_TRACE(expect[i].caption);
    EXPECT_EQ(item.strCaption, Gbk(expect[i].caption));
    EXPECT_EQ(item.nWidth, expect[i].width);
    EXPECT_EQ(item.nAlign, expect[i].align);
    EXPECT_EQ(item.nIndex, expect[i].index);
    EXPECT_EQ(item.nDataCol, expect[i].dataCol);
    EXPECT_EQ(item.bVisible, expect[i].visible);
  }
}

TEST_F(GridLayoutTest, CaptionFitUsesTheFontSizeReadSoFar) {
  struct Case {
    const char* items;
    int width;
  } cases[] = {
      {R"(<Item name="CN0" PaneName="成交价格" Length="10" Index="0" IsVisible="1"/>)", 80},
      {R"(<Item name="CN0" PaneName="成交价格" Length="81" Index="0" IsVisible="1"/>)", 81},
      {R"(<Item name="FontSize" PaneName="30"/><Item name="CN0" PaneName="成交价格" Length="0" Index="0" IsVisible="1"/>)",
       112},
      {R"(<Item name="CN0" PaneName="成交价格" Length="0" Index="0" IsVisible="1"/><Item name="FontSize" PaneName="30"/>)",
       80},
      // A negative length is no width at all, then the fit applies.
      {R"(<Item name="CN0" PaneName="AB" Length="-500" Index="0" IsVisible="1"/>)", 32},
      {R"(<Item name="CN0" PaneName="AB" Length="-500" Index="0" IsVisible="0"/>)", 0},
  };
  // Each case is one column with a 4-character, 8-byte caption. With no FontSize item the size is
  // 20, and the fit is trunc(8*20*0.4+16) = 80. After a FontSize item of 30 it is
  // trunc(8*30*0.4+16) = 112. A FontSize item placed after the column comes too late to count. For
  // AB, 2 bytes give trunc(2*20*0.4+16) = 32.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.items);
    Grid_Panel_tag panel;
    ASSERT_EQ(
        Load(std::string("<C><Panel name=\"g\"><Item name=\"CNCount\" PaneName=\"9\"/>") + c.items + "</Panel></C>",
             panel, "g"),
        1);
    ASSERT_EQ(panel.vecItems.size(), 1u);
    EXPECT_EQ(panel.vecItems[0].nWidth, c.width);
  }
  // GridCaptionFit(bytes, size, factor) is trunc(bytes*size*factor + 16). Here 8*20*0.35 = 56, and
  // adding 16 gives 72.
  EXPECT_EQ(GridCaptionFit(8, 20, 0.4f), 80);
  EXPECT_EQ(GridCaptionFit(8, 20, 0.35f), 72);
}

// Covers the result, nColumnsUsed and the exact message text for each kind of failure. These are a
// missing or zero CNCount, no matching Panel, a Panel without a name, unparsable or empty XML, and
// a missing file.
TEST_F(GridLayoutTest, ColumnCountAndTheMessagesWithTheirTexts) {
  const std::string path = UserPath();
  struct Case {
    const char* xml;
    bool loaded;
    int used;
    std::string message;
  } cases[] = {
      {R"(<C><Panel name="g"><Item name="CNCount" PaneName="1"/>
           <Item name="CN0" PaneName="a" Length="1" Index="0" IsVisible="1"/>
           <Item name="CN1" PaneName="b" Length="1" Index="1" IsVisible="1"/></Panel></C>)",
       true, 1, ""},
      {R"(<C><Panel name="g"><Item name="CN0" PaneName="a" Index="0" IsVisible="1"/></Panel></C>)", false, 0,
       "g 定义可用列的个数为0列"},
      {R"(<C><Panel name="g"><Item name="CNCount" PaneName="0"/>
           <Item name="CN0" PaneName="a" Index="0" IsVisible="1"/></Panel></C>)",
       false, 0, "g 定义可用列的个数为0列"},
      {R"(<C><Panel name="other"><Item name="CNCount" PaneName="1"/></Panel></C>)", false, 0,
       "g 定义可用列的个数为0列"},
      {R"(<C><Panel><Item name="CNCount" PaneName="1"/></Panel><Panel name="g"/></C>)", false, 0,
       "配置文件:" + path + "格式错误"},
      {"<C><Panel name=\"g\"", false, 0, "无法加载配置文件:" + path},
      {"", false, 0, "无法加载配置文件:" + path},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    messages.clear();
    Grid_Panel_tag panel;
    // In the first case nColumnsUsed follows CNCount, which is 1, even though two column items are
    // listed.
    EXPECT_EQ(Load(c.xml, panel, "g"), c.loaded);
    EXPECT_EQ(panel.nColumnsUsed, c.used);
    // Each failure yields exactly one message. A Panel without a name attribute is reported as a
    // format error, even when a matching named Panel follows it.
    if (c.message.empty())
      EXPECT_TRUE(messages.empty());
    else
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  // A file that is not there.
  messages.clear();
  Grid_Panel_tag panel;
  // Forward slashes work as well as backslashes. The Default kind is asked to read a file that was
  // never written in this folder.
  std::string missing = GridLayoutPath("/config/ConfigListDef.xml");
  EXPECT_FALSE(LoadGridLayout(missing, "g", true, GridLayoutKind::Default, GridLayoutOptions(), panel, m_notify));
  EXPECT_EQ(messages, std::vector<std::string>{"无法加载配置文件:" + m_dir + "/config/ConfigListDef.xml"});
}

// Two Panels whose names differ only in case both match g. Their items are appended to one panel,
// and the FontSize and CNCount of the later Panel replace the earlier ones.
TEST_F(GridLayoutTest, PanelsOfTheSameNameAppendAndTheLaterSizeAndCountHold) {
  Grid_Panel_tag panel;
  ASSERT_EQ(Load(R"(<C>
    <Panel name="g"><Item name="FontSize" PaneName="18"/><Item name="CNCount" PaneName="9"/>
      <Item name="CN0" PaneName="a" Length="40" Index="0" IsVisible="1"/>
      <Item name="CN1" PaneName="" Length="40" Index="1" IsVisible="1"/>
      <Item name="CN2" PaneName="c" Length="40" Index="1" IsVisible="1"/></Panel>
    <Panel name="G"><Item name="FontSize" PaneName="24"/><Item name="CNCount" PaneName="3"/>
      <Item name="CN0" PaneName="d" Length="40" Index="2" IsVisible="1"/></Panel>
  </C>)",
                 panel, "g"),
            1);
  EXPECT_EQ(panel.nFontSize, 24);
  EXPECT_EQ(panel.nColumnsUsed, 3);
  ASSERT_EQ(panel.vecItems.size(), 3u);
  // An empty caption uses up its data column; the second Panel counts from 1.
  EXPECT_EQ(panel.vecItems[0].nDataCol, 1);
  EXPECT_EQ(panel.vecItems[1].nDataCol, 3);
  EXPECT_EQ(panel.vecItems[2].nDataCol, 1);
  // nPanel counts the matching Panels from zero, so the item read from the second Panel carries 1.
  EXPECT_EQ(panel.vecItems[2].nPanel, 1);
  // The captionless CN1 left no item, so vecItems[1] came from CN2. strElement records which
  // element each item was read from, and saving writes the item back to that element.
  EXPECT_EQ(panel.vecItems[1].strElement, "CN2");
}

TEST_F(GridLayoutTest, BadSizesIndexesAndCaptionsAreMended) {
  // A size outside 8..72 keeps the size before.
  const struct {
    const char* size;
    int read;
  } sizes[] = {{"0", 22},  {"-5", 22}, {"x", 22},   {"7", 22},     {"8", 8},
               {"72", 72}, {"73", 22}, {"200", 22}, {"100000", 22}};
  // The panel starts at size 22, so any refused value shows as 22. Text that does not parse is
  // refused like an out-of-range number.
  for (const auto& c : sizes) {
    Grid_Panel_tag panel;
    panel.nFontSize = 22;
    ASSERT_EQ(
        Load(
            std::string(R"(<C><Panel name="g"><Item name="FontSize" PaneName=")") + c.size +
                R"("/><Item name="CNCount" PaneName="1"/><Item name="CN0" PaneName="a" Index="0" IsVisible="1"/></Panel></C>)",
            panel, "g"),
        1);
    EXPECT_EQ(panel.nFontSize, c.read) << c.size;
  }
  // Positions that skip or repeat are renumbered by (Index, file order).
  struct Case {
    std::vector<int> in, out;
  } cases[] = {{{5, 5, 2}, {1, 2, 0}}, {{0, 1, 2}, {0, 1, 2}}, {{-3, 7, 7, 0}, {0, 2, 3, 1}}, {{2, 1, 0}, {2, 1, 0}}};
  // For Index values 5, 5, 2 the third item comes first, then the first and second in file order,
  // giving 1, 2, 0. The values -3, 7, 7, 0 sort as -3, 0, 7, 7 and give 0, 2, 3, 1.
  for (const Case& c : cases) {
    std::string xml = R"(<C><Panel name="g"><Item name="CNCount" PaneName="9"/>)";
    for (size_t i = 0; i < c.in.size(); ++i)
      xml += "<Item name=\"CN" + std::to_string(i) + "\" PaneName=\"c" + std::to_string(i) + "\" Index=\"" +
             std::to_string(c.in[i]) + "\" IsVisible=\"1\"/>";
    Grid_Panel_tag panel;
    ASSERT_TRUE(Load(xml + "</Panel></C>", panel, "g"));
    std::vector<int> got;
    for (const Grid_Item_tag& item : panel.vecItems) got.push_back(item.nIndex);
    EXPECT_EQ(got, c.out);
  }
  // Captions that are no valid UTF-8, or hold what GBK cannot, keep '?'.
  Grid_Panel_tag panel;
  // Each bad byte run in a caption becomes a single '?', while the valid characters around it are
  // kept.
  ASSERT_EQ(Load("<C><Panel name=\"g\"><Item name=\"CNCount\" PaneName=\"3\"/>"
                 "<Item name=\"CN0\" PaneName=\"价\xE4\xBDx\" Index=\"0\" IsVisible=\"1\"/>"
                 "<Item name=\"CN1\" PaneName=\"a\xF0\x9F\x98\x80z\" Index=\"1\" IsVisible=\"1\"/>"
                 "<Item name=\"CN2\" PaneName=\"\xFF\" Index=\"2\" IsVisible=\"1\"/></Panel></C>",
                 panel, "g"),
            1);
  ASSERT_EQ(panel.vecItems.size(), 3u);
  EXPECT_EQ(panel.vecItems[0].strCaption, Gbk("价") + "?x");
  EXPECT_EQ(panel.vecItems[1].strCaption, "a?z");
  EXPECT_EQ(panel.vecItems[2].strCaption, "?");
}

// Colours come from GridLayoutOptions. A User load takes options.current and a Default load takes
// options.deflt, so the same file yields two different focus colours.
TEST_F(GridLayoutTest, EachLoaderSetsItsOwnColours) {
  GridLayoutOptions quote;
  quote.current.clrStripe2 = 0xFFFFFF;
  quote.current.clrFocusBack = 0xE3E7A0;
  quote.deflt.clrStripe2 = 0xFFFFFF;
  quote.deflt.clrFocusBack = 0x966423;
  Grid_Panel_tag user, def;
  ASSERT_TRUE(Load(kOrderPanel, user, "panelorder", GridLayoutKind::User, quote));
  ASSERT_TRUE(Load(kOrderPanel, def, "panelorder", GridLayoutKind::Default, quote));
  EXPECT_EQ(user.clrFocusBack, 0xE3E7A0u);
  EXPECT_EQ(def.clrFocusBack, 0x966423u);
  EXPECT_EQ(user.clrStripe2, 0xFFFFFFu);
  // The default loader sets its constants even when no Panel matches.
  Grid_Panel_tag none;
  none.clrFocusBack = 7;
  // With no matching Panel the load fails, yet the Default kind has already set its fixed colours.
  // With default options the focus colour equals the one in the first test.
  EXPECT_FALSE(Load(kOrderPanel, none, "nosuchgrid", GridLayoutKind::Default));
  EXPECT_EQ(none.clrFocusBack, 0x946325u);

  // GridRowFont derives the row font from the grid's font size: size 20 gives an Arial face 18
  // high and 8 wide, at weight 400.
  Grid_Font_tag font = GridRowFont(20, GridLayoutOptions());
  EXPECT_EQ(font.strFace, "Arial");
  EXPECT_EQ(font.nHeight, 18);
  EXPECT_EQ(font.nWidth, 8);
  EXPECT_EQ(font.nWeight, 400);
}

// Name comparison is GBK-aware. A lead byte such as 0x81 takes the next byte as its trail, and
// that trail is compared exactly. Only ASCII letters outside such pairs fold case, so [ and {,
// which differ by the same bit as a letter's case, stay different.
TEST_F(GridLayoutTest, NamesFoldOnlyAsciiLettersOutsideDoubleByteCharacters) {
  struct Case {
    std::string a, b;
    bool equal;
  } cases[] = {
      {"PanelOrder", "panelorder", true},
      {"BatchGroup", "BATCHGROUP", true},
      {"panel", "panels", false},
      {"\x81\x41", "\x81\x61", false},  // trail byte 'A' is not a letter here
      {"\x81\x41"
       "A",
       "\x81\x41"
       "a",
       true},
      {Gbk("上期所"), Gbk("上期所"), true},
      {"a[", "A{", false},
  };
  for (const Case& c : cases) EXPECT_EQ(GridNameEquals(c.a, c.b), c.equal) << c.a << " / " << c.b;
}

TEST_F(GridLayoutTest, PathsLieUnderTheLayoutFolder) {
  EXPECT_EQ(GridLayoutPath("\\config\\ConfigList.xml"), m_dir + "/config/ConfigList.xml");
  EXPECT_EQ(GridLayoutPath("/config/ConfigListDef.xml"), m_dir + "/config/ConfigListDef.xml");
  // With an empty layout folder, the path falls back to the folder of the running executable,
  // which the test reads from /proc/self/exe.
  m_layoutDir.Set("");
  std::string exe(4096, '\0');
  ssize_t n = readlink("/proc/self/exe", &exe[0], exe.size());
  ASSERT_GT(n, 0);
  // readlink does not terminate the buffer, so the string is cut to the returned length n.
  exe.resize(static_cast<size_t>(n));
  EXPECT_EQ(GridLayoutPath("\\config\\ConfigList.xml"), exe.substr(0, exe.rfind('/')) + "/config/ConfigList.xml");
}

// Saving edits the matched Panel in place. It keeps the BOM, the other Panels, elements no item
// was read from, and the file order, and it appends Items for columns the file lacks.
TEST_F(GridLayoutTest, SavingWritesEveryItemBackIntoItsOwnElement) {
  Grid_Panel_tag panel;
  ASSERT_EQ(Load(std::string("\xEF\xBB\xBF") + R"(<?xml version="1.0" encoding="UTF-8"?>
<Config>
  <Panel name="other"><Item name="CN0" PaneName="x" Length="5" Index="0" IsVisible="1"/></Panel>
  <Panel name="g">
    <Item name="FontSize" PaneName="20"/>
    <Item name="CNCount" PaneName="5"/>
    <Item name="CN0" PaneName="委托号" Length="60" alignment="L" Index="0" IsVisible="1"/>
    <Item name="CN1" PaneName="" Length="60" alignment="L" Index="1" IsVisible="1"/>
    <Item name="CN2" PaneName="状态" Length="90" alignment="C" Index="1" IsVisible="0"/>
    <Item name="CN3" PaneName="合约" Length="70" alignment="R" Index="2" IsVisible="1"/>
    <Item name="cn9" PaneName="小写" Length="70" alignment="R" Index="3" IsVisible="1"/>
  </Panel>
</Config>
)",
                 panel, "g"),
            1);
  // "cn9" is no column item: only names with "CN" count.
  ASSERT_EQ(panel.vecItems.size(), 3u);
  // The report had the columns dragged and one resized; a width of 0 keeps
  // the width the layout has.
  ApplyReportColumns(panel, {{0, 2, 120}, {1, 0, 0}, {2, 1, 0}});
  // The saved FontSize item must take this new size, while CNCount keeps what the file had.
  panel.nFontSize = 24;
  // A column the user file lacks (one added to the program since) gets an
  // Item of its own at the end of the Panel.
  panel.vecItems.push_back(panel.vecItems[0]);
  panel.vecItems.back().strElement = "CN7";
  panel.vecItems.back().nIndex = 3;
  // The grid name is given as G, and the Panel named g is found regardless of case.
  ASSERT_TRUE(SaveGridLayout(UserPath(), "G", panel, m_notify));
  EXPECT_TRUE(messages.empty());

  const std::string saved = ReadUser();
  EXPECT_EQ(saved.compare(0, 3, "\xEF\xBB\xBF"), 0);
  EXPECT_EQ(Attr("g", "FontSize", "PaneName"), "24");
  EXPECT_EQ(Attr("g", "CNCount", "PaneName"), "5");
  struct Expect {
    const char* element;
    const char* caption;
    const char* length;
    const char* align;
    const char* index;
    const char* visible;
  } expect[] = {
      {"CN0", "委托号", "120", "L", "2", "1"}, {"CN1", "", "60", "L", "1", "1"},  // untouched: no item was read from it
      {"CN2", "状态", "0", "C", "0", "0"},     {"CN3", "合约", "70", "R", "1", "1"},
      {"cn9", "小写", "70", "R", "3", "1"},  // untouched
  };
  // CN0 takes width 120 and position 2 from the report, and the hidden CN2 is saved with Length 0.
  // CN1 and cn9 were never read into items, so their attributes stay as the file had them.
  for (const Expect& e : expect) {
    SCOPED_TRACE(e.element);
    EXPECT_EQ(Attr("g", e.element, "PaneName"), e.caption);
    EXPECT_EQ(Attr("g", e.element, "Length"), e.length);
    EXPECT_EQ(Attr("g", e.element, "alignment"), e.align);
    EXPECT_EQ(Attr("g", e.element, "Index"), e.index);
    EXPECT_EQ(Attr("g", e.element, "IsVisible"), e.visible);
  }
  EXPECT_EQ(Attr("g", "CN7", "PaneName"), "委托号");
  EXPECT_EQ(Attr("g", "CN7", "Index"), "3");
  // The appended CN7 goes after every existing Item, cn9 included.
  EXPECT_LT(saved.find("\"cn9\""), saved.find("\"CN7\""));
  EXPECT_EQ(Attr("g", "CNCount", "PaneName"), "5");  // already counts the five column items
  EXPECT_EQ(Attr("other", "CN0", "Length"), "5");
  // Items keep their file order.
  EXPECT_LT(saved.find("\"CN0\""), saved.find("\"CN3\""));
  EXPECT_LT(saved.find("name=\"other\""), saved.find("name=\"g\""));
}

// A trader's layout of grid "g", saved before its table changed.
const char kEarlierUserPanel[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Config><Panel name="g">
  <Item name="CNCount" PaneName="5"/>
  <Item name="CN0" PaneName="委托号" Length="60" alignment="L" Index="3" IsVisible="1"/>
  <Item name="CN1" PaneName="状态" Length="90" alignment="C" Index="0" IsVisible="0"/>
  <Item name="CN2" PaneName="合约" Length="95" alignment="L" Index="1" IsVisible="1"/>
  <Item name="CN3" PaneName="旧列" Length="70" alignment="R" Index="2" IsVisible="1"/>
  <Item name="CN4" PaneName="成交量" Length="50" alignment="R" Index="4" IsVisible="1"/>
</Panel></Config>
)";

// A layout saved before a grid's table changed, against the defaults of
// now: each column by its id ("name"), wherever the defaults put its cells.
TEST_F(GridLayoutTest, AUserLayoutFindsItsColumnsInTheDefaultsById) {
  Grid_Panel_tag user, defaults;
  // user reads the layout saved earlier and defaults describes the current table.
  // MatchGridLayoutToDefaults then rebuilds user by element name.
  ASSERT_TRUE(Load(kEarlierUserPanel, user, "g"));
  // Now: CN3 is gone, CN5 and CN6 are new (CN5 placed before the volume),
  // and the contract's caption reads differently.
  ASSERT_TRUE(Load(R"(<?xml version="1.0" encoding="UTF-8"?>
<Config><Panel name="g">
  <Item name="CNCount" PaneName="6"/>
  <Item name="CN0" PaneName="委托号" Length="80" alignment="R" Index="0" IsVisible="1"/>
  <Item name="CN1" PaneName="状态" Length="70" alignment="C" Index="1" IsVisible="1"/>
  <Item name="CN2" PaneName="合约代码" Length="70" alignment="L" Index="2" IsVisible="1"/>
  <Item name="CN6" PaneName="乙" Length="40" alignment="C" Index="5" IsVisible="0"/>
  <Item name="CN5" PaneName="甲" Length="30" alignment="C" Index="3" IsVisible="1"/>
  <Item name="CN4" PaneName="成交量" Length="50" alignment="R" Index="4" IsVisible="1"/>
</Panel></Config>
)",
                   defaults, "g", GridLayoutKind::Default));
  // Matching keys on strElement, and columns the defaults lack are dropped. The defaults supply
  // captions, data columns and nColumnsUsed, while the user's widths, visibility and order are
  // kept. The user had CN1, CN2, CN0, CN3 and CN4 at positions 0 to 4. With CN3 gone the rest
  // close up to 0 to 3, and the new CN5 (default Index 3) and CN6 (Index 5) follow at 4 and 5.
  MatchGridLayoutToDefaults(user, defaults);
  struct Expect {
    const char* id;
    const char* caption;
    int dataCol, index, width, visible;
  } expect[] = {
      {"CN0", "委托号", 1, 2, 64, 1},    // the trader's width and place
      {"CN1", "状态", 2, 0, 0, 0},       // still hidden
      {"CN2", "合约代码", 3, 1, 95, 1},  // the program's caption
      {"CN4", "成交量", 6, 3, 64, 1},    // after the column that left
      {"CN5", "甲", 5, 4, 32, 1},        // new ones behind, as the defaults show them
      {"CN6", "乙", 4, 5, 0, 0},
  };
  ASSERT_EQ(user.vecItems.size(), std::size(expect));
  EXPECT_EQ(user.nColumnsUsed, 6);
  for (size_t i = 0; i < std::size(expect); ++i) {
    const Grid_Item_tag& item = user.vecItems[i];
    SCOPED_TRACE(expect[i].id);
    EXPECT_EQ(item.strElement, expect[i].id);
    EXPECT_EQ(item.strCaption, Gbk(expect[i].caption));
    EXPECT_EQ(item.nDataCol, expect[i].dataCol);
    EXPECT_EQ(item.nIndex, expect[i].index);
    EXPECT_EQ(item.nWidth, expect[i].width);
    EXPECT_EQ(item.bVisible, expect[i].visible);
  }

  // Without default columns the user layout stays as read.
  Grid_Panel_tag alone = defaults, none;
  // Empty defaults leave the user panel unchanged; a copy of defaults stands in as the user side.
  MatchGridLayoutToDefaults(alone, none);
  EXPECT_EQ(alone.vecItems.size(), defaults.vecItems.size());
  EXPECT_EQ(alone.vecItems[3].nDataCol, 4);

  // Saved, the new columns get Items of their own and "CNCount" counts them.
  Grid_Panel_tag before;
  ASSERT_TRUE(Load(kEarlierUserPanel, before, "g"));
  ASSERT_TRUE(SaveGridLayout(UserPath(), "g", user, m_notify));
  // The file already had five column Items, and CN5 and CN6 bring the count to 7. CN3 stays in the
  // file, because saving writes only the items the panel holds.
  EXPECT_EQ(Attr("g", "CNCount", "PaneName"), "7");
  EXPECT_EQ(Attr("g", "CN5", "PaneName"), "甲");
  EXPECT_EQ(Attr("g", "CN5", "Index"), "4");
  EXPECT_EQ(Attr("g", "CN6", "IsVisible"), "0");
  EXPECT_EQ(Attr("g", "CN3", "PaneName"), "旧列");  // left as it was
  EXPECT_EQ(Attr("g", "CN2", "PaneName"), "合约代码");
  Grid_Panel_tag reread;
  // Reloading the saved file and matching it again must give the same elements, data columns and
  // positions, so a save followed by a load is stable.
  ASSERT_TRUE(LoadGridLayout(UserPath(), "g", true, GridLayoutKind::User, GridLayoutOptions(), reread, m_notify));
  MatchGridLayoutToDefaults(reread, defaults);
  ASSERT_EQ(reread.vecItems.size(), user.vecItems.size());
  for (size_t i = 0; i < reread.vecItems.size(); ++i) {
    EXPECT_EQ(reread.vecItems[i].strElement, user.vecItems[i].strElement);
    EXPECT_EQ(reread.vecItems[i].nDataCol, user.vecItems[i].nDataCol);
    EXPECT_EQ(reread.vecItems[i].nIndex, user.vecItems[i].nIndex);
  }
  EXPECT_TRUE(messages.empty());
}

// A failed save leaves the file byte for byte as it was. A nameless Panel is a format error and
// unparsable XML cannot be loaded. A file without the grid's Panel fails with no message at all.
TEST_F(GridLayoutTest, SavingReportsBadFilesAndWritesNothingForAMissingPanel) {
  Grid_Panel_tag panel;
  ASSERT_TRUE(Load(kOrderPanel, panel));
  const std::string path = UserPath();
  struct Case {
    const char* xml;
    std::string message;
  } cases[] = {
      {"<C><Panel name=\"x\"/><Panel/></C>", "配置文件:" + path + "格式错误"},
      {"<C><Panel", "无法加载配置文件:" + path},
      {"<C><Panel name=\"paneldeal\"/></C>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xml);
    messages.clear();
    WriteUser(c.xml);
    EXPECT_FALSE(SaveGridLayout(path, "panelorder", panel, m_notify));
    EXPECT_EQ(ReadUser(), c.xml);
    if (c.message.empty())
      EXPECT_TRUE(messages.empty());
    else
      EXPECT_EQ(messages, std::vector<std::string>{c.message});
  }
  // With the file gone, saving reports it as unloadable and does not create it.
  unlink(path.c_str());
  messages.clear();
  EXPECT_FALSE(SaveGridLayout(path, "panelorder", panel, m_notify));
  EXPECT_EQ(messages, std::vector<std::string>{"无法加载配置文件:" + path});
  EXPECT_NE(access(path.c_str(), F_OK), 0);
}

// A hundred thousand nested elements used to overflow the parser's stack at
// every start; the file is now refused as unreadable, and left as it is. Run
// in a child, so that a crash fails the test instead of ending the run.
TEST_F(GridLayoutTest, DeeplyNestedFileIsRefusedAndKept) {
  Grid_Panel_tag good;
  ASSERT_TRUE(Load(kOrderPanel, good));
  std::string deep = "<Config><Panel name=\"PanelOrder\">";
  for (int i = 0; i < 100000; ++i) deep += "<Item>";
  for (int i = 0; i < 100000; ++i) deep += "</Item>";
  deep += "</Panel></Config>";
  const std::string expected = "无法加载配置文件:" + UserPath();
  // EXPECT_EXIT runs the block in a child process. Both the load and the save must fail with the
  // same unloadable message. The child reports this through its exit code, because its state does
  // not reach the parent.
  EXPECT_EXIT(
      {
        Grid_Panel_tag panel;
        bool refused = !Load(deep, panel) && !SaveGridLayout(UserPath(), "panelorder", good, m_notify);
        exit(refused && messages == std::vector<std::string>{expected, expected} ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // Checked in the parent after the child ends: the refused save must not have rewritten the file.
  EXPECT_EQ(ReadUser(), deep);
}

TEST_F(GridLayoutTest, AFailedWriteKeepsTheOldFile) {
  Grid_Panel_tag panel;
  ASSERT_TRUE(Load(kOrderPanel, panel));
  panel.nFontSize = 26;
  // A full disk, as far as this process can tell.
  struct rlimit old;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit tiny = old;
  // A file size limit of 64 bytes makes any longer write fail. SIGXFSZ is ignored so that the
  // write returns an error instead of ending the process.
  tiny.rlim_cur = 64;
  void (*oldHandler)(int) = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
  bool saved = SaveGridLayout(UserPath(), "panelorder", panel, m_notify);
  // The limit and the handler are restored before any check, so the rest of the run writes files
  // normally.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved);
  EXPECT_EQ(ReadUser(), kOrderPanel);
  // No temporary file is left behind.
  std::string cmd = "ls '" + m_dir + "/config' | grep -c tmp >/dev/null";
  EXPECT_NE(system(cmd.c_str()), 0);
}

// WriteConfigItem matches the name attribute with case, and returns false without adding an
// element when nothing matches. On FontSize it writes only PaneName, so Length stays 3 and no
// other attribute is added. A CN item gets all five attributes.
TEST_F(GridLayoutTest, WriteConfigItemMatchesNamesExactlyAndAddsNothing) {
  TiXmlDocument doc;
  doc.Parse(
      R"(<C><Panel name="g"><Item name="FontSize" PaneName="20" Length="3"/><Item name="CN0" PaneName="a"/></Panel></C>)",
      nullptr, TIXML_ENCODING_LEGACY);
  TiXmlElement* panel = doc.RootElement()->FirstChildElement("Panel");
  EXPECT_FALSE(WriteConfigItem(panel, "cn0", "b", "1", "L", "0", "1"));
  EXPECT_FALSE(WriteConfigItem(panel, "CN1", "b", "1", "L", "0", "1"));
  EXPECT_TRUE(WriteConfigItem(panel, "FontSize", "25", "9", "R", "9", "9"));
  // The caption is passed in as GBK and appears in the printed document as UTF-8.
  EXPECT_TRUE(WriteConfigItem(panel, "CN0", Gbk("价格"), "44", "R", "2", "0"));
  TiXmlPrinter printer;
  printer.SetStreamPrinting();
  doc.Accept(&printer);
  EXPECT_EQ(std::string(printer.CStr()),
            "<C><Panel name=\"g\"><Item name=\"FontSize\" PaneName=\"25\" Length=\"3\" />"
            "<Item name=\"CN0\" PaneName=\"价格\" Length=\"44\" alignment=\"R\" Index=\"2\" IsVisible=\"0\" />"
            "</Panel></C>");
}

// FindGridColumnByIndex returns the vecItems position of the column shown at a display position.
// It returns the item count, 4 here, when no column has that position. GridDisplayOrder lists the
// item positions in display order.
TEST_F(GridLayoutTest, ColumnLookupsByPosition) {
  Grid_Panel_tag panel;
  ASSERT_TRUE(Load(kOrderPanel, panel));
  EXPECT_EQ(FindGridColumnByIndex(panel, 0), 0);
  EXPECT_EQ(FindGridColumnByIndex(panel, 1), 2);
  EXPECT_EQ(FindGridColumnByIndex(panel, 2), 1);
  EXPECT_EQ(FindGridColumnByIndex(panel, 9), 4);
  EXPECT_EQ(GridDisplayOrder(panel), (std::vector<int>{0, 2, 1, 3}));
}

}  // namespace
