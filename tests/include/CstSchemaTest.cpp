/*
 * Pins down the CST protobuf schema as the program is built: file name, package and proto2 syntax,
 * each message's position and field count, the kinds of field allowed, and field numbers and names
 * that other code reads. FillEveryField sets every field through reflection, recursing into one
 * element of each list, so every message can be serialized, parsed back and compared whole.
 * Further tests check OrderData's wire behaviour on empty input, merging, unknown fields and input
 * that cannot be parsed. The last ones check that the generated classes' vtable lies in the
 * trading library, that the file's descriptor found by name is the class's own, and that the value
 * constants are the expected letters.
 */
#include <dlfcn.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CST.pb.h"
#include "CstValues.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;
using google::protobuf::Message;
using google::protobuf::Reflection;

namespace {

// OrderData is only the way in; every message of the file shares this file descriptor.
const FileDescriptor* CstFile() { return CST::OrderData::descriptor()->file(); }

// GBK bytes of "上期所" and "全部成交" (the literals are GBK in this build).
const std::string kExchName = "上期所";
const std::string kStatusText = "全部成交";

// Messages must be declared in exactly this order with these field counts and no nested types;
// adding, removing or reordering any one fails here.
TEST(CstSchema, FileHoldsTheMessagesInOrderWithTheirFieldCounts) {
  struct Expected {
    const char* name;
    int fields;
  };
  const std::vector<Expected> expected = {
      {"ReqLogin", 5},
      {"RspLogin", 7},
      {"ReqLogOut", 1},
      {"RspLogOut", 1},
      {"FundData", 14},
      {"OrderData", 32},
      {"DealData", 30},
      {"PositionData", 21},
      {"ContractData", 17},
      {"VarietyData", 6},
      {"MarketData", 41},
      {"CommiRateData", 9},
      {"MarginRateData", 8},
      {"MoneyIoData", 10},
      {"ContractBankData", 4},
      {"AccountRegister", 7},
      {"PushMessageData", 4},
      {"ReqQryOrder", 6},
      {"RspQryOrder", 1},
      {"ReqQryDeal", 5},
      {"RspQryDeal", 1},
      {"ReqQryPositon", 3},
      {"RspQryPositon", 1},
      {"ReqQryContract", 2},
      {"RspQryContract", 1},
      {"ReqQryFund", 1},
      {"RspQryFund", 1},
      {"ReqQryCommiRate", 2},
      {"ReqQryMarginRate", 2},
      {"ReqQryMoneyIo", 1},
      {"ReqQryAccountRegister", 1},
      {"ReqQryContractBank", 1},
      {"ReqMoneyIo", 8},
      {"AccountInfo", 6},
  };
  const FileDescriptor* file = CstFile();
  EXPECT_EQ(file->name(), "CST.proto");
  EXPECT_EQ(file->package(), "CST");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->enum_type_count(), 0);
  EXPECT_EQ(file->service_count(), 0);
  // ASSERT, so the loop below never indexes past the end of expected.
  ASSERT_EQ(file->message_type_count(), static_cast<int>(expected.size()));
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    EXPECT_EQ(d->name(), expected[i].name) << "message #" << i + 1;
    EXPECT_EQ(d->field_count(), expected[i].fields) << d->name();
    EXPECT_EQ(d->nested_type_count(), 0) << d->name();
  }
}

// No field is required or has a default; every message-typed field is a repeated list, and every
// other field is an optional bytes, int32 or double.
TEST(CstSchema, FieldsAreOptionalBytesIntOrDoubleAndListsRepeated) {
  const FileDescriptor* file = CstFile();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    for (int f = 0; f < d->field_count(); ++f) {
      const FieldDescriptor* fd = d->field(f);
      EXPECT_FALSE(fd->is_required()) << d->name() << "." << fd->name();
      EXPECT_FALSE(fd->has_default_value()) << d->name() << "." << fd->name();
      if (fd->type() == FieldDescriptor::TYPE_MESSAGE) {
        EXPECT_TRUE(fd->is_repeated()) << d->name() << "." << fd->name();
      } else {
        EXPECT_TRUE(fd->is_optional()) << d->name() << "." << fd->name();
        EXPECT_TRUE(fd->type() == FieldDescriptor::TYPE_BYTES || fd->type() == FieldDescriptor::TYPE_INT32 ||
                    fd->type() == FieldDescriptor::TYPE_DOUBLE)
            << d->name() << "." << fd->name();
      }
    }
  }
}

