// The settings files are GBK and say so: a standard XML reader (Qt's, not the
// TinyXML the store writes them with) reads the Chinese names back.
#include <gtest/gtest.h>

#include <QFile>
#include <QXmlStreamReader>
#include <cstring>

#include "Config.h"
#include "GbkText.h"
#include "TestTempDir.h"

namespace {

// Every attribute value of every element, in document order; the reader's
// error, if any, as the last entry.
QStringList AttributeValues(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {QStringLiteral("cannot open ") + path};
  QXmlStreamReader reader(&file);
  QStringList values;
  while (!reader.atEnd()) {
    reader.readNext();
    if (reader.isStartElement())
      for (const QXmlStreamAttribute& a : reader.attributes()) values << a.value().toString();
  }
  if (reader.hasError()) values << QStringLiteral("error: ") + reader.errorString();
  return values;
}

TEST(SettingsXmlReader, EverySavedFileReadsBackWithItsChineseNames) {
  testtmp::Dir dir("settings-xml");
  ASSERT_TRUE(dir.Ready());
  CConfig cfg;
  cfg.SetBaseDir(dir.Path());
  ServerAddressItem server{};
  std::strcpy(server.ip, "127.0.0.1");
  server.port = 41205;
  std::strcpy(server.brokerid, "9999");
  cfg.m_mapTradeSvr.Set(ToGbk(QStringLiteral("模拟交易")), server);
  cfg.m_mapQuoteSvr.Set(ToGbk(QStringLiteral("模拟行情")), server);
  cfg.m_strLastQuote = ToGbk(QStringLiteral("模拟行情"));
  cfg.SetQuoteTabs({{ToGbk(QStringLiteral("中金所")), {"IF2406"}}, {ToGbk(QStringLiteral("自定义")), {}}});
  std::strcpy(cfg.m_szLoginName, ToGbk(QStringLiteral("交易员")).c_str());
  cfg.SaveAll();

  const struct {
    const char* file;
    QStringList names;
  } cases[] = {
      {"tradeaddressconfig.xml", {QStringLiteral("模拟交易"), QStringLiteral("模拟行情")}},
      {"UserDefinedQuotationSet.xml", {QStringLiteral("中金所"), QStringLiteral("自定义")}},
      {"loginconfig.xml", {QStringLiteral("交易员")}},
  };
  for (const auto& c : cases) {
    const QStringList values = AttributeValues(QString::fromStdString(dir.Path() + "/") + QString::fromUtf8(c.file));
    for (const QString& name : c.names)
      EXPECT_TRUE(values.contains(name)) << c.file << ": " << values.join(QStringLiteral(" | ")).toStdString();
  }
}

}  // namespace
