// The contract groups editor driven through its widgets: the exchange box,
// the two lists with extended selection, the move buttons, Enter and Escape,
// saving into the quote tabs with the view's reload message, and the quote
// subscriptions against the simulated market-data front.
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <memory>
#include <set>

#include "ContractGroupSetupDlg.h"
#include "GbkText.h"
#include "Hooks.h"
#include "ShellTestSupport.h"
#include "SimTestSupport.h"
#include "StoreTestAccess.h"
#include "TestWait.h"
#include "WinApi.h"
#include "WinMessages.h"
#include "WindowRegistry.h"
#include "WindowTestHub.h"
#include "front/SimServer.h"

namespace {

// Converts a QString to the GBK bytes that the quote tab names and contract codes are compared and
// saved as.
std::string G(const QString& text) { return ToGbk(text); }

// The main window for these tests: routes every message to its window by
// handle; the core's messages to the main window only carry copies that the
// hub frees.
// Routes messages to windows by handle, as the main frame does.
class RoutingHub : public WindowTestHub {
 public:
  RoutingHub() {
    // Both hooks point at CWindowRegistry, so a message sent to a handle reaches the window
    // registered under it, and a handle can be checked for liveness.
    route = &CWindowRegistry::Dispatch;
    isWindow = &CWindowRegistry::IsWindow;
  }
};

// Stands in for the quote view: counts the reloads it is asked for.
class ViewStandIn : public QWidget, public CMessageTarget {
 public:
  HWND Handle() const { return m_wnd.GetSafeHwnd(); }
  LRESULT OnWindowMessage(UINT msg, WPARAM, LPARAM) override {
    // Only the reload message is counted; every message is answered with 0.
    if (msg == WM_RELOAD_CONTRACT_GROUP) ++reloads;
    return 0;
  }
  int reloads = 0;

 private:
  // Built with this object as its target; its handle is what the dialog receives as
  // m_hQuoteFormView.
  CMessageWindow m_wnd{this};
};

void Settle() {
  // Qt events, then the queued window messages, then Qt events again for whatever handling those
  // messages posted.
  QCoreApplication::processEvents();
  PumpMessages();
  QCoreApplication::processEvents();
}

template <class T>
T* Find(QWidget* parent, int id) {
  // The dialog's widgets carry their numeric id as objectName.
  return parent->findChild<T*>(QString::number(id));
}

QStringList Texts(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
  return out;
}

QStringList Selected(const QListWidget* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->isSelected()) out << list->item(i)->text();
  return out;
}

void ClickRow(QListWidget* list, int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QListWidgetItem* item = list->item(row);
  ASSERT_NE(item, nullptr) << row;
  // Scrolling first keeps the item's rectangle inside the viewport, so the click lands on it.
  list->scrollToItem(item);
  QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, list->visualItemRect(item).center());
}

void ClickText(QListWidget* list, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly);
  // An ASSERT inside a void helper only leaves the helper; the test itself continues and fails
  // later on its own checks.
  ASSERT_EQ(found.size(), 1) << text.toStdString();
  ClickRow(list, list->row(found.first()), modifiers);
}

// Looks the tab up by its GBK name. If it is missing, the result is the single entry "<no entry>",
// so it differs from every expected list, an empty one included. If a name occurs twice, the last
// entry wins.
std::vector<std::string> TabOf(const QString& name) {
  std::vector<std::string> out;
  bool found = false;
  for (const QuoteTabItem& t : CConfigManager::instance()->GetQuoteTabs())
    if (t.name == G(name)) out = t.contracts, found = true;
  if (!found) out.push_back("<no entry>");
  return out;
}

