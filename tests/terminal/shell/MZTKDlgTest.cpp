// The disclaimer and the notices of the start-up.
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <fstream>

#include "GbkText.h"
#include "LoginTestSupport.h"
#include "MZTKDlg.h"
#include "MZTKDlgLogic.h"
#include "RZImportentNoticeDlg.h"

namespace {

// Notices are cleared before and after each test so the notices added by one test never reach
// another test's dialog.
class MZTKDlgTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    CConfigManager::instance()->ClearNotices();
  }
  void TearDown() override {
    CConfigManager::instance()->ClearNotices();
    ShellTest::TearDown();
  }
  // Writes the bytes unchanged in binary mode and returns the path. Writing the same name again
  // overwrites the file, which the case loop relies on.
  std::string Write(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // Controls are found by object name, the decimal id; for example, the OK button is named "1080".
  template <class T>
  static T* Control(QWidget& dlg, int id) {
    return dlg.findChild<T*>(QString::number(id));
  }
  // Showing, activating and processing events lets the dialog load its text and lay out before any
  // check reads it.
  static void Show(QDialog& dlg) {
    dlg.show();
    dlg.activateWindow();
    QCoreApplication::processEvents();
  }
};

TEST_F(MZTKDlgTest, ReadTextKeepsTheFirst4096BytesEndingOnAWholeCharacter) {
  const std::string two = "\xC1\xBD";  // one double-byte character
  // Traced cases: 4095 'c' plus a two-byte character spans bytes 4096 and 4097, so the character
  // is dropped and 4095 bytes remain. With 4094 'd', the character ends at byte 4096 and is kept.
  const struct {
    const char* what;
    std::string bytes;
    std::string shown;
  } cases[] = {
      {"short", "abc\n" + two, "abc\n" + two},
      {"5000 bytes", std::string(5000, 'a'), std::string(4096, 'a')},
      {"exactly 4096", std::string(4096, 'b'), std::string(4096, 'b')},
      {"character across the limit", std::string(4095, 'c') + two + "tail", std::string(4095, 'c')},
      {"character ending at the limit", std::string(4094, 'd') + two + "tail", std::string(4094, 'd') + two},
      {"character after the limit", std::string(4096, 'e') + two, std::string(4096, 'e')},
      {"double-byte text cut",
       [&] {
         // The input is "x" followed by 2049 double-byte characters, 4099 bytes in all, so every
         // character starts at an even offset after the single lead byte.
         std::string s;
         while (s.size() < 4097) s += two;
         return "x" + s;
       }(),
       [&] {
         // Expected: "x" plus 2047 characters, 4095 bytes, because a 2048th character would end at
         // byte 4097.
         std::string s = "x";
         while (s.size() + 2 <= 4096) s += two;
         return s;
       }()},
      {"a NUL ends the text", std::string("abc\0def", 7), "abc"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // got starts non-empty so that each case shows ReadText replaces the output rather than
    // appending to it.
    std::string got = "junk";
    EXPECT_TRUE(CMZTKDlgLogic::ReadText(Write("MZTK.txt", c.bytes), got)) << c.what;
    EXPECT_EQ(got, c.shown) << c.what;
  }
  std::string got = "junk";
  // A missing file fails and still leaves the output empty, not the old junk.
  EXPECT_FALSE(CMZTKDlgLogic::ReadText(Path("missing/MZTK.txt"), got));
  EXPECT_TRUE(got.empty());
}

TEST_F(MZTKDlgTest, ShippedDisclaimerIsWholeGbkTextWithinTheLimit) {
  char dir[4096] = {0};
  CConfig::GetAppPath(sizeof dir, dir);
  // The program's files are copied to bin/ of the build tree; tests run in tests/.
  const std::string path = std::string(dir) + "/../bin/MZTK.txt";
  std::string text;
  ASSERT_TRUE(CMZTKDlgLogic::ReadText(path, text)) << path;
  std::ifstream file(path, std::ios::binary);
  const std::string whole((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The shipped text must fit under the limit whole, so none of it is cut.
  EXPECT_EQ(text, whole) << "the whole text shows";
  EXPECT_GT(whole.size(), 500u);
  const QString shown = FromGbk(text);
  // Decoding as GBK yields no replacement characters, so every byte sequence in the file is valid.
  EXPECT_FALSE(shown.contains(QChar(0xFFFD)));
  EXPECT_TRUE(shown.startsWith(QStringLiteral("免责条款")));
  // The default path is the file next to the program, not the bin copy read above.
  EXPECT_EQ(CMZTKDlgLogic::DefaultPath(), std::string(dir) + "/MZTK.txt");
}

TEST_F(MZTKDlgTest, MissingFileShowsEmptyAndCanBeAcceptedOrRefused) {
  enum How { Accept, Refuse, CloseBox };
  const struct {
    How how;
    int result;
  } cases[] = {{Accept, QDialog::Accepted}, {Refuse, QDialog::Rejected}, {CloseBox, QDialog::Rejected}};
  // A fresh dialog is made for each way of closing: OK accepts, while Exit and the close box both
  // reject.
  for (const auto& c : cases) {
    CMZTKDlg dlg(LoginTestWindows());
    dlg.m_strFilePath = Path("missing.txt");
    Show(dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("免责条款"));
    EXPECT_TRUE(dlg.TextEdit()->toPlainText().isEmpty());
    EXPECT_TRUE(dlg.TextEdit()->isReadOnly());
    // Open, file or not: the auto-lock must not arm over it.
    EXPECT_EQ(LoginTestWindows().Disclaimer(), &dlg);
    if (c.how == Accept) QTest::mouseClick(Control<QPushButton>(dlg, 1080), Qt::LeftButton);
    if (c.how == Refuse) QTest::mouseClick(Control<QPushButton>(dlg, 1082), Qt::LeftButton);
    if (c.how == CloseBox) dlg.close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), c.result);
    // Once closed, the login windows no longer hold the dialog as their disclaimer.
    EXPECT_EQ(LoginTestWindows().Disclaimer(), nullptr);
  }
}

TEST_F(MZTKDlgTest, TextFontsAndKeysThatDoNothing) {
  const QString text = QStringLiteral("第一条 期货交易有风险。\n第二条 入市需谨慎。");
  CMZTKDlg dlg(LoginTestWindows());
  dlg.m_strFilePath = Write("MZTK.txt", ToGbk(text));
  Show(dlg);
  EXPECT_EQ(dlg.TextEdit()->toPlainText(), text);
  EXPECT_EQ(dlg.TextEdit()->font().pixelSize(), 15);
  EXPECT_EQ(dlg.TextEdit()->font().weight(), QFont::Normal);
  for (int id : {1080, 1082}) {
    EXPECT_EQ(Control<QPushButton>(dlg, id)->font().pixelSize(), 15);
    EXPECT_EQ(Control<QPushButton>(dlg, id)->font().weight(), QFont::Bold);
  }
  EXPECT_EQ(Control<QPushButton>(dlg, 1080)->text(), QStringLiteral("确定"));
  EXPECT_EQ(Control<QPushButton>(dlg, 1082)->text(), QStringLiteral("退出"));
  // Return, Enter and Escape are pressed with focus on each of the three controls, and the dialog
  // stays open with result 0. Only the buttons or the close box end it.
  for (int id : {1347, 1080, 1082}) {
    Control<QWidget>(dlg, id)->setFocus();
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(dlg.focusWidget(), key);
      EXPECT_TRUE(dlg.isVisible()) << id << " " << key;
    }
  }
  EXPECT_EQ(dlg.result(), 0);
  EXPECT_EQ(dlg.TextEdit()->toPlainText(), text);
}

