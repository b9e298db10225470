/*
 * Tests of the XML settings files that CConfig writes and reads in its base directory. Most tests
 * either fill a CConfig, save it and compare it with a fresh one reloaded through the fixture, or
 * write a file by hand and check what the loader keeps and what a save makes of it. They pin GBK
 * names, exact output, reading of children by position, and limits on ports and field lengths.
 * They also cover defaults for corrupt or too deeply nested files, with the file kept aside as
 * .bad, replacement by rename, and a missing folder. XmlNestingWithin is also checked on its own.
 */
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "Config.h"
#include "ConfigTestUtil.h"

namespace {

using cfgtest::ConfigDirTest;
using cfgtest::Member;
using cfgtest::Server;

// Compares name, address, port and broker through two snapshots walked side by side, so equal
// entries must also come out of Snapshot in the same order.
bool SameServers(CLockMap<std::string, ServerAddressItem>& a, CLockMap<std::string, ServerAddressItem>& b) {
  auto x = a.Snapshot(), y = b.Snapshot();
  if (x.size() != y.size()) return false;
  for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j) {
    if (i->first != j->first || strcmp(i->second.ip, j->second.ip) != 0 || i->second.port != j->second.port ||
        strcmp(i->second.brokerid, j->second.brokerid) != 0)
      return false;
  }
  return true;
}

// Field by field, as the readers take them: an absent field reads as 0 or "".
std::string Values(const google::protobuf::Message& msg) {
  std::string out;
  const google::protobuf::Descriptor* d = msg.GetDescriptor();
  const google::protobuf::Reflection* r = msg.GetReflection();
  for (int i = 0; i < d->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* f = d->field(i);
    out += f->name() + "=";
    out += f->type() == google::protobuf::FieldDescriptor::TYPE_BYTES ? r->GetString(msg, f)
                                                                      : std::to_string(r->GetInt32(msg, f));
    out += "\n";
  }
  return out;
}

// Every setting that a file holds, with Chinese names where the files allow them.
void FillStore(CConfig& cfg) {
  cfg.m_mapTradeSvr.Set("电信交易", Server("127.0.0.1", 41205, "9999"));
  cfg.m_mapTradeSvr.Set("联通交易", Server("10.0.0.2", 41206, "8888"));
  cfg.m_mapQuoteSvr.Set("电信行情", Server("127.0.0.1", 41213, "9999"));
  cfg.m_strLastQuote = "电信行情";
  strcpy(cfg.m_szAddressAndPort, "127.0.0.1");
  cfg.m_nPort = 41220;
  strcpy(cfg.m_szLoginName, "交易员甲");
  cfg.m_InterFaceSet.set_orderdlgshowtype(1);
  cfg.m_InterFaceSet.set_enableclient(0);
  cfg.m_InterFaceSet.set_enablecontract(1);
  cfg.m_InterFaceSet.set_orderctrlsequnce("abcd");
  cfg.m_InterFaceSet.set_buqiclientno(8);
  cfg.m_InterFaceSet.set_taviorderstype(1);
  cfg.m_mapShortcut["a"] = ContractShortcutItem{"a", "ag"};
  cfg.m_mapShortcut["if"] = ContractShortcutItem{"if", "IF"};
  cfg.m_OrderParametorSet.set_orderpricezero(2);
  cfg.m_OrderParametorSet.set_ordermaxhands(500);
  cfg.m_OrderParametorSet.set_ordersetupaskbidprice(1);
  cfg.m_SystemParametorSet.set_enableother(1);
  cfg.m_SystemParametorSet.set_locktime(300);
  cfg.m_mapBatchGroup["甲组"] = {Member("1001", "SHFE", 2), Member("1002", "CFFEX", 1)};
  // An empty group here, and an empty tab below, check that empty lists also survive a round trip.
  cfg.m_mapBatchGroup["空组"] = {};
  // The tabs are not in alphabetical order, so a round trip must keep the order they were given
  // in.
  cfg.SetQuoteTabs({{"中金所", {"IF1409", "IF1410"}}, {"自定义", {}}, {"上期所", {"cu1409"}}});
}