// The simulator's contracts with their exchanges, as the contract query
// would store them.
void FillContracts() {
  // Blank lines and lines starting with '#' are skipped. The first line left is a header. Each
  // later line is split on '|', with the code in field 0 and the exchange in field 1.
  QFile file(QStringLiteral(KESTRUM_SIM_DATA "/instruments.txt"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  bool header = true;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    if (header) {
      header = false;
      continue;
    }
    const QList<QByteArray> fields = line.split('|');
    CST::ContractData c;
    c.set_contract(fields[0].toStdString());
    c.set_exch(fields[1].toStdString());
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapContract.Set(c.contract(), c);
  }
}

class ContractGroupSetupDlgTest : public ShellTest {
 public:
  void SetUp() override {
    ShellTest::SetUp();
    InstallWindowHandler(hub.Handle(), &hub);
    view = std::make_unique<ViewStandIn>();
    FillContracts();
    // cu2407 is in both tabs. The subscription test relies on this, since dropping it from one tab
    // must not stop its quotes.
    CConfigManager::instance()->SetQuoteTabs({{G("上期所"), {"rb2410", "cu2407"}}, {G("自定义"), {"cu2407", "m2409"}}});
  }
  void TearDown() override {
    // The dialog goes before the view it points at.
    dialog.reset();
    view.reset();
    // Messages still queued for the dialog's or the view's handle are drained before the handler
    // is removed.
    Settle();
    UninstallWindowHandler();
    StoreTestAccess(*CGlobleDataManager::instance()).m_mapContract.Clear();
    CConfigManager::instance()->SetQuoteTabs({});
    ShellTest::TearDown();
  }

  // Opens the editor for a tab as the quote view does, shown and active.
  CContractGroupSetupDlg& Open(const QString& tab) {
    dialog = std::make_unique<CContractGroupSetupDlg>(*CGlobleDataManager::instance(), *CConfigManager::instance());
    dialog->m_strEditTab = tab;
    dialog->m_pQuoteFormView = view.get();
    // The dialog gets the view both as a pointer and as a handle.
    // SaveWritesTheTabAndAsksALiveViewToReload uses the handle to check that no reload is sent
    // once the view is gone.
    dialog->m_hQuoteFormView = view->Handle();
    dialog->show();
    dialog->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
    return *dialog;
  }
  QListWidget* Left() { return dialog->LeftList(); }
  QListWidget* Right() { return dialog->RightList(); }
  void Click(int id) { QTest::mouseClick(Find<QPushButton>(dialog.get(), id), Qt::LeftButton); }

  RoutingHub hub;
  std::unique_ptr<ViewStandIn> view;
  std::unique_ptr<CContractGroupSetupDlg> dialog;
};

// These are the SHFE contracts that are not in 上期所's saved list, in the left list's sorted order;
// kCffex likewise holds all CFFEX contracts.
const QStringList kShfeRest = {"ag2408", "al2407", "au2408", "bu2409", "fu2409",
                               "hc2410", "ni2407", "ru2409", "sp2409", "zn2407"};
const QStringList kCffex = {"IC2406", "IF2406", "IF2409", "IH2406", "IM2406", "T2409", "TF2409", "TS2409"};

}  // namespace

