// Window tests: one QApplication per test program, the settings and the
// store's work files in a fresh temp folder per test, and message boxes
// answered by the test.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QWidget>
#include <string>
#include <vector>

#include "Config.h"
#include "GlobleData.h"
#include "GridLayout.h"
#include "ResourceIds.h"
#include "TestSeams.h"
#include "TestTempDir.h"
#include "UiHelpers.h"

inline QApplication& TestApp() {
  static int argc = 1;
  static char arg0[] = "kestrum-test";
  static char* argv[] = {arg0, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TestApp();
    QApplication::setQuitOnLastWindowClosed(false);
    ASSERT_TRUE(m_dir.Ready());
    m_base = m_dir.Path() + "/";
    CConfigManager::instance()->SetBaseDir(m_base + "config/");
    CGlobleDataManager::instance()->SetWorkDir(m_base);
    // The grids read the shipped column layouts; each test writes its own copy.
    QDir().mkpath(QString::fromStdString(m_base + "config"));
    for (const char* name : {"ConfigList.xml", "ConfigListDef.xml"})
      QFile::copy(QStringLiteral(KESTRUM_PROGRAM_FILES "/config/") + name,
                  QString::fromStdString(m_base + "config/" + name));
    m_layoutDir.Set(m_base);
    m_boxHook.Set([this](const MessageBoxCall& call) {
      boxes.push_back(call);
      return boxAnswer;
    });
  }

  std::string Path(const std::string& name) const { return m_base + name; }
  // The texts of the message boxes shown so far.
  QStringList BoxTexts() const {
    QStringList texts;
    for (const MessageBoxCall& b : boxes) texts << b.text;
    return texts;
  }

  std::vector<MessageBoxCall> boxes;
  int boxAnswer = IDOK;

 private:
  testtmp::Dir m_dir{"shell-test"};
  std::string m_base;
  ScopedGridLayoutDir m_layoutDir;
  ScopedMessageBoxHook m_boxHook;
};