void ExpectSameStore(CConfig& a, CConfig& b) {
  EXPECT_TRUE(SameServers(a.m_mapTradeSvr, b.m_mapTradeSvr));
  EXPECT_TRUE(SameServers(a.m_mapQuoteSvr, b.m_mapQuoteSvr));
  EXPECT_EQ(a.m_strLastQuote, b.m_strLastQuote);
  EXPECT_STREQ(a.m_szAddressAndPort, b.m_szAddressAndPort);
  EXPECT_EQ(a.m_nPort, b.m_nPort);
  EXPECT_STREQ(a.m_szLoginName, b.m_szLoginName);
  // Settings messages are compared through Values, so a field unset on one side and 0 on the other
  // does not count as a difference.
  EXPECT_EQ(Values(a.m_InterFaceSet), Values(b.m_InterFaceSet));
  EXPECT_EQ(Values(a.m_OrderParametorSet), Values(b.m_OrderParametorSet));
  EXPECT_EQ(Values(a.m_SystemParametorSet), Values(b.m_SystemParametorSet));
  ASSERT_EQ(a.m_mapShortcut.size(), b.m_mapShortcut.size());
  for (const auto& e : a.m_mapShortcut) {
    // The count is checked first, because operator[] on the next line would add a missing key.
    ASSERT_EQ(b.m_mapShortcut.count(e.first), 1u) << e.first;
    EXPECT_STREQ(e.second.product, b.m_mapShortcut[e.first].product);
  }
  ASSERT_EQ(a.m_mapBatchGroup.size(), b.m_mapBatchGroup.size());
  for (const auto& g : a.m_mapBatchGroup) {
    const auto& other = b.m_mapBatchGroup[g.first];
    ASSERT_EQ(g.second.size(), other.size()) << g.first;
    for (size_t i = 0; i < other.size(); ++i) {
      EXPECT_STREQ(g.second[i].cust, other[i].cust);
      EXPECT_STREQ(g.second[i].Exch, other[i].Exch);
      EXPECT_EQ(g.second[i].Hands, other[i].Hands);
    }
  }
  // Tabs are compared position by position, so their order matters.
  auto ta = a.GetQuoteTabs(), tb = b.GetQuoteTabs();
  ASSERT_EQ(ta.size(), tb.size());
  for (size_t i = 0; i < ta.size(); ++i) {
    EXPECT_EQ(ta[i].name, tb[i].name);
    EXPECT_EQ(ta[i].contracts, tb[i].contracts);
  }
}

class SettingsFiles : public ConfigDirTest {};

TEST_F(SettingsFiles, EveryFileRoundTripsWithChineseNamesInGbk) {
  // Two save-and-reload rounds: the first shows the files carry the store, the second that a
  // reloaded store writes back what it read.
  FillStore(cfg_);
  cfg_.SaveAll();
  CConfig next;
  Reload(next);
  ExpectSameStore(cfg_, next);
  next.SaveAll();
  CConfig third;
  Reload(third);
  ExpectSameStore(next, third);
  // DebugString also shows which fields are set, which Values cannot tell.
  EXPECT_EQ(next.m_InterFaceSet.DebugString(), third.m_InterFaceSet.DebugString());
  // A second save of the reloaded store writes the same files.
  const char* files[] = {"tradeaddressconfig.xml",     "loginconfig.xml",          "InterfaceSetup.xml",
                         "OrderParametorSetup.xml",    "SystemParametorSetup.xml", "BatchOrderConfig.xml",
                         "UserDefinedQuotationSet.xml"};
  std::vector<std::string> first;
  // The files written by the reloaded store, kept to compare with a second save.
  for (const char* f : files) first.push_back(Read(f));
  next.SaveAll();
  for (size_t i = 0; i < first.size(); ++i) EXPECT_EQ(Read(files[i]), first[i]) << files[i];
  // The names are stored as their GBK bytes ("电信交易" is 0xB5 0xE7 ...).
  EXPECT_NE(Read("tradeaddressconfig.xml").find("\xB5\xE7\xD0\xC5"), std::string::npos);
  EXPECT_NE(Read("BatchOrderConfig.xml").find("BatchOrderGroupConfig=\"甲组\""), std::string::npos);
}

