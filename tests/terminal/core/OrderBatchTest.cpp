/*
 * Tests the store's file of order batch numbers: the 44-byte record layout, loading only one
 * trading day's records while raising the batch counter, and saves that merge the map with the
 * file and add a mark record holding the highest number. Saves stopped by a file size limit must
 * leave the old file and no stray file beside it. Files cut at any byte must keep their whole
 * records. Batch numbers taken on many threads, alone and while other threads save, must never
 * repeat, and a fresh store must continue after the saved mark.
 */
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <thread>

#include "OrderBatch.h"
#include "StoreTestAccess.h"
#include "StoreTestSupport.h"
#include "Watchdog.h"

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, so the tests
// read a missing file the same as an empty one.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes the records in the store's own encoding, then any raw tail, so a test can build a file
// that ends in a partial record.
void WriteRecords(const std::string& path, const std::vector<OrderBatchRecord>& records, const std::string& tail = "") {
  std::ofstream out(path, std::ios::binary);
  for (const auto& r : records) out << EncodeOrderBatchRecord(r.key, r.batch_no);
  out << tail;
}

// Every test record uses 11 and 22 as the third and fourth key arguments, so keys differ only by
// account, local number and day.
OrderBatchRecord Rec(const std::string& account, int local, const std::string& date, int batch) {
  return OrderBatchRecord{OrderKey::BySession(account, local, 11, 22, date), batch};
}

// The orders' records, without the day's mark.
std::set<std::pair<OrderKey, int32_t>> AsSet(const std::vector<OrderBatchRecord>& records) {
  std::set<std::pair<OrderKey, int32_t>> set;
  for (const auto& r : records)
    if (!IsBatchMarkRecord(r)) set.emplace(r.key, r.batch_no);
  return set;
}

// The number of the day's mark record (0: none; -1: more than one).
int32_t MarkOf(const std::vector<OrderBatchRecord>& records) {
  int32_t mark = 0;
  for (const auto& r : records)
    if (IsBatchMarkRecord(r)) mark = mark == 0 ? r.batch_no : -1;
  return mark;
}

TEST(OrderBatchFile, OneRecordByteLayout) {
  const std::string rec = EncodeOrderBatchRecord(OrderKey::BySession("8001", 5, 0x01020304, -2, "20240105"), 300);
  // Expected bytes: the day and its terminator (9), the account zero-padded to 16, 3 zero bytes,
  // then four little-endian 32-bit values: local number 5, batch 300 (0x012C), the third argument
  // 0x01020304, and -2 in two's complement, 44 bytes in all.
  const std::string expected = std::string("20240105\0", 9) + std::string("8001", 4) + std::string(12, '\0') +
                               std::string(3, '\0') + std::string("\x05\x00\x00\x00", 4) +
                               std::string("\x2c\x01\x00\x00", 4) + std::string("\x04\x03\x02\x01", 4) +
                               std::string("\xfe\xff\xff\xff", 4);
  ASSERT_EQ(rec.size(), kOrderBatchRecordSize);
  EXPECT_EQ(rec, expected);
}

TEST(OrderBatchFile, SixteenCharacterAccountHasNoTerminatorAndReadsBack) {
  const std::string account = "1234567890123456";
  const std::string rec = EncodeOrderBatchRecord(OrderKey::BySession(account, 1, 1, 1, "20240105"), 9);
  // The account fills all 16 bytes after the 9-byte day field, so no terminator fits.
  EXPECT_EQ(rec.substr(9, 16), account);
  auto records = DecodeOrderBatchRecords(rec + "partial");
  ASSERT_EQ(records.size(), 1u);  // the trailing partial record is ignored
  // Decoding must still give back all 16 characters when no terminator is present.
  EXPECT_EQ(records[0].key.account_no, account);
  EXPECT_EQ(records[0].batch_no, 9);
}

class OrderBatchTest : public StoreFixture {
 protected:
  // The file the store reads and writes, inside the fixture's work directory.
  std::string Path() const { return workDir + "/orderbatch.dat"; }
};

