/*
 * Checks the generated HFT.proto schema through protobuf descriptors and exact encoded bytes. It
 * pins down the file's message list and order, proto2 syntax, text held as bytes rather than
 * string, and required fields only on the MessagePackage envelope. It also checks sample wire
 * encodings and how HFT messages and their CST namesakes read each other's bytes. Each test
 * reaches the file through the descriptor of one of its messages.
 */
#include <string>
#include <vector>

#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include "CST.pb.h"
#include "HFT.pb.h"
#include "HexBytes.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// Message names are compared by position, so reordering declarations in the .proto fails here, as
// does adding a nested type.
TEST(HftSchema, FileHoldsTheFiftySevenMessagesInOrder) {
  const std::vector<std::string> expected = {
      "MessagePackage", "ReqConnect", "RspConnect", "ReqLoginData", "RspLoginData",
      "ReqLoginCtp", "RspLoginCtp", "ReqLogOutCtp", "RspLogOutCtp", "FundData",
      "OrderData", "DealData", "PositionData", "ContractData", "VarietyData",
      "MarketData", "CommiRateData", "MarginRateData", "MoneyIoData", "ContractBankData",
      "AccountRegister", "AlgoData", "AlgoInstruction", "PushMessageData", "ReqQryAlgo",
      "RspQryAlgo", "ReqQryOrder", "RspQryOrder", "ReqQryDeal", "RspQryDeal",
      "ReqQryPositon", "RspQryPositon", "ReqQryContract", "RspQryContract", "ReqQryFund",
      "RspQryFund", "ReqQryCommiRate", "ReqQryMarginRate", "ReqQryMoneyIo",
      "ReqQryAccountRegister", "ReqQryContractBank", "ReqMoneyIo", "ExchInfo", "FundIO",
      "AccountConfigInfo", "SvrAddress", "ClientIdInfo", "GroupInfo", "CustInfo",
      "CustInfoArray", "ModifyCustPassword", "SetLoginRspMsg", "OrderBatchInfo",
      "OrderBatchInfoArray", "QryOrderBatchInfo", "MaxBatchNo", "QryMaxBatchNo",
  };
  const FileDescriptor* file = HFT::MaxBatchNo::descriptor()->file();
  EXPECT_EQ(file->name(), "HFT.proto");
  EXPECT_EQ(file->package(), "HFT");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  ASSERT_EQ(file->message_type_count(), 57);
  for (int i = 0; i < file->message_type_count(); ++i) {
    EXPECT_EQ(file->message_type(i)->name(), expected[i]) << "place " << i + 1;
    EXPECT_EQ(file->message_type(i)->nested_type_count(), 0);
  }
}

// No field may be of type string, so every text field is bytes. No field may declare a default
// value. A missing required field makes a parse fail, so only the envelope may have one.
TEST(HftSchema, OnlyTheEnvelopeHasRequiredFieldsAndTextIsBytes) {
  const FileDescriptor* file = HFT::MaxBatchNo::descriptor()->file();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    for (int f = 0; f < d->field_count(); ++f) {
      const FieldDescriptor* field = d->field(f);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_STRING) << d->name() << "." << field->name();
      EXPECT_FALSE(field->has_default_value()) << d->name() << "." << field->name();
      if (d->name() != "MessagePackage") {
        EXPECT_FALSE(field->is_required()) << d->name() << "." << field->name();
      }
    }
  }
  const Descriptor* pkg = HFT::MessagePackage::descriptor();
  EXPECT_TRUE(pkg->FindFieldByName("identify")->is_required());
  EXPECT_TRUE(pkg->FindFieldByName("islast")->is_required());
  // The envelope's payload must stay field 7 for old and new peers to agree.
  EXPECT_EQ(pkg->FindFieldByName("serialized")->number(), 7);
}