TEST_F(SettingsFiles, ServerListIsWrittenInNameOrderWithItsSpelledElements) {
  // "b" is set before "a", yet "a" is written first: servers are written in name order.
  cfg_.m_mapTradeSvr.Set("b", Server("2.2.2.2", 2, "B"));
  cfg_.m_mapTradeSvr.Set("a", Server("1.1.1.1", 1, "A"));
  cfg_.m_strLastQuote = "q";
  cfg_.SaveTradeAddress();
  // The root element keeps the spelling the code writes, and an empty quote list becomes a
  // self-closing element.
  EXPECT_EQ(Read("tradeaddressconfig.xml"),
            "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n"
            "<tradeaddresconfig>\n"
            "    <tradesvr>\n"
            "        <Item name=\"a\" ip=\"1.1.1.1\" port=\"1\" brokerid=\"A\" />\n"
            "        <Item name=\"b\" ip=\"2.2.2.2\" port=\"2\" brokerid=\"B\" />\n"
            "    </tradesvr>\n"
            "    <quotesvr />\n"
            "    <lastquote lastquote=\"q\" />\n"
            "</tradeaddresconfig>\n");
}

TEST_F(SettingsFiles, ServerListLoaderReadsByPositionAndRefusesBadPorts) {
  // The loader takes the first child as the trade list, the second as the quote list and the
  // third, whatever its name (here "last"), for the last quote.
  Write("tradeaddressconfig.xml",
        "<tradeaddresconfig>"
        "<tradesvr>"
        "<Item name=\"s1\" ip=\"1.1.1.1\" port=\"100\" brokerid=\"b1\"/>"
        "<Item name=\"s1\" ip=\"2.2.2.2\" port=\"200\" brokerid=\"b2\"/>"
        "<Item name=\"big\" ip=\"3.3.3.3\" port=\"70000\" brokerid=\"b3\"/>"
        "<Item name=\"zero\" ip=\"4.4.4.4\" port=\"0\" brokerid=\"b4\"/>"
        "<Item name=\"long\" ip=\"1234567890123456789012345678901234567890\" port=\"5\" "
        "brokerid=\"12345678901234567890\"/>"
        "</tradesvr>"
        "<quotesvr><Item name=\"q\" ip=\"5.5.5.5\" port=\"300\" brokerid=\"\"/></quotesvr>"
        "<last lastquote=\"q\"/>"
        "</tradeaddresconfig>");
  cfgtest::LogWatch log;
  EXPECT_TRUE(cfg_.LoadTradeAddress());
  ServerAddressItem s;
  ASSERT_TRUE(cfg_.m_mapTradeSvr.Get("s1", s));
  EXPECT_STREQ(s.ip, "2.2.2.2") << "a later Item of the same name wins";
  EXPECT_EQ(s.port, 200);
  // 70000 is above 65535; cut to 16 bits it would become 70000 − 65536 = 4464, so the check is
  // that the server is dropped instead.
  EXPECT_FALSE(cfg_.m_mapTradeSvr.Get("big", s)) << "port 70000 is refused, not cut to 4464";
  // Port 0 is refused as well.
  EXPECT_FALSE(cfg_.m_mapTradeSvr.Get("zero", s));
  // The log line names both the server and the port.
  EXPECT_TRUE(log.Contains("\"big\""));
  EXPECT_TRUE(log.Contains("70000"));
  ASSERT_TRUE(cfg_.m_mapTradeSvr.Get("long", s));
  // Over-long values are cut: the address to 31 characters, the broker to 15.
  EXPECT_EQ(std::string(s.ip), "1234567890123456789012345678901");
  EXPECT_EQ(std::string(s.brokerid), "123456789012345");
  EXPECT_EQ(cfg_.m_mapQuoteSvr.Size(), 1u);
  EXPECT_EQ(cfg_.m_strLastQuote, "q");

  // "quotesvr" in first place is not read.
  CConfig other;
  other.SetBaseDir(dir_);
  // Here the quote list stands first, and the file yields no servers of either kind.
  Write("tradeaddressconfig.xml", "<r><quotesvr><Item name=\"q\" ip=\"5.5.5.5\" port=\"300\"/></quotesvr></r>");
  other.LoadTradeAddress();
  EXPECT_EQ(other.m_mapQuoteSvr.Size(), 0u);
  EXPECT_EQ(other.m_mapTradeSvr.Size(), 0u);
}