TEST_F(MZTKDlgTest, CutCharacterAtTheLimitIsDroppedNotShownAsGarbage) {
  CMZTKDlg dlg(LoginTestWindows());
  // 4095 ASCII bytes followed by GBK text: the first double-byte character would span bytes 4096
  // and 4097, so it is dropped whole.
  dlg.m_strFilePath = Write("MZTK.txt", std::string(4095, 'a') + ToGbk(QStringLiteral("两个字")));
  Show(dlg);
  EXPECT_EQ(dlg.TextEdit()->toPlainText(), QString(4095, QLatin1Char('a')));
}

TEST_F(MZTKDlgTest, ResizingStretchesTheTextAndKeepsTheButtonsAtTheBottomCentre) {
  CMZTKDlg dlg(LoginTestWindows());
  char dir[4096] = {0};
  CConfig::GetAppPath(sizeof dir, dir);
  dlg.m_strFilePath = std::string(dir) + "/../bin/MZTK.txt";
  Show(dlg);
  // One size above and one below the start size. The edit must fill all but 30 pixels of width and
  // 80 of height. The buttons must sit on one row below the edit, centred within 2 pixels and
  // ending within 20 pixels of the bottom.
  for (QSize size : {QSize(1000, 720), QSize(640, 420)}) {
    dlg.resize(size);
    QCoreApplication::processEvents();
    ASSERT_EQ(dlg.size(), size);
    const QRect edit = dlg.TextEdit()->geometry();
    const QRect ok = Control<QPushButton>(dlg, 1080)->geometry();
    const QRect exit = Control<QPushButton>(dlg, 1082)->geometry();
    EXPECT_GE(edit.width(), size.width() - 30) << size.width();
    EXPECT_GE(edit.height(), size.height() - 80) << size.height();
    // Midpoint from OK's left edge to Exit's right edge; at width 1000 it must fall between 498
    // and 502.
    EXPECT_NEAR((ok.left() + exit.right()) / 2.0, size.width() / 2.0, 2.0);
    EXPECT_EQ(ok.top(), exit.top());
    EXPECT_GT(ok.top(), edit.bottom());
    EXPECT_LE(size.height() - ok.bottom(), 20);
  }
  dlg.resize(900, 600);
  QCoreApplication::processEvents();
  GrabPng(dlg, "disclaimer-resized.png");
}