TEST_F(OrderBatchTest, LoadTakesOnlyTheTradingDayAndOnlyRaisesTheCounter) {
  WriteRecords(Path(), {Rec("A", 1, "20240105", 7), Rec("A", 2, "20240105", 40), Rec("B", 1, "20240105", 9),
                        Rec("A", 3, "20240104", 99), Rec("B", 2, "20240104", 98)});
  // Starting the counter at 10 shows that loading raises it to the day's highest number, 40; the
  // other day's 99 and 98 play no part.
  store.m_nMaxBatchNo = 10;
  store.LoadOrderBatch("20240105");
  EXPECT_EQ(StoreTestAccess(store).m_mapOrderBatch.Size(), 3u);
  EXPECT_EQ(store.m_nMaxBatchNo, 40);
  int batch = 0;
  EXPECT_TRUE(StoreTestAccess(store).m_mapOrderBatch.Get(OrderKey::BySession("A", 2, 11, 22, "20240105"), batch));
  EXPECT_EQ(batch, 40);

  store.m_nMaxBatchNo = 50;  // e.g. the back office knew more
  // Reloading with the counter at 50 leaves it there, since the file's 40 is lower.
  store.LoadOrderBatch("20240105");
  EXPECT_EQ(store.m_nMaxBatchNo, 50);

  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("C", 1, 1, 1, "20240105"), 51);
  // The save writes only the trading day's records, drops the other day's two, and writes a mark
  // of 51, the highest number in the map, although the counter is 50.
  store.SaveOrderBatch();
  auto saved = DecodeOrderBatchRecords(ReadFile(Path()));
  EXPECT_EQ(saved.size(), 5u);  // the day's three plus the run's new one, and the day's mark
  for (const auto& r : saved) EXPECT_EQ(r.key.trading_day, "20240105");
  EXPECT_EQ(AsSet(saved).size(), 4u);
  EXPECT_EQ(MarkOf(saved), 51);
}

TEST_F(OrderBatchTest, EmptyOrMissingFileLoadsNothing) {
  store.LoadOrderBatch("20240105");
  EXPECT_EQ(StoreTestAccess(store).m_mapOrderBatch.Size(), 0u);
  std::ofstream(Path(), std::ios::binary).close();
  store.LoadOrderBatch("20240105");
  EXPECT_EQ(StoreTestAccess(store).m_mapOrderBatch.Size(), 0u);
  // With nothing loaded, the counter keeps its starting value of 1.
  EXPECT_EQ(store.m_nMaxBatchNo, 1);
  store.SaveOrderBatch();
  // An empty map saves an empty file, with no mark record.
  EXPECT_EQ(ReadFile(Path()), "");
}

TEST_F(OrderBatchTest, UnreadFileKeepsItsRecordsAtSave) {
  WriteRecords(Path(), {Rec("A", 1, "20240105", 7), Rec("A", 2, "20240105", 8)});
  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("A", 2, 11, 22, "20240105"), 12);  // newer number wins
  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("B", 1, 11, 22, "20240105"), 13);
  // Without a load, the save still merges the file: A/1 keeps 7 and its place, A/2 takes the map's
  // 12, and B/1 is added after them. The count of three shows that no mark record is written in
  // this case.
  store.SaveOrderBatch();
  auto saved = DecodeOrderBatchRecords(ReadFile(Path()));
  ASSERT_EQ(saved.size(), 3u);
  EXPECT_EQ(saved[0].batch_no, 7);
  EXPECT_EQ(saved[1].batch_no, 12);
  EXPECT_EQ(saved[2].batch_no, 13);
}

