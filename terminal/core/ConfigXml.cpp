// XML settings files: server lists, login, the three option files, customer
// groups and quote tabs. Every file is GBK, so TinyXML parses it in its legacy
// encoding; texts go in and out as the bytes they hold.
#include <tinyxml.h>

#include <cstdio>
#include <cstring>

#include "Config.h"
#include "ConfigFileUtil.h"
#include "Log.h"
#include "SList.h"

using configfile::Atoi;
using configfile::CopyField;
using configfile::FieldText;

namespace {

// File names are passed to FilePath; the same pointers are the keys of m_setCorrupt.
const char kTradeAddressFile[] = "tradeaddressconfig.xml";
const char kLoginFile[] = "loginconfig.xml";
const char kInterfaceFile[] = "InterfaceSetup.xml";
const char kOrderParamFile[] = "OrderParametorSetup.xml";
const char kSystemParamFile[] = "SystemParametorSetup.xml";
const char kBatchOrderFile[] = "BatchOrderConfig.xml";
const char kQuoteTabFile[] = "UserDefinedQuotationSet.xml";

// Settings files are small; anything larger is not one of ours.
const size_t kMaxXmlSize = 16 * 1024 * 1024;
// Written files can be read and written by their owner and read by everyone else.
const unsigned kXmlMode = 0644;

// The only tab names the quote-tab file may hold, in the order they are tried.
const char* const kQuoteTabNames[] = {"上期所", "大商所", "郑商所", "中金所", "自定义"};

// One value of an option file: the attribute that carries it at its position
// and the option record's field (null: the shortcut list).
struct OptionPos {
  const char* attr;
  const char* field;
};

// Entry i describes the root's i-th child element. Option files are matched by position, not by
// element name, so entries must not be reordered. The entry with a null field is the element whose
// children hold the shortcut list.
const OptionPos kInterfacePos[] = {
    {"OrderDlgShowType", "OrderDlgShowType"},
    {"EnableClient", "EnableClient"},
    {"EnableContract", "EnableContract"},
    {"EnableOC", "EnableOC"},
    {"EnablePrice", "EnablePrice"},
    {"EnableBS", "EnableBS"},
    {"EnableHands", "EnableHands"},
    {"OrderCtrlSequnce", "OrderCtrlSequnce"},
    {"PositionAfterOrder", "PositionAfterOrder"},
    {"PositionAfterClickQuotation", "PositionAfterClickQuotation"},
    {"ContractStay", "ContractStay"},
    {"ShowSeatNo", "ShowSeatNo"},
    {"ShowTxCode", "ShowTxCode"},
    {"ShowSH", "ShowSH"},
    {"DefaultSpeculate", "DefaultSpeculate"},
    {"QuotationUpType", "QuotationUpType"},
    {"GoToContractAfterCancel", "GoToContractAfterCancel"},
    {"BuQiClientNo", "BuQiClientNo"},
    {"shortcuts", nullptr},
    {"TaviOrderStype", "TaviOrderStype"},
};

// Here attribute names and record fields differ: for example, the MaxHands attribute fills
// OrderMaxHands.
const OptionPos kOrderParamPos[] = {
    {"OrderPriceZero", "OrderPriceZero"},
    {"OrderHandsType", "SendHandsType"},
    {"MaxHands", "OrderMaxHands"},
    {"PriceLimit", "OrderPriceLimit"},
    {"EnableShortClose", "StartShortcutKeyClose"},
    {"ClickCancelOrder", "DBClickCancel"},
    {"StartupComboKeyOrder", "SetupShortcutComboKey"},
    {"OpenShortupKey", "ShortcutOpenKey"},
    {"CloseShortupKey", "ShortcutCloseKey"},
    {"CloseTShortupKey", "ShortcutCloseTodayKey"},
    {"OrderPriceAutoJust", "OrderSetupAskBidPrice"},
};

// LoadSystemParametorSetup reports success only when all seven positions are present in the file.
const OptionPos kSystemParamPos[] = {
    {"WarnNormal", "EnableNormal"}, {"WarnAlert", "EnableWarn"},          {"WarnDangers", "EnableDangers"},
    {"WarnOther", "EnableOther"},   {"ShowErrorBox", "ShowErrorDlgType"}, {"ShowErrorBoxDelay", "DelayTime"},
    {"LockWindowTime", "LockTime"},
};

template <size_t N>
constexpr int CountOf(const OptionPos (&)[N]) {
  return static_cast<int>(N);
}

const google::protobuf::FieldDescriptor* FieldOf(const google::protobuf::Message& msg, const char* name) {
  return msg.GetDescriptor()->FindFieldByName(name);
}

// A field name the record lacks is ignored. A bytes field takes the text as it is; any other field
// gets Atoi's int32, so "abc" stores 0.
void SetOption(google::protobuf::Message& msg, const char* name, const char* text) {
  const google::protobuf::FieldDescriptor* fd = FieldOf(msg, name);
  if (fd == nullptr) return;
  if (fd->type() == google::protobuf::FieldDescriptor::TYPE_BYTES)
    msg.GetReflection()->SetString(&msg, fd, text);
  else
    msg.GetReflection()->SetInt32(&msg, fd, Atoi(text));
}

// This mirrors SetOption: bytes fields are written as text and all other fields as int32, and an
// unknown field leaves the attribute untouched.
void WriteOption(const google::protobuf::Message& msg, const char* name, TiXmlElement* elem, const char* attr) {
  const google::protobuf::FieldDescriptor* fd = FieldOf(msg, name);
  if (fd == nullptr) return;
  if (fd->type() == google::protobuf::FieldDescriptor::TYPE_BYTES)
    elem->SetAttribute(attr, msg.GetReflection()->GetString(msg, fd).c_str());
  else
    elem->SetAttribute(attr, msg.GetReflection()->GetInt32(msg, fd));
}

// Position i of the root's child elements, walked by position only.
template <class Fn>
int WalkPositions(TiXmlElement* root, int count, Fn fn) {
  // Returns how many positions were visited. That is less than count when the root has fewer
  // children; children beyond count are ignored.
  TiXmlElement* elem = root->FirstChildElement();
  int i = 0;
  for (; i < count && elem != nullptr; ++i) {
    fn(i, elem);
    elem = elem->NextSiblingElement();
  }
  return i;
}

// The element at every position, appended where the document lacks it.
template <class Fn>
void WalkPositionsCreating(TiXmlElement* root, const OptionPos* pos, int count, Fn fn) {
  TiXmlElement* elem = root->FirstChildElement();
  for (int i = 0; i < count; ++i) {
    // Missing positions are appended and named after pos[i].attr. Elements that already exist keep
    // their names and any attributes fn does not set.
    if (elem == nullptr) elem = root->LinkEndChild(new TiXmlElement(pos[i].attr))->ToElement();
    fn(i, elem);
    elem = elem->NextSiblingElement();
  }
}

// Every settings file is GBK and says so: without the declaration a standard
// XML reader takes the names for UTF-8.
void NewDocument(TiXmlDocument& doc, const char* rootName) {
  // Clear drops anything LoadXmlForSave parsed before it failed, so the new document starts empty.
  doc.Clear();
  doc.LinkEndChild(new TiXmlDeclaration("1.0", "GBK", ""));
  doc.LinkEndChild(new TiXmlElement(rootName));
}

bool HasDeclaration(const TiXmlDocument& doc) {
  // Only a declaration that comes before the first element counts.
  for (const TiXmlNode* node = doc.FirstChild(); node != nullptr; node = node->NextSibling()) {
    if (node->ToDeclaration() != nullptr) return true;
    if (node->ToElement() != nullptr) return false;
  }
  return false;
}

}  // namespace