TEST(HftSchema, LinkMessagesEncodeToTheirWireBytes) {
  HFT::MaxBatchNo max;
  max.set_client_id("T1");
  max.set_max_batch_no(7);
  EXPECT_EQ(Hex(max.SerializeAsString()), "0A 02 54 31 10 07");

  HFT::ReqQryOrder qry;
  qry.set_account_no("A");
  EXPECT_EQ(Hex(qry.SerializeAsString()), "12 01 41");

  HFT::OrderBatchInfo info;
  info.set_batch_no(-1);
  // A negative int32 is sign-extended to 64 bits on the wire, so -1 in field 6 takes a one-byte
  // tag plus ten varint bytes.
  EXPECT_EQ(Hex(info.SerializeAsString()), "30 FF FF FF FF FF FF FF FF FF 01");

  // An empty array encodes to no bytes at all.
  EXPECT_EQ(HFT::OrderBatchInfoArray().SerializeAsString(), "");
}

TEST(HftSchema, EnvelopeWithoutIdentifyOrIslastDoesNotParse) {
  HFT::MessagePackage full;
  full.set_identify(57635);
  full.set_islast(1);
  full.set_serialized("x");
  ASSERT_TRUE(full.IsInitialized());

  // The partial serializer is needed to write an envelope that lacks a required field.
  HFT::MessagePackage noLast = full;
  noLast.clear_islast();
  HFT::MessagePackage noIdentify = full;
  noIdentify.clear_identify();
  HFT::MessagePackage parsed;
  EXPECT_FALSE(parsed.ParseFromString(noLast.SerializePartialAsString()));
  EXPECT_FALSE(parsed.ParseFromString(noIdentify.SerializePartialAsString()));
  EXPECT_TRUE(parsed.ParseFromString(full.SerializeAsString()));
  EXPECT_EQ(parsed.identify(), 57635u);
}

TEST(HftSchema, LoginAnswerWithoutRecordReadsDefaultsAndEmptyNotice) {
  HFT::RspLoginData rsp;
  // A zero-length field 2 is the notice: it counts as present and empty, while the absent login
  // record reads as defaults.
  ASSERT_TRUE(rsp.ParseFromString(std::string("\x12\x00", 2)));
  EXPECT_FALSE(rsp.has_rsplogin());
  EXPECT_EQ(rsp.rsplogin().client_id(), "");
  EXPECT_TRUE(rsp.has_notify_msg());
  EXPECT_EQ(rsp.notify_msg(), HFT::RspLoginData().notify_msg());
}

TEST(HftSchema, UnknownFieldsSurviveAParseAndEncodeAgain) {
  // T1 in field 1, followed by a varint field that QryMaxBatchNo does not define.
  const std::string withExtra = std::string("\x0A\x02T1", 4) + std::string("\x48\x05", 2);
  HFT::QryMaxBatchNo qry;
  ASSERT_TRUE(qry.ParseFromString(withExtra));
  EXPECT_EQ(qry.client_id(), "T1");
  // The unknown field is kept and written back after the known one, byte for byte.
  EXPECT_EQ(qry.SerializeAsString(), withExtra);
}

TEST(HftSchema, AlgoParametersUseTwoByteTags) {
  HFT::AlgoData algo;
  algo.set_parameter1("a");
  algo.set_parameter10("b");
  // Field numbers of 16 and above need two-byte tags, e.g. (16 << 3) | 2 = 130 encodes as 82 01.
  EXPECT_EQ(Hex(algo.SerializeAsString()), "82 01 01 61 CA 01 01 62");
}

TEST(HftSchema, SvrAddressWithOnlyPortWritesOneVarint) {
  HFT::SvrAddress addr;
  addr.set_port(9000);
  // Tag 10 is field 2 as a varint, and 9000 encodes low seven bits first: 0x28 | 0x80 = A8, then
  // 9000 >> 7 = 70 = 46.
  EXPECT_EQ(Hex(addr.SerializeAsString()), "10 A8 46");
  HFT::SvrAddress back;
  ASSERT_TRUE(back.ParseFromString(addr.SerializeAsString()));
  EXPECT_FALSE(back.has_ip());
  EXPECT_EQ(back.port(), 9000);
}