TEST_F(ContractGroupSetupDlgTest, OpensOnShfeWithTheSavedOrderRightAndTheSortedRestLeft) {
  CContractGroupSetupDlg& dlg = Open(QStringLiteral("上期所"));
  EXPECT_EQ(dlg.objectName(), QStringLiteral("126"));
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("行情显示设置"));
  QComboBox* combo = Find<QComboBox>(&dlg, 1011);
  ASSERT_NE(combo, nullptr);
  EXPECT_FALSE(combo->isEditable());
  QStringList exchanges;
  for (int i = 0; i < combo->count(); ++i) exchanges << combo->itemText(i);
  // The combo always lists the four exchanges in this order, and it opens on SHFE.
  EXPECT_EQ(exchanges, (QStringList{"SHFE", "CFFEX", "DCE", "CZCE"}));
  EXPECT_EQ(combo->currentText(), QStringLiteral("SHFE"));
  ASSERT_EQ(Find<QListWidget>(&dlg, 1166), Left());
  ASSERT_EQ(Find<QListWidget>(&dlg, 1174), Right());
  EXPECT_EQ(Left()->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(Right()->selectionMode(), QAbstractItemView::ExtendedSelection);
  // The right list keeps the saved order (rb2410 before cu2407), while the left list is sorted.
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "cu2407"}));
  EXPECT_EQ(Texts(Left()), kShfeRest);

  struct Button {
    int id;
    const char* text;
  } buttons[] = {{1318, "<"},    {1043, ">"},    {1049, "<<"},   {1057, ">>"},
                 {1044, "上移"}, {1045, "下移"}, {1253, "保存"}, {1319, "退出"}};
  for (const Button& b : buttons) {
    QPushButton* button = Find<QPushButton>(&dlg, b.id);
    ASSERT_NE(button, nullptr) << b.id;
    EXPECT_EQ(button->text(), QString::fromUtf8(b.text));
  }
  QStringList labels;
  for (QLabel* l : dlg.findChildren<QLabel*>()) labels << l->text();
  EXPECT_TRUE(labels.contains(QStringLiteral("交易所")));
  EXPECT_TRUE(labels.contains(QStringLiteral("显示合约")));

  // A tab without a saved entry starts empty.
  Open(QStringLiteral("中金所"));
  EXPECT_TRUE(Texts(Right()).isEmpty());
  // No entry exists for 中金所, and the box opens on SHFE. So the left list holds all 12 SHFE
  // contracts: the 10 of kShfeRest plus rb2410 and cu2407.
  EXPECT_EQ(Texts(Left()).size(), 12);
}

TEST_F(ContractGroupSetupDlgTest, ExchangeChoiceRefillsOnlyTheLeftListAndOneTabGathersSeveralExchanges) {
  CContractGroupSetupDlg& dlg = Open(QStringLiteral("上期所"));
  QComboBox* combo = dlg.ExchangeBox();
  combo->setFocus();
  // Down on a focused, non-editable combo picks the next exchange and refills the left list at
  // once.
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), QStringLiteral("CFFEX"));
  EXPECT_EQ(Texts(Left()), kCffex);
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "cu2407"}));

  ClickText(Left(), "IF2409");
  Click(1043);
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "cu2407", "IF2409"}));
  QTest::keyClick(combo, Qt::Key_Down);
  ASSERT_EQ(combo->currentText(), QStringLiteral("DCE"));
  ClickText(Left(), "m2409");
  Click(1043);
  // Back on CFFEX: what went right is not offered again, so it cannot be
  // added twice.
  QTest::keyClick(combo, Qt::Key_Up);
  ASSERT_EQ(combo->currentText(), QStringLiteral("CFFEX"));
  QStringList rest = kCffex;
  rest.removeAll("IF2409");
  // The left list leaves out whatever is already on the right, whichever exchange it came from.
  EXPECT_EQ(Texts(Left()), rest);
  Click(1057);  // ">>"
  EXPECT_TRUE(Texts(Left()).isEmpty());
  // ">>" appends the whole left list, in its order, after the entries already on the right.
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "cu2407", "IF2409", "m2409"}) + rest);

  Click(1253);
  EXPECT_TRUE(dlg.IsSaved());
  std::vector<std::string> want = {"rb2410", "cu2407", "IF2409", "m2409"};
  // The saved tab is the right list's order, each code in GBK.
  for (const QString& code : rest) want.push_back(G(code));
  EXPECT_EQ(TabOf(QStringLiteral("上期所")), want);
  EXPECT_EQ(TabOf(QStringLiteral("自定义")), (std::vector<std::string>{"cu2407", "m2409"}));
}