TEST_F(SettingsFiles, QuoteTabsKeepOnlyTheFiveTabNames) {
  // Only five tab names are kept. The loader drops other names, an entry with no name and elements
  // of another name; a name may repeat, and empty entries between commas are skipped.
  Write("UserDefinedQuotationSet.xml",
        "<UserDefinedQuotationSet>"
        "<UserDefineContract TabName=\"上期所\" Contract=\"cu1409,,al1409,\"/>"
        "<UserDefineContract TabName=\"上期所X\" Contract=\"cu1410,\"/>"
        "<UserDefineContract TabName=\"其他\" Contract=\"m1409,\"/>"
        "<UserDefineContract Contract=\"m1409,\"/>"
        "<Other TabName=\"大商所\" Contract=\"m1409,\"/>"
        "<UserDefineContract TabName=\"大商所\" Contract=\"\"/>"
        "<UserDefineContract TabName=\"郑商所\"/>"
        "<UserDefineContract TabName=\"中金所\" Contract=\"IF1409\"/>"
        "<UserDefineContract TabName=\"自定义\" Contract=\"IF1409,\"/>"
        "<UserDefineContract TabName=\"自定义\" Contract=\"IF1410,\"/>"
        "</UserDefinedQuotationSet>");
  cfg_.LoadUserDefinedQuotation();
  std::vector<QuoteTabItem> tabs = cfg_.GetQuoteTabs();
  // With "上期所X", "其他", the nameless entry and the Other element dropped, six tabs remain.
  ASSERT_EQ(tabs.size(), 6u);
  // "cu1409,,al1409," gives two contracts; an empty or missing Contract gives an empty tab.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"上期所", {"cu1409", "al1409"}}, {"大商所", {}},         {"郑商所", {}},
      {"中金所", {"IF1409"}},           {"自定义", {"IF1409"}}, {"自定义", {"IF1410"}},
  };
  for (size_t i = 0; i < tabs.size(); ++i) {
    EXPECT_EQ(tabs[i].name, expected[i].first);
    EXPECT_EQ(tabs[i].contracts, expected[i].second);
  }
}

TEST_F(SettingsFiles, QuoteTabContractsEndWithAComma) {
  cfg_.SetQuoteTabs({{"中金所", {"IF1409", "IF1410"}}, {"自定义", {}}});
  cfg_.SaveUserDefinedQuotation();
  // Every contract is followed by a comma, and an empty tab is written with an empty attribute.
  EXPECT_EQ(Read("UserDefinedQuotationSet.xml"),
            "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n"
            "<UserDefinedQuotationSet>\n"
            "    <UserDefineContract TabName=\"中金所\" Contract=\"IF1409,IF1410,\" />\n"
            "    <UserDefineContract TabName=\"自定义\" Contract=\"\" />\n"
            "</UserDefinedQuotationSet>\n");
}

// The children, named a to t, are read by position under fixed attribute names. The file also
// holds a comment, a shortcut key and product longer than seven characters, the key "cu" twice,
// and an extra attribute that a save must keep.
const char kInterfaceFile[] =
    "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n"
    "<!-- 界面设置 -->\n"
    "<InterfaceSetup>"
    "<a OrderDlgShowType=\"1\"/><b EnableClient=\"0\"/><c EnableContract=\"1\"/>"
    "<d EnableOC=\"1\"/><e EnablePrice=\"0\"/><f EnableBS=\"0\"/><g EnableHands=\"1\"/>"
    "<h OrderCtrlSequnce=\"dcba\"/><i PositionAfterOrder=\"2\"/><j PositionAfterClickQuotation=\"3\"/>"
    "<k ContractStay=\"1\"/><l ShowSeatNo=\"0\"/><m ShowTxCode=\"0\"/><n ShowSH=\"1\"/>"
    "<o DefaultSpeculate=\"1\"/><p QuotationUpType=\"0\"/><q GoToContractAfterCancel=\"1\"/>"
    "<r BuQiClientNo=\"6\"/>"
    "<s shortcuts=\"1\"><x shorcutkey=\"F1234567\" product=\"IFXXXXXXX\"/>"
    "<y shorcutkey=\"cu\" product=\"cu\"/><z shorcutkey=\"cu\" product=\"zz\"/></s>"
    "<t TaviOrderStype=\"0\" other=\"kept\"/>"
    "</InterfaceSetup>";