// The trading records and the query messages are twins of their CST namesakes:
// same names, numbers, types and labels, so each parses the other's bytes.
TEST(HftSchema, TradingRecordsAreFieldForFieldTwinsOfTheirCstNamesakes) {
  // Pairs each HFT message with its CST namesake. Fields are compared by index, so the two must
  // also declare them in the same order.
  const std::vector<std::pair<std::string, std::string>> twins = {
      {"ReqLoginCtp", "ReqLogin"}, {"RspLoginCtp", "RspLogin"}, {"ReqLogOutCtp", "ReqLogOut"},
      {"RspLogOutCtp", "RspLogOut"}, {"FundData", "FundData"}, {"OrderData", "OrderData"},
      {"DealData", "DealData"}, {"PositionData", "PositionData"}, {"ContractData", "ContractData"},
      {"VarietyData", "VarietyData"}, {"MarketData", "MarketData"},
      {"CommiRateData", "CommiRateData"}, {"MarginRateData", "MarginRateData"},
      {"MoneyIoData", "MoneyIoData"}, {"ContractBankData", "ContractBankData"},
      {"AccountRegister", "AccountRegister"}, {"PushMessageData", "PushMessageData"},
      {"RspQryOrder", "RspQryOrder"}, {"RspQryDeal", "RspQryDeal"},
      {"ReqQryPositon", "ReqQryPositon"}, {"RspQryPositon", "RspQryPositon"},
      {"ReqQryContract", "ReqQryContract"}, {"RspQryContract", "RspQryContract"},
      {"ReqQryFund", "ReqQryFund"}, {"RspQryFund", "RspQryFund"},
      {"ReqQryCommiRate", "ReqQryCommiRate"}, {"ReqQryMarginRate", "ReqQryMarginRate"},
      {"ReqQryMoneyIo", "ReqQryMoneyIo"}, {"ReqQryAccountRegister", "ReqQryAccountRegister"},
      {"ReqQryContractBank", "ReqQryContractBank"}, {"ReqMoneyIo", "ReqMoneyIo"},
  };
  const FileDescriptor* hft = HFT::MaxBatchNo::descriptor()->file();
  const FileDescriptor* cst = CST::OrderData::descriptor()->file();
  for (const auto& [hftName, cstName] : twins) {
    const Descriptor* h = hft->FindMessageTypeByName(hftName);
    const Descriptor* c = cst->FindMessageTypeByName(cstName);
    ASSERT_NE(h, nullptr) << hftName;
    ASSERT_NE(c, nullptr) << cstName;
    ASSERT_EQ(h->field_count(), c->field_count()) << hftName;
    for (int f = 0; f < h->field_count(); ++f) {
      EXPECT_EQ(h->field(f)->name(), c->field(f)->name()) << hftName;
      EXPECT_EQ(h->field(f)->number(), c->field(f)->number()) << hftName;
      EXPECT_EQ(h->field(f)->type(), c->field(f)->type()) << hftName << "." << h->field(f)->name();
      EXPECT_EQ(h->field(f)->label(), c->field(f)->label()) << hftName;
    }
  }
}

TEST(HftSchema, OrderQueryPutsClientIdFirstUnlikeItsCstNamesake) {
  HFT::ReqQryOrder hftQry;
  hftQry.set_account_no("A");
  CST::ReqQryOrder cstQry;
  cstQry.set_account_no("A");
  // In CST's query account_no is field 1, which HFT's query uses for client_id, so the same bytes
  // land in different fields.
  EXPECT_EQ(Hex(cstQry.SerializeAsString()), "0A 01 41");
  HFT::ReqQryOrder fromCst;
  ASSERT_TRUE(fromCst.ParseFromString(cstQry.SerializeAsString()));
  EXPECT_EQ(fromCst.client_id(), "A");
  EXPECT_EQ(fromCst.account_no(), "");

  HFT::OrderData hftOrder;
  hftOrder.set_account_no("8001");
  hftOrder.set_algo_no(-3);
  hftOrder.set_price(3500.5);
  CST::OrderData cstOrder;
  // OrderData is a true twin: the bytes cross over and encode back identically, and a negative
  // algo_no survives.
  ASSERT_TRUE(cstOrder.ParseFromString(hftOrder.SerializeAsString()));
  EXPECT_EQ(cstOrder.SerializeAsString(), hftOrder.SerializeAsString());
  EXPECT_EQ(cstOrder.algo_no(), -3);
}

}  // namespace