// Names are checked as spelled, odd spellings included, together with their numbers and types.
TEST(CstSchema, FieldNumbersAndNamesThatOtherCodeReliesOn) {
  struct Case {
    const char* message;
    const char* field;
    int number;
    FieldDescriptor::Type type;
  };
  const Case cases[] = {
      {"ReqLogin", "svr_ip", 6, FieldDescriptor::TYPE_BYTES},
      {"ReqLogin", "svr_port", 7, FieldDescriptor::TYPE_INT32},
      {"RspLogin", "cffe_time", 8, FieldDescriptor::TYPE_BYTES},
      {"OrderData", "status_msg", 26, FieldDescriptor::TYPE_BYTES},
      {"OrderData", "session_id", 32, FieldDescriptor::TYPE_INT32},
      {"DealData", "releaseMargin", 22, FieldDescriptor::TYPE_DOUBLE},
      {"PositionData", "hold_profit", 21, FieldDescriptor::TYPE_DOUBLE},
      {"ContractData", "underlyingi_id", 15, FieldDescriptor::TYPE_BYTES},
      {"MarketData", "BidPrice2", 24, FieldDescriptor::TYPE_DOUBLE},
      {"MarketData", "AskVolume5", 39, FieldDescriptor::TYPE_INT32},
      {"MarketData", "lastVol", 41, FieldDescriptor::TYPE_INT32},
      {"RspQryFund", "contract_data_list", 1, FieldDescriptor::TYPE_MESSAGE},
      {"ReqMoneyIo", "bank_pwd", 8, FieldDescriptor::TYPE_BYTES},
      {"AccountInfo", "card_no", 6, FieldDescriptor::TYPE_BYTES},
  };
  for (const Case& c : cases) {
    const Descriptor* d = CstFile()->FindMessageTypeByName(c.message);
    // Stops before a missing message or field would be dereferenced.
    ASSERT_NE(d, nullptr) << c.message;
    const FieldDescriptor* fd = d->FindFieldByName(c.field);
    ASSERT_NE(fd, nullptr) << c.message << "." << c.field;
    EXPECT_EQ(fd->number(), c.number) << c.message << "." << c.field;
    EXPECT_EQ(fd->type(), c.type) << c.message << "." << c.field;
  }
  // RspQryFund's first field is a list of FundData.
  EXPECT_EQ(CstFile()->FindMessageTypeByName("RspQryFund")->field(0)->message_type()->name(), "FundData");
}

// Sets every field of a message (one entry per list) to a value derived from its number.
void FillEveryField(Message* m) {
  const Descriptor* d = m->GetDescriptor();
  const Reflection* r = m->GetReflection();
  for (int f = 0; f < d->field_count(); ++f) {
    const FieldDescriptor* fd = d->field(f);
    // Each bytes field gets the double-byte texts plus its own number, each int32 a negative value
    // (field 7 gives -7000), and each double its number plus 0.125 (field 3 gives 3.125), which
    // binary holds exactly, so equality after the round trip is meaningful.
    switch (fd->type()) {
      case FieldDescriptor::TYPE_BYTES:
        r->SetString(m, fd, kExchName + kStatusText + std::to_string(fd->number()));
        break;
      case FieldDescriptor::TYPE_INT32:
        r->SetInt32(m, fd, -fd->number() * 1000);
        break;
      case FieldDescriptor::TYPE_DOUBLE:
        r->SetDouble(m, fd, fd->number() + 0.125);
        break;
      case FieldDescriptor::TYPE_MESSAGE:
        // Adds one list element and fills it by the same rules.
        FillEveryField(r->AddMessage(m, fd));
        break;
      default:
        // FAIL() returns from this void function, leaving the later fields unset.
        FAIL() << "unexpected type in " << fd->full_name();
    }
  }
}

TEST(CstSchema, EveryMessageRoundTripsWithGbkText) {
  // Confirms the source literal compiled to the expected double-byte sequence; otherwise the round
  // trips below could pass without carrying such text.
  ASSERT_EQ(kExchName, std::string("\xC9\xCF\xC6\xDA\xCB\xF9"));
  const FileDescriptor* file = CstFile();
  for (int i = 0; i < file->message_type_count(); ++i) {
    // The generated factory's prototype yields, through New(), a fresh owned instance of each
    // message.
    const Message* proto = google::protobuf::MessageFactory::generated_factory()->GetPrototype(file->message_type(i));
    std::unique_ptr<Message> sent(proto->New());
    FillEveryField(sent.get());
    std::string wire;
    ASSERT_TRUE(sent->SerializeToString(&wire)) << sent->GetTypeName();
    std::unique_ptr<Message> got(proto->New());
    ASSERT_TRUE(got->ParseFromString(wire)) << sent->GetTypeName();
    // MessageDifferencer compares every field, so a value lost or changed in any message fails
    // here.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(*sent, *got)) << sent->GetTypeName();
  }
}