TEST_F(SettingsFiles, InterfaceFileReadsEachValueAtItsPosition) {
  Write("InterfaceSetup.xml", kInterfaceFile);
  EXPECT_TRUE(cfg_.LoadInterfaceSetup());
  const ConfigPb::ConfigInterFaceSet& s = cfg_.m_InterFaceSet;
  EXPECT_EQ(s.orderdlgshowtype(), 1);
  // has_enableclient shows that a "0" read from the file counts as set, not as absent.
  EXPECT_TRUE(s.has_enableclient());
  EXPECT_EQ(s.enableclient(), 0);
  EXPECT_EQ(s.enablecontract(), 1);
  EXPECT_EQ(s.orderctrlsequnce(), "dcba");
  EXPECT_EQ(s.positionafterclickquotation(), 3);
  EXPECT_EQ(s.buqiclientno(), 6);
  EXPECT_FALSE(s.has_enablebuqi());
  EXPECT_TRUE(s.has_taviorderstype());
  ASSERT_EQ(cfg_.m_mapShortcut.size(), 2u);
  EXPECT_STREQ(cfg_.m_mapShortcut["F123456"].product, "IFXXXXX") << "both cut to 7 characters";
  EXPECT_STREQ(cfg_.m_mapShortcut["cu"].product, "cu") << "the first of two equal keys wins";

  // Saved back to the same elements; the declaration, comment and other attributes stay.
  cfg_.m_InterFaceSet.set_enableclient(1);
  cfg_.SaveInterfaceSetup();
  std::string saved = Read("InterfaceSetup.xml");
  // The changed value is written into the element it was read from, at the same position.
  EXPECT_NE(saved.find("<b EnableClient=\"1\" />"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<c EnableContract=\"1\" />"), std::string::npos);
  EXPECT_NE(saved.find("<!-- 界面设置 -->"), std::string::npos);
  EXPECT_NE(saved.find("encoding=\"GBK\""), std::string::npos);
  EXPECT_NE(saved.find("other=\"kept\""), std::string::npos);
}

TEST_F(SettingsFiles, ShortcutChildrenAreRebuiltFromTheStore) {
  Write("InterfaceSetup.xml", kInterfaceFile);
  cfg_.LoadInterfaceSetup();
  // One deleted, two added: three entries for a list that had two children.
  cfg_.m_mapShortcut.erase("cu");
  cfg_.m_mapShortcut["a"] = ContractShortcutItem{"a", "ag"};
  cfg_.m_mapShortcut["ru"] = ContractShortcutItem{"ru", "ru"};
  cfg_.SaveInterfaceSetup();
  CConfig next;
  next.SetBaseDir(dir_);
  next.LoadInterfaceSetup();
  // After reload there are three shortcuts, "F123456", "a" and "ru": the children are rebuilt from
  // the store rather than edited in place, so "cu" is gone.
  ASSERT_EQ(next.m_mapShortcut.size(), 3u);
  EXPECT_EQ(next.m_mapShortcut.count("cu"), 0u) << "a deleted shortcut stays deleted";
  EXPECT_STREQ(next.m_mapShortcut["F123456"].product, "IFXXXXX");
  EXPECT_STREQ(next.m_mapShortcut["a"].product, "ag");
  EXPECT_STREQ(next.m_mapShortcut["ru"].product, "ru");
}