// A notice longer than the box's width is wrapped into lines, not cut.
TEST_F(MZTKDlgTest, ALongNoticeIsWrappedInItsBox) {
  CConfig& cfg = *CConfigManager::instance();
  QString longNotice;
  // Twelve copies of one sentence make a single notice far wider than the box.
  for (int i = 0; i < 12; ++i) longNotice += QStringLiteral("今晚交易系统升级，请及时追加保证金。");
  cfg.AddNotice(ToGbk(longNotice));
  CRZImportentNoticeDlg dlg(cfg);
  Show(dlg);
  CNoticeBox* box = dlg.NoticeEdit();
  EXPECT_EQ(box->text(), longNotice);
  EXPECT_TRUE(box->isReadOnly());
  EXPECT_GE(box->width(), 600);
  EXPECT_GE(box->height(), 400);
  QCoreApplication::processEvents();
  const QTextLayout* layout = box->document()->firstBlock().layout();
  ASSERT_NE(layout, nullptr);
  EXPECT_GT(layout->lineCount(), 1);
  // Every wrapped line fits the viewport width, which is why no horizontal scroll bar is needed.
  for (int i = 0; i < layout->lineCount(); ++i)
    EXPECT_LE(layout->lineAt(i).naturalTextWidth(), box->viewport()->width()) << i;
  EXPECT_FALSE(box->horizontalScrollBar()->isVisible());
  GrabPng(dlg, "long-notice.png");
  dlg.accept();
  cfg.ClearNotices();
}

TEST_F(MZTKDlgTest, NoticesShowBackToBackAndEnterOrEscEndTheDialog) {
  CConfig& cfg = *CConfigManager::instance();
  cfg.AddNotice(ToGbk(QStringLiteral("今晚交易系统升级。")));
  cfg.AddNotice(ToGbk(QStringLiteral("请及时追加保证金")));
  const struct {
    int key;  // 0: click the button
    int result;
  } cases[] = {{Qt::Key_Return, QDialog::Accepted}, {Qt::Key_Escape, QDialog::Rejected}, {0, QDialog::Accepted}};
  for (const auto& c : cases) {
    CRZImportentNoticeDlg dlg(cfg);
    Show(dlg);
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("重要通知"));
    // The two notices are joined with nothing between them into one text.
    EXPECT_EQ(dlg.NoticeEdit()->text(), QStringLiteral("今晚交易系统升级。请及时追加保证金"));
    EXPECT_TRUE(dlg.NoticeEdit()->isReadOnly());
    EXPECT_EQ(dlg.NoticeEdit()->font().pixelSize(), 15);
    EXPECT_EQ(dlg.NoticeEdit()->font().weight(), QFont::Normal);
    QPushButton* ok = Control<QPushButton>(dlg, 1349);
    EXPECT_EQ(ok->text(), QStringLiteral("确定"));
    EXPECT_EQ(ok->font().weight(), QFont::Bold);
    // Keys go to the focus widget, or to the dialog itself when nothing has focus. Return accepts,
    // Escape rejects, and clicking the button accepts.
    if (c.key != 0)
      QTest::keyClick(dlg.focusWidget() != nullptr ? dlg.focusWidget() : &dlg, Qt::Key(c.key));
    else
      QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_FALSE(dlg.isVisible()) << c.key;
    EXPECT_EQ(dlg.result(), c.result) << c.key;
  }
}

}  // namespace