TEST_F(ContractGroupSetupDlgTest, ExtendedSelectionMovesExactlyTheChosenEntries) {
  Open(QStringLiteral("上期所"));
  // ">": ag2408 and bu2409, not next to each other, go to the end in list order.
  ClickText(Left(), "bu2409");
  // Ctrl-click adds to the selection. The selection, like the move, follows list order, not the
  // order of the clicks.
  ClickText(Left(), "ag2408", Qt::ControlModifier);
  EXPECT_EQ(Selected(Left()), (QStringList{"ag2408", "bu2409"}));
  Click(1043);
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "cu2407", "ag2408", "bu2409"}));
  QStringList left = kShfeRest;
  left.removeAll("ag2408");
  left.removeAll("bu2409");
  EXPECT_EQ(Texts(Left()), left);

  // "<": rb2410 and ag2408 go back, each into its sorted place.
  ClickText(Right(), "rb2410");
  ClickText(Right(), "ag2408", Qt::ControlModifier);
  Click(1318);
  EXPECT_EQ(Texts(Right()), (QStringList{"cu2407", "bu2409"}));
  left << "ag2408"
       << "rb2410";
  // The expected order is rebuilt with the dialog's own ListLess on the GBK codes, the comparison
  // the left list sorts by.
  std::sort(left.begin(), left.end(),
            [](const QString& a, const QString& b) { return CContractGroupSetupLogic::ListLess(G(a), G(b)); });
  EXPECT_EQ(Texts(Left()), left);
  EXPECT_EQ(Texts(Left()).first(), QStringLiteral("ag2408"));

  // Nothing selected: nothing moves.
  Left()->clearSelection();
  Right()->clearSelection();
  Click(1043);
  Click(1318);
  // With nothing selected in either list, neither ">" nor "<" changes the right list.
  EXPECT_EQ(Texts(Right()), (QStringList{"cu2407", "bu2409"}));

  // "<<" empties the right list into the left one.
  Click(1049);
  EXPECT_TRUE(Texts(Right()).isEmpty());
  // 12 entries: the 10 of kShfeRest plus the two moved back from the right.
  EXPECT_EQ(Texts(Left()).size(), kShfeRest.size() + 2);
}

TEST_F(ContractGroupSetupDlgTest, UpAndDownMoveOneSelectedEntryAndKeepItSelected) {
  CConfigManager::instance()->SetQuoteTabs({{G("上期所"), {"rb2410", "cu2407", "au2408", "ag2408"}}});
  const QStringList start = {"rb2410", "cu2407", "au2408", "ag2408"};
  struct Case {
    const char* what;
    std::vector<int> rows;  // clicked, the later ones with Ctrl
    int button;
    QStringList after;
    QStringList selected;
  } cases[] = {
      {"up", {2}, 1044, {"rb2410", "au2408", "cu2407", "ag2408"}, {"au2408"}},
      {"down", {1}, 1045, {"rb2410", "au2408", "cu2407", "ag2408"}, {"cu2407"}},
      {"up on the first", {0}, 1044, start, {"rb2410"}},
      {"down on the last", {3}, 1045, start, {"ag2408"}},
      {"up with two", {1, 2}, 1044, start, {"cu2407", "au2408"}},
      {"down with two", {1, 2}, 1045, start, {"cu2407", "au2408"}},
      {"up with none", {}, 1044, start, {}},
  };
  for (const Case& c : cases) {
    Open(QStringLiteral("上期所"));
    for (size_t i = 0; i < c.rows.size(); ++i)
      ClickRow(Right(), c.rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    Click(c.button);
    EXPECT_EQ(Texts(Right()), c.after) << c.what;
    EXPECT_EQ(Selected(Right()), c.selected) << c.what;
  }
  // Twice up from the bottom.
  Open(QStringLiteral("上期所"));
  ClickRow(Right(), 3);
  Click(1044);
  Click(1044);
  // ag2408 goes from row 3 to row 2 and then to row 1, and stays selected.
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "ag2408", "cu2407", "au2408"}));
  EXPECT_EQ(Selected(Right()), (QStringList{"ag2408"}));
}