// With nothing set the message encodes to zero bytes, and parsing empty input succeeds with every
// has_ false and the getters at their defaults.
TEST(CstSchema, EmptyMessageIsZeroBytesAndParsesBackUnset) {
  CST::OrderData empty;
  EXPECT_EQ(empty.ByteSizeLong(), 0u);
  CST::OrderData parsed;
  ASSERT_TRUE(parsed.ParseFromString(""));
  EXPECT_FALSE(parsed.has_status());
  EXPECT_FALSE(parsed.has_vol());
  EXPECT_EQ(parsed.status(), "");
  EXPECT_EQ(parsed.price(), 0.0);
}

TEST(CstSchema, MergeOverwritesOnlyFieldsSetInTheSource) {
  CST::OrderData kept;
  kept.set_account_no("1001");
  kept.set_status(CST::ORDER_STATUS_ENTERED);
  kept.set_vol(5);
  CST::OrderData update;
  update.set_status(CST::ORDER_STATUS_PART_TRADED);
  update.set_cvol(2);
  kept.MergeFrom(update);
  EXPECT_EQ(kept.account_no(), "1001");
  // The update's status letter replaces the old one, while account_no and vol, unset in the
  // update, stay as they were.
  EXPECT_EQ(kept.status(), "p");
  EXPECT_EQ(kept.vol(), 5);
  EXPECT_EQ(kept.cvol(), 2);
}

TEST(CstSchema, UnknownFieldsSurviveARoundTripAndGarbageFailsToParse) {
  // Field 99 (varint 7) is not in the schema: kept and written again.
  std::string wire = std::string("\x32\x04") + "1001" + std::string("\x98\x06\x07", 3);
  CST::OrderData o;
  ASSERT_TRUE(o.ParseFromString(wire));
  EXPECT_EQ(o.account_no(), "1001");
  std::string again;
  ASSERT_TRUE(o.SerializeToString(&again));
  EXPECT_EQ(again, wire);
  CST::OrderData bad;
  // Four bytes that do not form a complete message must make parsing fail.
  EXPECT_FALSE(
      bad.ParseFromString(std::string("\x32\x7f"
                                      "ab",
                                      4)));
}

TEST(CstSchema, ClassesComeFromTheTradingLibraryOnce) {
  // The terminal and the library share one build of the classes: the default
  // code (the class's vtable) lives in libkestrumapi.so and the file is registered once.
  CST::OrderData sample;
  // On this platform's C++ ABI a polymorphic object's first word points into its class's vtable;
  // dladdr then names the shared object holding that address.
  const void* vtable = *reinterpret_cast<void* const*>(&sample);
  Dl_info info{};
  ASSERT_NE(dladdr(vtable, &info), 0);
  EXPECT_NE(std::string(info.dli_fname).find("libkestrumapi.so"), std::string::npos) << info.dli_fname;
  // The descriptor looked up by file name in the generated pool must be the very pointer the class
  // reports, so the program holds one registration of the file.
  const FileDescriptor* byName = google::protobuf::DescriptorPool::generated_pool()->FindFileByName("CST.proto");
  EXPECT_EQ(byName, CstFile());

  // A message written through one side's accessors parses through reflection alone.
  CST::DealData deal;
  deal.set_exch("SHFE");
  deal.set_cvol(3);
  deal.set_status(kStatusText);
  // The second instance comes from the pool's descriptor, not from the generated class, and its
  // status is read through reflection alone.
  const Message* proto =
      google::protobuf::MessageFactory::generated_factory()->GetPrototype(byName->FindMessageTypeByName("DealData"));
  std::unique_ptr<Message> other(proto->New());
  ASSERT_TRUE(other->ParseFromString(deal.SerializeAsString()));
  const FieldDescriptor* status = other->GetDescriptor()->FindFieldByName("status");
  EXPECT_EQ(other->GetReflection()->GetString(*other, status), kStatusText);
}

TEST(CstSchema, ValueLetters) {
  // The value constants are one-letter strings compared by content.
  EXPECT_STREQ(CST::ORDER_STATUS_PART_CANCELLED, "b");
  EXPECT_STREQ(CST::ORDER_STATUS_ERROR, "e");
  EXPECT_STREQ(CST::EO_FLAG_CLOSE_TODAY, "3");
  EXPECT_STREQ(CST::SH_FLAG_HEDGE, "1");
}

}  // namespace