TEST_F(SettingsFiles, MissingOptionElementsAndAttributesAreCreatedOnSave) {
  // An order file with five option elements and none for double-click cancel.
  Write("OrderParametorSetup.xml",
        "<OrderParametorSetup><a OrderPriceZero=\"1\"/><b OrderHandsType=\"1\"/>"
        "<c MaxHands=\"100\"/><d PriceLimit=\"5\"/><e EnableShortClose=\"1\"/></OrderParametorSetup>");
  // The fourth system element has no attribute, so its value stays unset while the load still
  // succeeds.
  Write("SystemParametorSetup.xml",
        "<SystemParametorSetup><a WarnNormal=\"1\"/><b WarnAlert=\"1\"/><c WarnDangers=\"1\"/>"
        "<d/><e ShowErrorBox=\"2\"/><f ShowErrorBoxDelay=\"5\"/><g LockWindowTime=\"60\"/>"
        "</SystemParametorSetup>");
  cfg_.LoadOrderParametorSetup();
  EXPECT_EQ(cfg_.m_OrderParametorSet.ordermaxhands(), 100);
  // The fifth element's EnableShortClose is read into startshortcutkeyclose: the value is taken by
  // position, not by attribute name.
  EXPECT_EQ(cfg_.m_OrderParametorSet.startshortcutkeyclose(), 1);
  EXPECT_FALSE(cfg_.m_OrderParametorSet.has_dbclickcancel());
  EXPECT_TRUE(cfg_.LoadSystemParametorSetup());
  EXPECT_FALSE(cfg_.m_SystemParametorSet.has_enableother());
  EXPECT_EQ(cfg_.m_SystemParametorSet.locktime(), 60);

  // Values set only in the store must make the save create their elements and attributes, so a
  // fresh load reads them back.
  cfg_.m_OrderParametorSet.set_dbclickcancel(1);
  cfg_.m_OrderParametorSet.set_ordersetupaskbidprice(1);
  cfg_.m_SystemParametorSet.set_enableother(1);
  cfg_.SaveOrderParametorSetup();
  cfg_.SaveSystemParametorSetup();
  CConfig next;
  next.SetBaseDir(dir_);
  next.LoadOrderParametorSetup();
  next.LoadSystemParametorSetup();
  EXPECT_EQ(Values(next.m_OrderParametorSet), Values(cfg_.m_OrderParametorSet));
  EXPECT_EQ(next.m_SystemParametorSet.enableother(), 1);
  EXPECT_EQ(next.m_SystemParametorSet.locktime(), 60);
}

TEST_F(SettingsFiles, SystemFileMissingAnElementLoadsWhatItHas) {
  Write("SystemParametorSetup.xml",
        "<SystemParametorSetup><a WarnNormal=\"1\"/><b WarnAlert=\"0\"/></SystemParametorSetup>");
  // With only two elements present, the load reports failure but keeps the two values it read.
  EXPECT_FALSE(cfg_.LoadSystemParametorSetup());
  EXPECT_EQ(cfg_.m_SystemParametorSet.enablenormal(), 1);
  EXPECT_TRUE(cfg_.m_SystemParametorSet.has_enablewarn());
  EXPECT_FALSE(cfg_.m_SystemParametorSet.has_enabledangers());
}

TEST_F(SettingsFiles, LoginFileKeepsTheNameWithoutAnAddress) {
  // The svr element has no attributes, so the address stays empty and the port 0, while the name
  // is still read.
  Write("loginconfig.xml", "<loginconfig><svr/><login loginname=\"交易员乙\"/></loginconfig>");
  cfg_.LoadLoginConfig();
  EXPECT_STREQ(cfg_.m_szAddressAndPort, "");
  EXPECT_EQ(cfg_.m_nPort, 0);
  EXPECT_STREQ(cfg_.m_szLoginName, "交易员乙");
  // Saved with the attributes it lacked; an unset address and port are no error.
  cfg_.SaveLoginConfig();
  // The save adds the missing attributes as an empty address and port 0.
  EXPECT_NE(Read("loginconfig.xml").find("<svr addressandport=\"\" port=\"0\" />"), std::string::npos);
  {
    cfgtest::LogWatch quiet;
    CConfig again;
    again.SetBaseDir(dir_);
    again.LoadLoginConfig();
    EXPECT_STREQ(again.m_szLoginName, "交易员乙");
    // An empty address with port 0 loads back without a "refused" log line.
    EXPECT_FALSE(quiet.Contains("refused"));
  }

  Write("loginconfig.xml",
        "<loginconfig><svr addressandport=\"10.1.1.1\" port=\"70000\"/>"
        "<login loginname=\"123456789012345678901234567890123456\"/></loginconfig>");
  CConfig other;
  other.SetBaseDir(dir_);
  cfgtest::LogWatch log;
  other.LoadLoginConfig();
  EXPECT_STREQ(other.m_szAddressAndPort, "10.1.1.1");
  // The address is kept while the port is refused and logged.
  EXPECT_EQ(other.m_nPort, 0) << "70000 is refused, not cut to 4464";
  EXPECT_TRUE(log.Contains("70000"));
  // The 36-character name is cut to 32 characters.
  EXPECT_EQ(std::string(other.m_szLoginName), "12345678901234567890123456789012");
}

