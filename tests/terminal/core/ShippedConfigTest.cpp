// The settings files installed with the program load, and persist every
// setting without any element having to be added.
#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstring>
#include <set>
#include <string>

#include "Config.h"
#include "ConfigTestUtil.h"

namespace {

std::string ShippedDir() { return std::string(KESTRUM_SOURCE_DIR) + "/terminal/res/config/"; }

const char* const kXmlFiles[] = {"tradeaddressconfig.xml",     "loginconfig.xml",          "InterfaceSetup.xml",
                                 "OrderParametorSetup.xml",    "SystemParametorSetup.xml", "BatchOrderConfig.xml",
                                 "UserDefinedQuotationSet.xml"};

// Sets every field of an option record to a value no shipped file holds.
void SetAll(google::protobuf::Message& msg) {
  const google::protobuf::Descriptor* d = msg.GetDescriptor();
  for (int i = 0; i < d->field_count(); ++i) {
    const google::protobuf::FieldDescriptor* f = d->field(i);
    if (f->type() == google::protobuf::FieldDescriptor::TYPE_BYTES)
      msg.GetReflection()->SetString(&msg, f, "dcba");
    else
      msg.GetReflection()->SetInt32(&msg, f, 7000 + i);
  }
}

// Every element of a file as "path/Element@attribute" (one entry per
// attribute, and "path/Element" for each element).
void CollectShape(const TiXmlElement* element, const std::string& parent, std::set<std::string>& shape) {
  const std::string path = parent + "/" + element->Value();
  shape.insert(path);
  for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
    shape.insert(path + "@" + a->Name());
  for (const TiXmlElement* child = element->FirstChildElement(); child != nullptr; child = child->NextSiblingElement())
    CollectShape(child, path, shape);
}

std::set<std::string> ShapeOf(const std::string& xml) {
  TiXmlDocument doc;
  doc.Parse(xml.c_str(), nullptr, TIXML_ENCODING_LEGACY);
  std::set<std::string> shape;
  EXPECT_FALSE(doc.Error()) << doc.ErrorDesc();
  if (doc.RootElement() != nullptr) CollectShape(doc.RootElement(), "", shape);
  return shape;
}

class ShippedConfig : public cfgtest::ConfigDirTest {
 protected:
  void SetUp() override {
    ConfigDirTest::SetUp();
    for (const char* f : kXmlFiles) Write(f, cfgtest::ReadAll(ShippedDir() + f));
  }
};

TEST_F(ShippedConfig, PointsAtTheSimulatorOnLoopback) {
  cfgtest::LogWatch log;
  cfg_.LoadAll();
  ServerAddressItem s;
  ASSERT_TRUE(cfg_.m_mapTradeSvr.Get("模拟交易", s));
  EXPECT_STREQ(s.ip, "127.0.0.1");
  EXPECT_EQ(s.port, 41205);
  ASSERT_TRUE(cfg_.m_mapQuoteSvr.Get("模拟行情", s));
  EXPECT_EQ(s.port, 41213);
  EXPECT_EQ(cfg_.m_strLastQuote, "模拟行情");
  EXPECT_STREQ(cfg_.m_szAddressAndPort, "127.0.0.1");
  EXPECT_EQ(cfg_.m_nPort, 41220);
  EXPECT_EQ(cfg_.m_InterFaceSet.orderctrlsequnce(), "abcd");
  EXPECT_EQ(cfg_.m_SystemParametorSet.locktime(), 600);
  EXPECT_FALSE(log.Contains("not well-formed"));
}

TEST_F(ShippedConfig, PersistEverySettingInPlace) {
  cfg_.LoadAll();
  SetAll(cfg_.m_InterFaceSet);
  cfg_.m_InterFaceSet.clear_enablebuqi();  // no element holds it
  SetAll(cfg_.m_OrderParametorSet);
  SetAll(cfg_.m_SystemParametorSet);
  cfg_.m_mapShortcut["if"] = ContractShortcutItem{"if", "IF"};
  strcpy(cfg_.m_szLoginName, "交易员");
  cfg_.SaveAll();

  // The shipped files already hold an element for every setting: saving
  // every setting added none (the savers would add a missing one). Only the
  // shortcut list grew by its new entry.
  const std::string listEntries = "/InterfaceSetup/shortcuts/";
  for (const char* f : kXmlFiles) {
    const std::set<std::string> shipped = ShapeOf(cfgtest::ReadAll(ShippedDir() + f));
    for (const std::string& part : ShapeOf(Read(f))) {
      if (part.compare(0, listEntries.size(), listEntries) == 0) continue;
      EXPECT_TRUE(shipped.count(part)) << f << " lacks " << part;
    }
  }

  CConfig next;
  Reload(next);
  EXPECT_EQ(next.m_InterFaceSet.DebugString(), cfg_.m_InterFaceSet.DebugString());
  EXPECT_EQ(next.m_OrderParametorSet.DebugString(), cfg_.m_OrderParametorSet.DebugString());
  EXPECT_EQ(next.m_SystemParametorSet.DebugString(), cfg_.m_SystemParametorSet.DebugString());
  EXPECT_STREQ(next.m_mapShortcut["if"].product, "IF");
  EXPECT_STREQ(next.m_szLoginName, "交易员");
  // Every saved file starts with the declaration its shipped file has, also
  // the files the savers write afresh: a standard reader then knows GBK.
  for (const char* f : kXmlFiles) {
    const std::string shipped = cfgtest::ReadAll(ShippedDir() + f);
    const std::string declaration = shipped.substr(0, shipped.find('\n'));
    ASSERT_EQ(declaration, "<?xml version=\"1.0\" encoding=\"GBK\" ?>") << f;
    EXPECT_EQ(Read(f).rfind(declaration, 0), 0u) << f << " starts " << Read(f).substr(0, 60);
  }
}

TEST_F(ShippedConfig, AFileSavedWithoutItsDeclarationGetsItBack) {
  // As an earlier version left it: GBK names and no declaration.
  Write("loginconfig.xml",
        "<loginconfig>\n    <server addressandport=\"127.0.0.1\" port=\"41220\" />\n"
        "    <login loginname=\"交易员\" />\n</loginconfig>\n");
  Reload(cfg_);
  cfg_.SaveAll();
  const std::string saved = Read("loginconfig.xml");
  EXPECT_EQ(saved.rfind("<?xml version=\"1.0\" encoding=\"GBK\" ?>\n<loginconfig>", 0), 0u) << saved;
  CConfig next;
  Reload(next);
  EXPECT_STREQ(next.m_szLoginName, "交易员");
}

}  // namespace
