// The add-contract box's edit: its grey prompt in the prompt font, cleared by
// a click or by the first character typed over it, its colours, and the
// filter it sets in the picker on every change the trader makes.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QTableWidget>
#include <QTest>
#include <functional>
#include <memory>

#include "CTQoTSelectContractDlg.h"
#include "HLAddContractEdit.h"
#include "ShellTestSupport.h"

namespace {

// The darkest grey level of the text in a picture of the edit (the red
// channel; the colours tested are greys).
int DarkestLevel(const QImage& image) {
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qRed(image.pixel(x, y)));
  return darkest;
}

class AddContractEditTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    box = std::make_unique<QWidget>();
    box->resize(108, 22);
    edit = new CHLAddContractEdit(box.get());
    edit->setGeometry(16, 2, 90, 17);
    picker = new CCTQoTSelectContractDlg(box.get());
    for (const char* code : {"ag2408", "cu2407", "AG2412"}) picker->ReturnContract(MakeSelectContractItem(code));
    box->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box.get()));
  }
  void TearDown() override {
    box.reset();
    ShellTest::TearDown();
  }
  QStringList PickerCodes() const {
    QStringList out;
    for (int r = 0; r < picker->List()->rowCount(); ++r) out << picker->List()->item(r, 1)->text();
    return out;
  }
  // The box's set-up: its colours and the prompt.
  void AsTheBoxMakesIt() {
    edit->SetBackColor(0xE7E7E7);
    edit->SetTextColor(0x000000);
    edit->m_pPicker = picker;
    edit->ShowPrompt();
  }

  std::unique_ptr<QWidget> box;
  CHLAddContractEdit* edit = nullptr;
  CCTQoTSelectContractDlg* picker = nullptr;
};

}  // namespace

TEST_F(AddContractEditTest, ColoursFontsAndThePromptSetOnce) {
  EXPECT_EQ(edit->GetBackColor(), 0xFFFFFFu);
  EXPECT_EQ(edit->GetTextColor(), 0u);
  EXPECT_EQ(edit->objectName(), QStringLiteral("20007"));
  EXPECT_EQ(edit->PromptFont().weight(), 600);
  EXPECT_EQ(edit->TypingFont().weight(), 400);
  EXPECT_TRUE(edit->PromptFont().families().contains(QStringLiteral("Arial")));
  EXPECT_GT(edit->TypingFont().pixelSize(), edit->PromptFont().pixelSize());
  EXPECT_FALSE(edit->IsPromptShown());

  AsTheBoxMakesIt();
  EXPECT_EQ(edit->GetBackColor(), 0xE7E7E7u);
  EXPECT_EQ(edit->text(), QStringLiteral("输入合约"));
  EXPECT_EQ(edit->font(), edit->PromptFont());
  EXPECT_TRUE(edit->IsPromptShown());
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(0x91, 0x91, 0x91));
  EXPECT_EQ(edit->palette().color(QPalette::Base), QColor(0xE7, 0xE7, 0xE7));

  // Later calls only switch the font: the prompt comes once in the field's life.
  QTest::mouseClick(edit, Qt::LeftButton);
  EXPECT_EQ(edit->text(), QString());
  edit->ShowPrompt();
  EXPECT_EQ(edit->text(), QString());
  EXPECT_EQ(edit->font(), edit->PromptFont());
  EXPECT_FALSE(edit->IsPromptShown());
}

TEST_F(AddContractEditTest, GreyPromptAndBlackTyping) {
  AsTheBoxMakesIt();
  edit->clearFocus();  // no cursor in the picture
  QApplication::processEvents();
  const QImage prompt = edit->grab().toImage();
  prompt.save(QDir::currentPath() + "/add_contract_prompt.png");
  EXPECT_EQ(prompt.pixel(1, 1), QColor(0xE7, 0xE7, 0xE7).rgb());
  // The prompt's strokes are grey 0x919191 at their darkest, never black.
  const int grey = DarkestLevel(prompt);
  EXPECT_GE(grey, 0x91 - 8);
  EXPECT_LE(grey, 0x91 + 24);

  edit->setFocus();
  QTest::keyClicks(edit, "rb");
  edit->clearFocus();  // no cursor in the picture
  QApplication::processEvents();
  const QImage typed = edit->grab().toImage();
  EXPECT_LT(DarkestLevel(typed), 0x40);

  edit->SetTextColor(0x0000FF);  // red
  QApplication::processEvents();
  EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::red));
  edit->SetBackColor(0x00FF00);
  EXPECT_EQ(edit->grab().toImage().pixel(1, 1), QColor(Qt::green).rgb());
}

TEST_F(AddContractEditTest, AClickClearsThePromptAndTheFirstCharacterTypedReplacesIt) {
  struct Case {
    const char* what;
    std::function<void(CHLAddContractEdit*)> act;
    QString text;
  } cases[] = {
      {"left click", [](CHLAddContractEdit* e) { QTest::mouseClick(e, Qt::LeftButton); }, ""},
      {"right click", [](CHLAddContractEdit* e) { QTest::mouseClick(e, Qt::RightButton); }, ""},
      {"typing", [](CHLAddContractEdit* e) { QTest::keyClicks(e, "cu"); }, "cu"},
      {"backspace", [](CHLAddContractEdit* e) { QTest::keyClick(e, Qt::Key_Backspace); }, ""},
  };
  for (const Case& c : cases) {
    edit = new CHLAddContractEdit(box.get());
    edit->show();
    AsTheBoxMakesIt();
    edit->setFocus();
    ASSERT_TRUE(edit->IsPromptShown());
    c.act(edit);
    QApplication::processEvents();
    EXPECT_EQ(edit->text(), c.text) << c.what;
    EXPECT_TRUE(edit->IsTyped()) << c.what;
    EXPECT_FALSE(edit->IsPromptShown()) << c.what;
    EXPECT_EQ(edit->font(), edit->TypingFont()) << c.what;
    EXPECT_EQ(edit->palette().color(QPalette::Text), QColor(Qt::black)) << c.what;
    // Once typed, a click keeps what is there.
    QTest::keyClicks(edit, "x");
    QTest::mouseClick(edit, Qt::LeftButton);
    EXPECT_EQ(edit->text(), c.text + "x") << c.what;
  }
  // Enter, Escape and Tab leave the prompt alone.
  edit = new CHLAddContractEdit(box.get());
  AsTheBoxMakesIt();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape, Qt::Key_Tab}) QTest::keyClick(edit, key);
  EXPECT_TRUE(edit->IsPromptShown());
}

TEST_F(AddContractEditTest, EveryChangeTheTraderMakesSetsThePickersFilter) {
  AsTheBoxMakesIt();
  edit->setFocus();
  QTest::keyClicks(edit, "ag");
  EXPECT_EQ(picker->Logic().Filter(), "AG");
  EXPECT_EQ(PickerCodes(), (QStringList{"AG2412", "ag2408"}));
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Backspace);
  EXPECT_EQ(picker->Logic().Filter(), "");
  EXPECT_EQ(PickerCodes(), (QStringList{"AG2412", "ag2408", "cu2407"}));

  QApplication::clipboard()->setText(QStringLiteral("CU"));
  QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(edit->text(), QStringLiteral("CU"));
  EXPECT_EQ(PickerCodes(), (QStringList{"cu2407"}));
  edit->selectAll();
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(PickerCodes(), (QStringList{"AG2412", "ag2408", "cu2407"}));

  // The box's own changes of the text are not the trader's.
  edit->setText(QStringLiteral("ag"));
  EXPECT_EQ(picker->Logic().Filter(), "");
}