TEST_F(SettingsFiles, MissingFilesAreWrittenWholeAtExit) {
  strcpy(cfg_.m_szAddressAndPort, "127.0.0.1");
  cfg_.m_nPort = 41220;
  strcpy(cfg_.m_szLoginName, "trader");
  cfg_.m_InterFaceSet.set_taviorderstype(1);
  cfg_.m_mapShortcut["a"] = ContractShortcutItem{"a", "ag"};
  // With no files present, SaveAll writes each file whole, so the reload finds every value.
  cfg_.SaveAll();
  CConfig next;
  Reload(next);
  EXPECT_STREQ(next.m_szAddressAndPort, "127.0.0.1");
  EXPECT_EQ(next.m_nPort, 41220);
  EXPECT_STREQ(next.m_szLoginName, "trader");
  EXPECT_EQ(next.m_InterFaceSet.taviorderstype(), 1);
  EXPECT_STREQ(next.m_mapShortcut["a"].product, "ag");
}

TEST_F(SettingsFiles, CorruptFileGivesDefaultsALogLineAndIsKeptAside) {
  // One file is cut off inside a tag, and the other holds bytes that are not XML.
  const std::string corrupt = "<OrderParametorSetup><a OrderPriceZero=\"1\"";
  Write("OrderParametorSetup.xml", corrupt);
  Write("BatchOrderConfig.xml", "\xff\xfe garbage");
  cfgtest::LogWatch log;
  // LoadAll still succeeds, with defaults for both files and a log line naming each.
  EXPECT_TRUE(cfg_.LoadAll());
  EXPECT_FALSE(cfg_.m_OrderParametorSet.has_orderpricezero());
  EXPECT_TRUE(cfg_.m_mapBatchGroup.empty());
  EXPECT_TRUE(log.Contains("OrderParametorSetup.xml is not well-formed"));
  EXPECT_TRUE(log.Contains("BatchOrderConfig.xml is not well-formed"));

  // Before writing a sound file, the save copies the unreadable one to .bad.
  cfg_.SaveAll();
  EXPECT_EQ(Read("OrderParametorSetup.xml.bad"), corrupt) << "the unreadable file is not lost";
  CConfig next;
  Reload(next);
  EXPECT_TRUE(next.m_OrderParametorSet.has_orderpricezero()) << "a sound file replaces it";
}