// Writes of this process stop at limit bytes of any file, as on a full disk;
// the old limit comes back at the end of the scope.
class FileSizeLimit {
 public:
  // Lowers only the soft limit and ignores SIGXFSZ, so a write past the limit fails with an error
  // instead of the signal ending the test process.
  explicit FileSizeLimit(rlim_t limit) {
    getrlimit(RLIMIT_FSIZE, &old_);
    oldHandler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = old_;
    lim.rlim_cur = limit;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  ~FileSizeLimit() {
    // The limit is restored first, so the old handler comes back only once no write can run into
    // the small limit.
    setrlimit(RLIMIT_FSIZE, &old_);
    signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit old_;
  sighandler_t oldHandler_;
};

// Counts the directory's entries, so a temporary file left by a failed save shows up as one more.
size_t FilesIn(const std::string& dir) {
  size_t n = 0;
  for (auto it = std::filesystem::directory_iterator(dir); it != std::filesystem::directory_iterator(); ++it) ++n;
  return n;
}

TEST_F(OrderBatchTest, SaveCutShortAtAnyLengthKeepsTheSavedNumbers) {
  // The numbers saved before: the day's file as read at login.
  const std::vector<OrderBatchRecord> saved = {Rec("A", 1, "20240105", 7), Rec("A", 2, "20240105", 8),
                                               Rec("B", 1, "20240105", 9)};
  WriteRecords(Path(), saved);
  const std::string before = ReadFile(Path());
  store.LoadOrderBatch("20240105");
  StoreTestAccess(store).m_mapOrderBatch.Set(OrderKey::BySession("C", 1, 11, 22, "20240105"), 10);
  // The new file would hold at least the three saved records plus the run's one, so every cut
  // below that size stops the save before it finishes.
  const size_t fullSize = before.size() + kOrderBatchRecordSize;
  const size_t filesBefore = FilesIn(workDir);

  for (size_t cut = 0; cut < fullSize; ++cut) {
    SCOPED_TRACE("write stopped after " + std::to_string(cut) + " bytes");
    {
      // The limit holds only inside this block, so the reads and the fresh load below are not cut.
      FileSizeLimit limit(cut);
      store.SaveOrderBatch();
    }
    const std::string after = ReadFile(Path());
    EXPECT_EQ(after, before);
    EXPECT_EQ(FilesIn(workDir), filesBefore);  // no half-written file left beside it

    // A second store on the same directory must load exactly the three numbers that were there
    // before.
    CGlobleData fresh(config, false);
    fresh.SetWorkDir(workDir);
    fresh.LoadOrderBatch("20240105");
    EXPECT_EQ(StoreTestAccess(fresh).m_mapOrderBatch.Size(), saved.size());
    // Stops at the first failing cut, so one fault is not reported again for every length.
    if (::testing::Test::HasFailure()) break;
  }
  // With the limit gone, the save completes and adds C/1 to the three.
  store.SaveOrderBatch();  // room again: the run's number joins them
  auto all = AsSet(DecodeOrderBatchRecords(ReadFile(Path())));
  EXPECT_EQ(all.size(), saved.size() + 1);
  for (const auto& r : saved) EXPECT_EQ(all.count({r.key, r.batch_no}), 1u);
}

TEST_F(OrderBatchTest, FileCutAtAnyLengthKeepsItsWholeRecordsThroughTheNextSave) {
  const std::vector<OrderBatchRecord> onDisk = {Rec("A", 1, "20240105", 7), Rec("A", 2, "20240105", 8),
                                                Rec("B", 1, "20240105", 9)};
  std::string full;
  for (const auto& r : onDisk) full += EncodeOrderBatchRecord(r.key, r.batch_no);
  const OrderKey added = OrderKey::BySession("C", 1, 11, 22, "20240105");
  // Each cut is tried once with the file loaded at login and once with it never read, since the
  // save must merge the file either way.
  for (bool readAtLogin : {true, false}) {
    for (size_t cut = 0; cut <= full.size(); ++cut) {
      SCOPED_TRACE(std::string(readAtLogin ? "read" : "unread") + " file cut at " + std::to_string(cut));
      { std::ofstream(Path(), std::ios::binary | std::ios::trunc) << full.substr(0, cut); }
      CGlobleData run(config, false);
      run.SetWorkDir(workDir);
      if (readAtLogin) run.LoadOrderBatch("20240105");
      StoreTestAccess(run).m_mapOrderBatch.Set(added, 10);
      run.SaveOrderBatch();
      const auto after = AsSet(DecodeOrderBatchRecords(ReadFile(Path())));
      // Only whole records survive: with 44-byte records a cut at 100 keeps 2, and the save adds
      // C/1, making 3 entries.
      const size_t whole = cut / kOrderBatchRecordSize;
      EXPECT_EQ(after.size(), whole + 1);
      for (size_t i = 0; i < whole; ++i) EXPECT_EQ(after.count({onDisk[i].key, onDisk[i].batch_no}), 1u);
      EXPECT_EQ(after.count({added, 10}), 1u);
      // The partial tail must not be carried into the saved file.
      EXPECT_EQ(ReadFile(Path()).size() % kOrderBatchRecordSize, 0u);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST_F(OrderBatchTest, FileIsReadOnceAtTheFirstLoginWithItsTradingDay) {
  WriteRecords(Path(), {Rec("A", 1, "20240105", 7), Rec("A", 2, "20240108", 8)});
  LogIn("A");
  LogIn("B");
  // The first account state answer loads the one record whose day matches the link's trading day,
  // the one with batch 7; the other day's record is skipped.
  store.OnAccountState("A", true, "ok", 0);
  EXPECT_EQ(StoreTestAccess(store).m_mapOrderBatch.Size(), 1u);
  WriteRecords(Path(), {Rec("B", 1, "20240108", 30)});
  link.tradingDate = "20240108";
  // Rewriting the file and moving the trading day do not cause a second read: the map still holds
  // one entry and the counter stays at 7.
  store.OnAccountState("B", true, "ok", 0);
  EXPECT_EQ(StoreTestAccess(store).m_mapOrderBatch.Size(), 1u);
  EXPECT_EQ(store.m_nMaxBatchNo, 7);
}

TEST_F(OrderBatchTest, NewBatchNumbersAreNeverHandedOutTwice) {
  std::vector<std::thread> threads;
  std::vector<std::vector<int>> taken(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 1000; ++i) {
        taken[t].push_back(store.NewBatchNo());
        // By round i each thread has taken i+1 numbers, so raising to i never reaches the counter,
        // and the counter must not go down.
        if (i % 100 == 0) store.RaiseMaxBatchNo(i);  // never lowers
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> all;
  for (auto& v : taken) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  // 4000 numbers taken from a counter starting at 1 end at 4001, so the counter holds the last
  // number handed out.
  EXPECT_EQ(store.m_nMaxBatchNo, 4001);
  EXPECT_EQ(all.front(), 2);  // the first batch of a run without saved numbers
}

// Numbers taken on several threads while others save and orders file their
// batches: every save lands whole, the last one holds the highest number
// handed out, and a fresh run on the file never hands one out again.
TEST_F(OrderBatchTest, NumbersTakenAndSavedOnManyThreadsAreAllKept) {
  simtest::Watchdog watchdog(std::chrono::seconds(240), "batch numbers taken and saved");
  store.LoadOrderBatch("20240105");
  constexpr int kThreads = 4;
  constexpr int kRounds = 15;
  std::vector<std::vector<int>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kRounds; ++i) {
        const int batch = store.NewBatchNo();
        taken[t].push_back(batch);
        StoreTestAccess(store).m_mapOrderBatch.Set(
            OrderKey::BySession("A" + std::to_string(t), i + 1, 11, 22, "20240105"), batch);
        // Saves happen on rounds 0, 3, 6, 9 and 12, so each thread's last two numbers may be filed
        // after that thread's last save.
        if (i % 3 == 0) store.SaveOrderBatch();
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<int> all;
  for (auto& v : taken) all.insert(all.end(), v.begin(), v.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  const int highest = all.back();
  // The mark in the final file must be the highest number taken on any thread.
  EXPECT_EQ(MarkOf(DecodeOrderBatchRecords(ReadFile(Path()))), highest);

  CGlobleData next(config, false);
  next.SetWorkDir(workDir);
  next.LoadOrderBatch("20240105");
  // A fresh store that loads the file continues right after that mark.
  EXPECT_EQ(next.NewBatchNo(), highest + 1);
  // The entries filed before the last save are all there.
  EXPECT_GE(StoreTestAccess(next).m_mapOrderBatch.Size(), static_cast<size_t>(kThreads * (kRounds - 2)));
  // No temporary file from any save may remain in the directory.
  for (const auto& entry : std::filesystem::directory_iterator(workDir))
    EXPECT_EQ(entry.path().filename().string().find("orderbatch.dat.tmp"), std::string::npos) << "left beside it";
}

}  // namespace