TEST_F(ContractGroupSetupDlgTest, ExitEnterAndEscapeCloseWithoutAnyChange) {
  struct Case {
    const char* what;
    std::function<void(ContractGroupSetupDlgTest&)> close;
    int result;
  } cases[] = {
      {"退出", [](ContractGroupSetupDlgTest& t) { t.Click(1319); }, QDialog::Accepted},
      {"Enter in a list",
       [](ContractGroupSetupDlgTest& t) {
         t.Left()->setFocus();
         QTest::keyClick(t.Left(), Qt::Key_Return);
       },
       QDialog::Accepted},
      {"Enter in the exchange box",
       [](ContractGroupSetupDlgTest& t) {
         t.dialog->ExchangeBox()->setFocus();
         QTest::keyClick(t.dialog->ExchangeBox(), Qt::Key_Enter, Qt::KeypadModifier);
       },
       QDialog::Accepted},
      {"Escape",
       [](ContractGroupSetupDlgTest& t) {
         t.Right()->setFocus();
         QTest::keyClick(t.Right(), Qt::Key_Escape);
       },
       QDialog::Rejected},
  };
  for (const Case& c : cases) {
    const std::vector<QuoteTabItem> before = CConfigManager::instance()->GetQuoteTabs();
    CContractGroupSetupDlg& dlg = Open(QStringLiteral("上期所"));
    ClickText(Left(), "au2408");
    Click(1043);
    ClickText(Right(), "rb2410");
    Click(1318);
    // The right list has changed on screen, so any save would show up in the checks below.
    ASSERT_EQ(Texts(Right()), (QStringList{"cu2407", "au2408"}));
    c.close(*this);
    Settle();
    EXPECT_FALSE(dlg.isVisible()) << c.what;
    EXPECT_EQ(dlg.result(), c.result) << c.what;
    EXPECT_FALSE(dlg.IsSaved()) << c.what;
    // The config still holds the saved list, not the edited one.
    EXPECT_EQ(TabOf(QStringLiteral("上期所")), (std::vector<std::string>{"rb2410", "cu2407"})) << c.what;
    EXPECT_EQ(CConfigManager::instance()->GetQuoteTabs().size(), before.size()) << c.what;
    // With nothing saved, the view gets no reload request.
    EXPECT_EQ(view->reloads, 0) << c.what;
  }
}