// The parser descends one call per element level: a hundred thousand levels
// (700 KB) used to overflow the stack at every start. Run in a child, so that
// a crash fails the test instead of ending the run.
TEST_F(SettingsFiles, DeeplyNestedFileGivesDefaultsAndIsKeptAside) {
  const char* const files[] = {"tradeaddressconfig.xml",     "loginconfig.xml",          "InterfaceSetup.xml",
                               "OrderParametorSetup.xml",    "SystemParametorSetup.xml", "BatchOrderConfig.xml",
                               "UserDefinedQuotationSet.xml"};
  std::string deep = "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n<tradeaddresconfig>";
  // 100,000 opening tags of 3 bytes and 100,000 closing tags of 4 bytes give 700,000 bytes, plus
  // the declaration and the root.
  for (int i = 0; i < 100000; ++i) deep += "<a>";
  for (int i = 0; i < 100000; ++i) deep += "</a>";
  deep += "</tradeaddresconfig>\n";
  ASSERT_GT(deep.size(), 700000u);
  for (const char* file : files) {
    SCOPED_TRACE(file);
    Write(file, deep);
    // The child loads, saves, and exits with 0 only if the log names the file and the 64-level
    // limit; a crash in the child fails just this check.
    EXPECT_EXIT(
        {
          cfgtest::LogWatch log;
          CConfig cfg;
          Reload(cfg);
          cfg.SaveAll();
          exit(log.Contains(std::string(file) + " is nested deeper than 64 levels") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // The refused file is kept beside the new one, which holds none of the nested elements.
    EXPECT_EQ(Read((std::string(file) + ".bad").c_str()), deep) << "the refused file is not lost";
    std::string saved = Read(file);
    EXPECT_NE(saved, deep);
    EXPECT_EQ(saved.find("<a>"), std::string::npos);
    // The copy is removed so that each file in the loop starts without one.
    unlink(Path((std::string(file) + ".bad").c_str()).c_str());
  }
}

TEST(XmlNesting, CountsElementLevelsOnly) {
  // Only element tags add a level. Declarations, processing instructions, comments, CDATA, DOCTYPE
  // and quoted attribute text do not, and stray closing tags never take the depth below zero. An
  // unclosed fourth tag still counts, and reading stops at a zero byte because the text is passed
  // as a C string.
  const struct {
    const char* what;
    std::string text;
    bool within;  // at most 3 levels
  } cases[] = {
      {"three levels", "<a><b><c/></b></a>", true},
      {"four levels", "<a><b><c><d>x</d></c></b></a>", false},
      {"siblings do not add up", "<a><b/><b></b><b><c></c></b><b/></a>", true},
      {"self-closing with attributes", "<a><b><c x=\"1\" y='2' /><c/><c /></b></a>", true},
      {"declaration and processing", "<?xml version=\"1.0\" encoding=\"GBK\" ?><?pi <a><b><c><d> ?><a/>", true},
      {"comment", "<a><!-- <b><c><d><e> --><b/></a>", true},
      {"cdata", "<a><![CDATA[<b><c><d><e>]]><b/></a>", true},
      {"doctype", "<!DOCTYPE a><a><b><c/></b></a>", true},
      {"quoted '>' and '/>'", "<a v=\"/>\"><b w='>'><c><d></d></c></b></a>", false},
      {"quoted '<' ", "<a v=\"<b><c><d>\"><b/></a>", true},
      {"GBK text and names", "<a \xB5\xE7=\"\xD0\xC5\"><\xB5\xE7><c>\xC9\xCF\xC6\xDA</c></\xB5\xE7></a>", true},
      {"cut short inside the fourth", "<a><b><c><d", false},
      {"stray closing tags", "</x></y><a><b><c/></b></a>", true},
      {"depth after a zero byte is not read", std::string("<a><b>\0<c><d>", 13), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case is checked against a limit of 3 levels.
    EXPECT_EQ(configfile::XmlNestingWithin(c.text.c_str(), 3), c.within);
  }
}

TEST_F(SettingsFiles, SaveReplacesTheFileInOneStep) {
  FillStore(cfg_);
  cfg_.SaveAll();
  // A link to the old file keeps the old content: the new file was renamed over it,
  // never rewritten in place, so a crash mid-write leaves the old file whole.
  std::string path = Path("tradeaddressconfig.xml"), link = path + ".old";
  // A hard link keeps the old file's content reachable after the save.
  ASSERT_EQ(::link(path.c_str(), link.c_str()), 0);
  std::string before = cfgtest::ReadAll(path);
  // Clearing the trade servers makes the new file differ from the old one.
  cfg_.m_mapTradeSvr.Clear();
  cfg_.SaveAll();
  EXPECT_EQ(cfgtest::ReadAll(link), before);
  EXPECT_NE(cfgtest::ReadAll(path), before);
  // No temporary file is left behind.
  DIR* d = opendir(dir_.c_str());
  ASSERT_NE(d, nullptr);
  while (dirent* e = readdir(d)) EXPECT_EQ(std::string(e->d_name).find(".tmp"), std::string::npos) << e->d_name;
  closedir(d);
}

TEST_F(SettingsFiles, MissingFolderIsReportedAndNothingElseHappens) {
  CConfig cfg;
  // A folder that does not exist.
  cfg.SetBaseDir(dir_ + "absent");
  FillStore(cfg);
  cfgtest::LogWatch log;
  cfg.SaveAll();
  // The save logs that it cannot write, does not create the folder, and leaves the store's values
  // as they were.
  EXPECT_TRUE(log.Contains("cannot write"));
  EXPECT_FALSE(cfgtest::Exists(dir_ + "absent"));
  EXPECT_EQ(cfg.m_mapTradeSvr.Size(), 2u);
}

}  // namespace