bool CConfig::LoadXml(const char* fileName, TiXmlDocument& doc) {
  std::string path = FilePath(fileName);
  std::string data;
  // FILE_NOT_REGULAR falls through to ReadFile, whose failure marks the file corrupt.
  switch (configfile::StatFile(path)) {
    case configfile::FILE_MISSING:
      // A missing or empty file is not marked corrupt, because there is nothing in it worth
      // keeping as .bad.
      configfile::Log("settings file %s is missing: its defaults are used", path.c_str());
      return false;
    case configfile::FILE_EMPTY:
      configfile::Log("settings file %s is empty: its defaults are used", path.c_str());
      return false;
    default:
      break;
  }
  // ReadFile also fails for files larger than kMaxXmlSize; such a file is marked corrupt too.
  if (!configfile::ReadFile(path, data, kMaxXmlSize)) {
    configfile::Log("settings file %s cannot be read: its defaults are used", path.c_str());
    m_setCorrupt.insert(fileName);
    return false;
  }
  // This runs before Parse because the parser recurses once per level; a deeper file is refused
  // here rather than parsed.
  if (!configfile::XmlNestingWithin(data.c_str(), configfile::kMaxXmlDepth)) {
    configfile::Log(
        "settings file %s is nested deeper than %d levels: its defaults are used; "
        "the file is kept as %s.bad when the settings are saved",
        path.c_str(), configfile::kMaxXmlDepth, path.c_str());
    m_setCorrupt.insert(fileName);
    return false;
  }
  // In the legacy encoding the GBK bytes are kept as they are, with no conversion.
  doc.Parse(data.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  if (doc.Error() || doc.RootElement() == nullptr) {
    configfile::Log(
        "settings file %s is not well-formed (%s, row %d): its defaults are used; "
        "the file is kept as %s.bad when the settings are saved",
        path.c_str(), doc.Error() ? doc.ErrorDesc() : "no root element", doc.ErrorRow(), path.c_str());
    m_setCorrupt.insert(fileName);
    return false;
  }
  return true;
}

// Save functions load the existing file so that elements and attributes they do not write survive.
// A missing or empty file returns false without being marked. Any other failure marks the file, so
// the caller's fresh document replaces it and WriteXml first moves the old file to .bad.
bool CConfig::LoadXmlForSave(const char* fileName, TiXmlDocument& doc) {
  std::string path = FilePath(fileName);
  if (configfile::StatFile(path) != configfile::FILE_PRESENT) return false;
  std::string data;
  if (configfile::ReadFile(path, data, kMaxXmlSize) &&
      configfile::XmlNestingWithin(data.c_str(), configfile::kMaxXmlDepth)) {
    doc.Parse(data.c_str(), nullptr, TIXML_ENCODING_LEGACY);
    if (!doc.Error() && doc.RootElement() != nullptr) return true;
  }
  m_setCorrupt.insert(fileName);
  return false;
}

// The mark is erased before the rename, so each marking moves the file aside at most once. A
// failed rename is not logged, and the atomic write then replaces the file.
void CConfig::PreserveCorrupt(const char* fileName) {
  auto it = m_setCorrupt.find(fileName);
  if (it == m_setCorrupt.end()) return;
  m_setCorrupt.erase(it);
  std::string path = FilePath(fileName);
  std::string aside = path + ".bad";
  if (rename(path.c_str(), aside.c_str()) == 0)
    configfile::Log("unreadable settings file %s kept as %s", path.c_str(), aside.c_str());
}

bool CConfig::WriteXml(const char* fileName, const TiXmlDocument& doc) {
  TiXmlPrinter printer;
  doc.Accept(&printer);
  std::string path = FilePath(fileName);
  std::string data(printer.CStr(), printer.Size());
  // A file written without one (by an earlier version) gets it back.
  if (!HasDeclaration(doc)) data.insert(0, "<?xml version=\"1.0\" encoding=\"GBK\" ?>\n");
  // The corrupt file is moved aside before the write, so it survives as .bad while the new file
  // takes its path.
  PreserveCorrupt(fileName);
  return configfile::WriteFileAtomic(path, data, kXmlMode);
}

// An item with a bad port is logged and skipped. A missing name becomes the empty key, and a later
// item with the same name overwrites an earlier one through Set. Missing ip or brokerid leave
// empty fields.
bool CConfig::LoadServerList(TiXmlElement* list, CLockMap<std::string, ServerAddressItem>& map, const char* what) {
  for (TiXmlElement* item = list->FirstChildElement(); item != nullptr; item = item->NextSiblingElement()) {
    const char* name = item->Attribute("name");
    ServerAddressItem server;
    memset(&server, 0, sizeof(server));
    CopyField(server.ip, sizeof(server.ip), item->Attribute("ip"));
    CopyField(server.brokerid, sizeof(server.brokerid), item->Attribute("brokerid"));
    std::string reason;
    if (!ParsePort(item->Attribute("port"), server.port, &reason)) {
      configfile::Log("%s server \"%s\" in %s skipped: %s", what, name ? name : "", kTradeAddressFile, reason.c_str());
      continue;
    }
    map.Set(name ? name : "", server);
  }
  return true;
}

// Returns false only when LoadXml fails. The first child is read only if it is named tradesvr and
// the second only if it is named quotesvr; the third is read for its lastquote attribute whatever
// its name.
bool CConfig::LoadTradeAddress() {
  TiXmlDocument doc;
  if (!LoadXml(kTradeAddressFile, doc)) return false;
  TiXmlElement* trade = doc.RootElement()->FirstChildElement();
  if (trade == nullptr) return true;
  if (strcmp(trade->Value(), "tradesvr") == 0) LoadServerList(trade, m_mapTradeSvr, "trade");
  TiXmlElement* quote = trade->NextSiblingElement();
  if (quote == nullptr) return true;
  if (strcmp(quote->Value(), "quotesvr") == 0) LoadServerList(quote, m_mapQuoteSvr, "market-data");
  TiXmlElement* last = quote->NextSiblingElement();
  if (last != nullptr && last->Attribute("lastquote") != nullptr) m_strLastQuote = last->Attribute("lastquote");
  return true;
}

void CConfig::SaveTradeAddress() {
  TiXmlDocument doc;
  // Unlike the option files, this file is rebuilt whole from the maps, so content the loader does
  // not read is dropped.
  NewDocument(doc, "tradeaddresconfig");
  TiXmlElement* root = doc.RootElement();
  struct {
    const char* element;
    CLockMap<std::string, ServerAddressItem>* map;
  } lists[] = {{"tradesvr", &m_mapTradeSvr}, {"quotesvr", &m_mapQuoteSvr}};
  for (const auto& list : lists) {
    TiXmlElement* parent = root->LinkEndChild(new TiXmlElement(list.element))->ToElement();
    for (const auto& entry : list.map->Snapshot()) {
      TiXmlElement* item = parent->LinkEndChild(new TiXmlElement("Item"))->ToElement();
      item->SetAttribute("name", entry.first.c_str());
      item->SetAttribute("ip", FieldText(entry.second.ip, sizeof(entry.second.ip)).c_str());
      item->SetAttribute("port", entry.second.port);
      item->SetAttribute("brokerid", FieldText(entry.second.brokerid, sizeof(entry.second.brokerid)).c_str());
    }
  }
  TiXmlElement* last = root->LinkEndChild(new TiXmlElement("lastquote"))->ToElement();
  last->SetAttribute("lastquote", m_strLastQuote.c_str());
  WriteXml(kTradeAddressFile, doc);
}

bool CConfig::LoadLoginConfig() {
  TiXmlDocument doc;
  // An unusable file still returns true; the fields keep the values they already had.
  if (!LoadXml(kLoginFile, doc)) return true;
  TiXmlElement* server = doc.RootElement()->FirstChildElement();
  if (server == nullptr) return true;
  const char* address = server->Attribute("addressandport");
  if (address != nullptr) {
    // The address is stored even when its port is refused; only m_nPort falls back to 0.
    CopyField(m_szAddressAndPort, sizeof(m_szAddressAndPort), address);
    const char* portText = server->Attribute("port");
    std::string reason;
    unsigned short port = 0;
    // No address, or no port: nothing is configured, so there is nothing to refuse.
    if (portText == nullptr || *address == '\0') {
      m_nPort = 0;
    } else if (ParsePort(portText, port, &reason)) {
      m_nPort = port;
    } else {
      m_nPort = 0;
      configfile::Log("back-office port in %s refused: %s", kLoginFile, reason.c_str());
    }
  }
  TiXmlElement* login = server->NextSiblingElement();
  if (login != nullptr && login->Attribute("loginname") != nullptr) {
    memset(m_szLoginName, 0, sizeof(m_szLoginName));
    CopyField(m_szLoginName, 33, login->Attribute("loginname"));
  }
  return true;
}

void CConfig::SaveLoginConfig() {
  // Position 0 is the server element and position 1 the login element, matching what
  // LoadLoginConfig reads.
  static const OptionPos pos[] = {{"server", nullptr}, {"login", nullptr}};
  TiXmlDocument doc;
  // The parsed file is reused, so attributes this function does not set survive the save.
  if (!LoadXmlForSave(kLoginFile, doc)) NewDocument(doc, "loginconfig");
  WalkPositionsCreating(doc.RootElement(), pos, 2, [this](int i, TiXmlElement* elem) {
    if (i == 0) {
      elem->SetAttribute("addressandport", FieldText(m_szAddressAndPort, sizeof(m_szAddressAndPort)).c_str());
      elem->SetAttribute("port", m_nPort);
    } else {
      elem->SetAttribute("loginname", FieldText(m_szLoginName, sizeof(m_szLoginName)).c_str());
    }
  });
  WriteXml(kLoginFile, doc);
}

bool CConfig::LoadInterfaceSetup() {
  TiXmlDocument doc;
  if (!LoadXml(kInterfaceFile, doc)) return false;
  WalkPositions(doc.RootElement(), CountOf(kInterfacePos), [this](int i, TiXmlElement* elem) {
    const OptionPos& p = kInterfacePos[i];
    const char* value = elem->Attribute(p.attr);
    // An element without the expected attribute is skipped entirely. For the shortcut position
    // this means its children are not read either.
    if (value == nullptr) return;
    if (p.field != nullptr) {
      SetOption(m_InterFaceSet, p.field, value);
      return;
    }
    for (TiXmlElement* child = elem->FirstChildElement(); child != nullptr; child = child->NextSiblingElement()) {
      ContractShortcutItem item;
      CopyField(item.key, sizeof(item.key), child->Attribute("shorcutkey"));
      CopyField(item.product, sizeof(item.product), child->Attribute("product"));
      // emplace keeps the first item when keys repeat; a longer key is cut to the width of
      // item.key before it is used as the map key.
      m_mapShortcut.emplace(FieldText(item.key, sizeof(item.key)), item);
    }
  });
  return true;
}

void CConfig::SaveInterfaceSetup() {
  TiXmlDocument doc;
  if (!LoadXmlForSave(kInterfaceFile, doc)) NewDocument(doc, "InterfaceSetup");
  WalkPositionsCreating(doc.RootElement(), kInterfacePos, CountOf(kInterfacePos), [this](int i, TiXmlElement* elem) {
    const OptionPos& p = kInterfacePos[i];
    if (p.field != nullptr) {
      WriteOption(m_InterFaceSet, p.field, elem, p.attr);
      return;
    }
    // The loader skips the shortcut element when this attribute is absent, so the attribute is
    // added to keep the rebuilt list readable on the next load.
    if (elem->Attribute(p.attr) == nullptr) elem->SetAttribute(p.attr, "");
    // The children are the shortcut list: rebuilt, so deleted ones stay deleted.
    elem->Clear();
    for (const auto& entry : m_mapShortcut) {
      // CopyField cuts a longer key to 7 bytes plus a terminator.
      char key[8];
      CopyField(key, sizeof(key), entry.first.c_str());
      TiXmlElement* child = elem->LinkEndChild(new TiXmlElement("Item"))->ToElement();
      child->SetAttribute("shorcutkey", key);
      child->SetAttribute("product", FieldText(entry.second.product, sizeof(entry.second.product)).c_str());
    }
  });
  WriteXml(kInterfaceFile, doc);
}

bool CConfig::LoadOrderParametorSetup() {
  TiXmlDocument doc;
  // A missing or bad file still returns true, and the option record keeps its defaults.
  if (!LoadXml(kOrderParamFile, doc)) return true;
  WalkPositions(doc.RootElement(), CountOf(kOrderParamPos), [this](int i, TiXmlElement* elem) {
    const char* value = elem->Attribute(kOrderParamPos[i].attr);
    if (value != nullptr) SetOption(m_OrderParametorSet, kOrderParamPos[i].field, value);
  });
  return true;
}

void CConfig::SaveOrderParametorSetup() {
  TiXmlDocument doc;
  if (!LoadXmlForSave(kOrderParamFile, doc)) NewDocument(doc, "OrderParametorSetup");
  WalkPositionsCreating(doc.RootElement(), kOrderParamPos, CountOf(kOrderParamPos), [this](int i, TiXmlElement* elem) {
    WriteOption(m_OrderParametorSet, kOrderParamPos[i].field, elem, kOrderParamPos[i].attr);
  });
  WriteXml(kOrderParamFile, doc);
}

bool CConfig::LoadSystemParametorSetup() {
  TiXmlDocument doc;
  if (!LoadXml(kSystemParamFile, doc)) return false;
  int found = WalkPositions(doc.RootElement(), CountOf(kSystemParamPos), [this](int i, TiXmlElement* elem) {
    const char* value = elem->Attribute(kSystemParamPos[i].attr);
    if (value != nullptr) SetOption(m_SystemParametorSet, kSystemParamPos[i].field, value);
  });
  // Values found at the positions that are present have already been applied even when this
  // returns false.
  return found == CountOf(kSystemParamPos);
}

void CConfig::SaveSystemParametorSetup() {
  TiXmlDocument doc;
  if (!LoadXmlForSave(kSystemParamFile, doc)) NewDocument(doc, "SystemParametorSetup");
  WalkPositionsCreating(doc.RootElement(), kSystemParamPos, CountOf(kSystemParamPos),
                        [this](int i, TiXmlElement* elem) {
                          WriteOption(m_SystemParametorSet, kSystemParamPos[i].field, elem, kSystemParamPos[i].attr);
                        });
  WriteXml(kSystemParamFile, doc);
}

bool CConfig::LoadBatchOrderConfig() {
  TiXmlDocument doc;
  // Returns true even when the file cannot be loaded; m_mapBatchGroup is then left as it was.
  if (!LoadXml(kBatchOrderFile, doc)) return true;
  for (TiXmlElement* group = doc.RootElement()->FirstChildElement(); group != nullptr;
       group = group->NextSiblingElement()) {
    const char* name = group->Attribute("BatchOrderGroupConfig");
    std::vector<GroupCustInfo> members;
    for (TiXmlElement* m = group->FirstChildElement(); m != nullptr; m = m->NextSiblingElement()) {
      GroupCustInfo info;
      memset(&info, 0, sizeof(info));
      CopyField(info.cust, sizeof(info.cust), m->Attribute("cust"));
      CopyField(info.Exch, sizeof(info.Exch), m->Attribute("Exch"));
      // A missing Hands attribute reads as 0, because Atoi maps null to 0.
      info.Hands = Atoi(m->Attribute("Hands"));
      members.push_back(info);
    }
    // A group without a name is stored under the empty string; a repeated name replaces the
    // earlier group's members.
    m_mapBatchGroup[name ? name : ""] = members;
  }
  return true;
}

void CConfig::SaveBatchOrderConfig() {
  TiXmlDocument doc;
  // Rebuilt whole from m_mapBatchGroup; nothing from the old file is kept.
  NewDocument(doc, "BatchOrderConfig");
  TiXmlElement* root = doc.RootElement();
  for (const auto& group : m_mapBatchGroup) {
    TiXmlElement* g = root->LinkEndChild(new TiXmlElement("BatchOrderGroupConfig"))->ToElement();
    g->SetAttribute("BatchOrderGroupConfig", group.first.c_str());
    for (const GroupCustInfo& info : group.second) {
      TiXmlElement* m = g->LinkEndChild(new TiXmlElement("GroupCustInfo"))->ToElement();
      m->SetAttribute("cust", FieldText(info.cust, sizeof(info.cust)).c_str());
      m->SetAttribute("Exch", FieldText(info.Exch, sizeof(info.Exch)).c_str());
      m->SetAttribute("Hands", info.Hands);
    }
  }
  WriteXml(kBatchOrderFile, doc);
}

bool CConfig::LoadUserDefinedQuotation() {
  std::vector<QuoteTabItem> tabs;
  TiXmlDocument doc;
  // When loading fails, tabs stays empty and SetQuoteTabs still receives it, so the tab list ends
  // up empty.
  if (LoadXml(kQuoteTabFile, doc)) {
    for (TiXmlElement* elem = doc.RootElement()->FirstChildElement("UserDefineContract"); elem != nullptr;
         elem = elem->NextSiblingElement("UserDefineContract")) {
      const char* name = elem->Attribute("TabName");
      const char* known = nullptr;
      for (const char* candidate : kQuoteTabNames) {
        if (name != nullptr && strcmp(name, candidate) == 0) {
          known = candidate;
          break;
        }
      }
      // Tabs whose names are not in kQuoteTabNames are dropped. A known name that appears twice
      // yields two tabs.
      if (known == nullptr) continue;
      QuoteTabItem tab;
      tab.name = known;
      const char* contracts = elem->Attribute("Contract");
      CSList fields;
      fields.Split(contracts ? contracts : "", ',');
      for (const std::string& field : fields.m_list) {
        // Only fields that are exactly one blank are dropped.
        if (field != " ") tab.contracts.push_back(field);
      }
      tabs.push_back(tab);
    }
  }
  SetQuoteTabs(tabs);
  return true;
}

void CConfig::SaveUserDefinedQuotation() {
  TiXmlDocument doc;
  NewDocument(doc, "UserDefinedQuotationSet");
  TiXmlElement* root = doc.RootElement();
  for (const QuoteTabItem& tab : GetQuoteTabs()) {
    TiXmlElement* elem = root->LinkEndChild(new TiXmlElement("UserDefineContract"))->ToElement();
    std::string contracts;
    // Every code is followed by a comma, the last one included: {"a","b"} is written as "a,b,".
    for (const std::string& code : tab.contracts) contracts += code + ",";
    elem->SetAttribute("TabName", tab.name.c_str());
    elem->SetAttribute("Contract", contracts.c_str());
  }
  WriteXml(kQuoteTabFile, doc);
}