TEST_F(ContractGroupSetupDlgTest, EnterOnAFocusedButtonActivatesIt) {
  CContractGroupSetupDlg& dlg = Open(QStringLiteral("上期所"));
  ClickText(Left(), "au2408");
  QPushButton* add = Find<QPushButton>(&dlg, 1043);
  add->setFocus();
  // Return on a focused button clicks it rather than acting as the dialog's default button: the
  // dialog stays open and the entry moves.
  QTest::keyClick(add, Qt::Key_Return);
  EXPECT_TRUE(dlg.isVisible());
  EXPECT_EQ(Texts(Right()), (QStringList{"rb2410", "cu2407", "au2408"}));
  QPushButton* save = Find<QPushButton>(&dlg, 1253);
  save->setFocus();
  // Keypad Enter on 保存 both saves and closes.
  QTest::keyClick(save, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_FALSE(dlg.isVisible());
  EXPECT_TRUE(dlg.IsSaved());
  EXPECT_EQ(TabOf(QStringLiteral("上期所")), (std::vector<std::string>{"rb2410", "cu2407", "au2408"}));
}

TEST_F(ContractGroupSetupDlgTest, SaveWritesTheTabAndAsksALiveViewToReload) {
  struct Case {
    const char* what;
    QString tab;
    bool viewGone;
    std::vector<std::string> saved;
    int reloads;
  } cases[] = {
      {"existing entry", QStringLiteral("上期所"), false, {"cu2407", "au2408"}, 1},
      {"missing entry is created", QStringLiteral("中金所"), false, {"au2408"}, 1},
      {"view closed meanwhile", QStringLiteral("上期所"), true, {"cu2407", "au2408"}, 0},
  };
  for (const Case& c : cases) {
    CConfigManager::instance()->SetQuoteTabs({{G("上期所"), {"rb2410", "cu2407"}}, {G("自定义"), {"cu2407"}}});
    auto standIn = std::make_unique<ViewStandIn>();
    ViewStandIn* viewPtr = standIn.get();
    int reloads = 0;
    dialog = std::make_unique<CContractGroupSetupDlg>(*CGlobleDataManager::instance(), *CConfigManager::instance());
    dialog->m_strEditTab = c.tab;
    dialog->m_pQuoteFormView = standIn.get();
    dialog->m_hQuoteFormView = standIn->Handle();
    CContractGroupSetupDlg* dlg = dialog.get();
    // The quote view runs the editor modally.
    QTimer::singleShot(0, dlg, [&] {
      ClickText(dlg->LeftList(), "au2408");
      QTest::mouseClick(Find<QPushButton>(dlg, 1043), Qt::LeftButton);
      // rb2410 is moved back only where it is listed; 中金所 starts with an empty right list.
      if (!dlg->RightList()->findItems("rb2410", Qt::MatchExactly).isEmpty()) {
        ClickText(dlg->RightList(), "rb2410");
        QTest::mouseClick(Find<QPushButton>(dlg, 1318), Qt::LeftButton);
      }
      // The view is destroyed before save; the expected reload count for this case is 0.
      if (c.viewGone) standIn.reset();
      QTest::mouseClick(Find<QPushButton>(dlg, 1253), Qt::LeftButton);
    });
    EXPECT_EQ(dlg->exec(), QDialog::Accepted) << c.what;
    EXPECT_TRUE(dlg->IsSaved()) << c.what;
    Settle();
    // viewPtr is read only while its owner still exists.
    if (standIn) reloads = viewPtr->reloads;
    EXPECT_EQ(reloads, c.reloads) << c.what;
    EXPECT_EQ(TabOf(c.tab), c.saved) << c.what;
    // Saving one tab leaves the other tab's entry as it was.
    EXPECT_EQ(TabOf(QStringLiteral("自定义")), (std::vector<std::string>{"cu2407"})) << c.what;
  }
}

TEST_F(ContractGroupSetupDlgTest, PictureShowsTheChosenContractsOfBothListsHighlighted) {
  CContractGroupSetupDlg& dlg = Open(QStringLiteral("上期所"));
  ClickText(Left(), "au2408");
  ClickText(Left(), "ni2407", Qt::ControlModifier);
  ClickText(Right(), "cu2407");
  Settle();
  const QImage image = dlg.grab().toImage();
  // A screenshot is written only when KESTRUM_SCREENSHOTS is set.
  if (qEnvironmentVariableIsSet("KESTRUM_SCREENSHOTS")) image.save(QDir::currentPath() + "/contract_group_setup.png");
  // Whether an item's row is drawn in a selection colour of its list.
  const auto highlighted = [&](QListWidget* list, const char* code) {
    const QList<QListWidgetItem*> found = list->findItems(QString::fromUtf8(code), Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1) << code;
    if (found.size() != 1) return false;
    const QRect r = list->visualItemRect(found[0]);
    // The pixel is sampled 8 px inside the row's right edge, away from the text, and mapped into
    // dialog coordinates to match the grabbed image.
    const QColor c = image.pixelColor(list->viewport()->mapTo(&dlg, QPoint(r.right() - 8, r.center().y())));
    const QPalette palette = list->palette();
    // The current item may be drawn a shade off the selection colour.
    const auto near = [&](const QColor& h) {
      // Allows a summed difference of up to 12 over the three channels; for example (48,120,200)
      // against (50,125,205) differs by 12.
      return std::abs(c.red() - h.red()) + std::abs(c.green() - h.green()) + std::abs(c.blue() - h.blue()) <= 12;
    };
    // Either palette group counts, because only one of the two lists can have focus.
    const bool ok = near(palette.color(QPalette::Active, QPalette::Highlight)) ||
                    near(palette.color(QPalette::Inactive, QPalette::Highlight));
    return ok;
  };
  EXPECT_TRUE(highlighted(Left(), "au2408"));
  EXPECT_TRUE(highlighted(Left(), "ni2407"));
  EXPECT_TRUE(highlighted(Right(), "cu2407"));
  // rb2410 is unselected, so its row must not be drawn in either highlight colour.
  EXPECT_FALSE(highlighted(Right(), "rb2410"));
}

// ---------------------------------------------------------------------------
// Subscriptions through the simulated market-data front.

namespace {

class GroupSubscriptionTest : public ContractGroupSetupDlgTest {
 protected:
  void SetUp() override {
    ContractGroupSetupDlgTest::SetUp();
    std::string error;
    // Each test starts its own simulated front; TearDown stops it.
    ASSERT_TRUE(server.Start(SampleMarket(), &error)) << error;
  }
  void TearDown() override {
    server.Stop();
    ContractGroupSetupDlgTest::TearDown();
  }
  int64_t Unsubscribes() const {
    // Counts the unsubscribe requests the simulated exchange received, over all clients.
    return server->Exchange().TotalCounters().of(sim::RequestKind::UnSubscribeMarketData);
  }
  // Publishes each contract's current depth once, in this order.
  void Publish(const std::vector<std::string>& codes) {
    for (const std::string& code : codes) {
      CThostFtdcDepthMarketDataField depth;
      ASSERT_TRUE(server->Exchange().GetDepth(code, &depth)) << code;
      server->Exchange().PublishDepth(depth);
    }
    // The published depth is pushed out only once Flush runs.
    server->Exchange().Flush();
  }

  SimulatedExchange server;
};

}  // namespace

TEST_F(GroupSubscriptionTest, SavedAdditionsBringQuotesAndRemovalsStopOnlyWhatNoOtherTabShows) {
  CGlobleData& store = *CGlobleDataManager::instance();
  SimulatedExchange::StartStore();
  // StartStore leaves the store empty, so the contracts are loaded again.
  FillContracts();  // the store starts empty
  CST::ReqLogin login = server.MarketLogin();
  std::string text;
  ASSERT_TRUE(store.LoginMarket(login, text)) << text;
  // The login subscribes every tab's contracts.
  ASSERT_TRUE(Until([&] {
    return store.GetMarketState().logged_in && StoreTestAccess(store).m_mapMarket.Contains("rb2410") &&
           StoreTestAccess(store).m_mapMarket.Contains("cu2407") &&
           StoreTestAccess(store).m_mapMarket.Contains("m2409");
  }));
  // au2408 is in no tab yet, so the login did not subscribe it.
  ASSERT_FALSE(StoreTestAccess(store).m_mapMarket.Contains("au2408"));
  const int64_t unsubscribesBefore = Unsubscribes();

  // 上期所: add au2408, drop rb2410 (only here) and cu2407 (自定义 shows it too).
  Open(QStringLiteral("上期所"));
  ClickText(Left(), "au2408");
  Click(1043);
  ClickText(Right(), "rb2410");
  ClickText(Right(), "cu2407", Qt::ControlModifier);
  Click(1318);
  ASSERT_EQ(Texts(Right()), (QStringList{"au2408"}));
  Click(1253);
  ASSERT_TRUE(dialog->IsSaved());

  EXPECT_TRUE(Until([&] { return StoreTestAccess(store).m_mapMarket.Contains("au2408"); }));
  // Exactly one unsubscribe, for rb2410. cu2407 stays subscribed because 自定义 still shows it.
  ASSERT_TRUE(Until([&] { return Unsubscribes() == unsubscribesBefore + 1; }));

  // Fresh depth of the three, the dropped one first: once the last one is
  // in, the first would be too if it were still subscribed.
  std::vector<CST::MarketData> drained;
  // Quotes queued earlier are drained, so only the depth published below counts.
  store.TakeQuoteQueue(drained);
  Publish({"rb2410", "cu2407", "au2408"});
  std::set<std::string> arrived;
  // Waits until au2408's quote arrives. Since rb2410 was published first, its quote would have
  // come in by then if it were still subscribed.
  ASSERT_TRUE(Until([&] {
    std::vector<CST::MarketData> quotes;
    store.TakeQuoteQueue(quotes);
    for (const CST::MarketData& q : quotes) arrived.insert(q.instrumentid());
    return arrived.count("au2408") != 0;
  }));
  // cu2407 still arrives and rb2410 does not.
  EXPECT_EQ(arrived.count("cu2407"), 1u);
  EXPECT_EQ(arrived.count("rb2410"), 0u);
}
