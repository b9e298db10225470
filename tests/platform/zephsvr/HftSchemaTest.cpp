/*
 * Checks the HFT protobuf schema through its descriptors and its encoded bytes. The checks cover
 * the number and order of its messages and every field of the messages HFT defines for itself.
 * They also check that the remaining records match their CST namesakes field for field. Further
 * tests cover how required fields, unknown fields, merged lists and multi-byte tags behave on the
 * wire. Shape turns a descriptor into one line of text so that a whole field table can be compared
 * as a single string.
 */
#include <google/protobuf/descriptor.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CST.pb.h"
#include "HFT.pb.h"
#include "HexBytes.h"

using google::protobuf::Descriptor;
using google::protobuf::FieldDescriptor;
using google::protobuf::FileDescriptor;

namespace {

// Compares by position, so reordering messages in the schema fails here even if every name is
// still present.
TEST(HftSchema, FileHoldsTheFiftySevenMessagesInOrder) {
  const std::vector<std::string> expected = {
      "MessagePackage",     "ReqConnect",
      "RspConnect",         "ReqLoginData",
      "RspLoginData",       "ReqLoginCtp",
      "RspLoginCtp",        "ReqLogOutCtp",
      "RspLogOutCtp",       "FundData",
      "OrderData",          "DealData",
      "PositionData",       "ContractData",
      "VarietyData",        "MarketData",
      "CommiRateData",      "MarginRateData",
      "MoneyIoData",        "ContractBankData",
      "AccountRegister",    "AlgoData",
      "AlgoInstruction",    "PushMessageData",
      "ReqQryAlgo",         "RspQryAlgo",
      "ReqQryOrder",        "RspQryOrder",
      "ReqQryDeal",         "RspQryDeal",
      "ReqQryPositon",      "RspQryPositon",
      "ReqQryContract",     "RspQryContract",
      "ReqQryFund",         "RspQryFund",
      "ReqQryCommiRate",    "ReqQryMarginRate",
      "ReqQryMoneyIo",      "ReqQryAccountRegister",
      "ReqQryContractBank", "ReqMoneyIo",
      "ExchInfo",           "FundIO",
      "AccountConfigInfo",  "SvrAddress",
      "ClientIdInfo",       "GroupInfo",
      "CustInfo",           "CustInfoArray",
      "ModifyCustPassword", "SetLoginRspMsg",
      "OrderBatchInfo",     "OrderBatchInfoArray",
      "QryOrderBatchInfo",  "MaxBatchNo",
      "QryMaxBatchNo",
  };
  // Any generated message's descriptor leads to its file; MaxBatchNo is simply a convenient handle
  // to HFT.proto.
  const FileDescriptor* file = HFT::MaxBatchNo::descriptor()->file();
  EXPECT_EQ(file->name(), "HFT.proto");
  EXPECT_EQ(file->package(), "HFT");
  EXPECT_EQ(file->syntax(), FileDescriptor::SYNTAX_PROTO2);
  EXPECT_EQ(file->dependency_count(), 0);
  EXPECT_EQ(file->enum_type_count(), 0);
  // ASSERT rather than EXPECT: if the count is not 57, the test stops before the loop can index
  // past the end of the 57 names.
  ASSERT_EQ(file->message_type_count(), 57);
  for (int i = 0; i < file->message_type_count(); ++i) {
    // i + 1 reports a 1-based place, matching the order in which the messages are declared.
    EXPECT_EQ(file->message_type(i)->name(), expected[i]) << "place " << i + 1;
    EXPECT_EQ(file->message_type(i)->nested_type_count(), 0);
  }
}

// The wire contract of the messages that are not twins of a CST record:
// number, name, type and label of every field, in order.
std::string Shape(const Descriptor* d) {
  // Each field renders as "number name type" plus " required" and/or " repeated"; optional adds
  // nothing. SvrAddress, for example, becomes "1 ip bytes, 2 port int32".
  std::string out;
  for (int f = 0; f < d->field_count(); ++f) {
    const FieldDescriptor* field = d->field(f);
    if (!out.empty()) out += ", ";
    out += std::to_string(field->number()) + " " + field->name() + " ";
    // Message-typed fields show the full name of their type (such as HFT.ReqConnect), while scalar
    // fields show the lowercase type name (bytes, int32, double).
    out += field->type() == FieldDescriptor::TYPE_MESSAGE ? field->message_type()->full_name() : field->type_name();
    if (field->is_required()) out += " required";
    if (field->is_repeated()) out += " repeated";
  }
  return out;
}

// Covers the messages with no CST twin: a change to any number, name, type or label of their
// fields changes the rendered string.
TEST(HftSchema, OwnMessagesHaveTheirFieldTables) {
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"MessagePackage",
       "1 identify uint32 required, 2 islast uint32 required, 3 private_no int32, "
       "4 session_id uint32, 5 retcode uint32, 6 echo_info bytes, 7 serialized bytes"},
      {"ReqConnect",
       "1 encrypt_method bytes, 2 hwaddr bytes, 3 client_ver bytes, 4 key_length bytes, "
       "5 encrypt_key bytes"},
      {"RspConnect", "1 rspConnect HFT.ReqConnect"},
      {"ReqLoginData",
       "1 client_id bytes, 2 password bytes, 3 client_type bytes, 4 hwaddr bytes, "
       "5 ip_addr bytes, 6 svr_ip bytes, 7 svr_port int32"},
      {"RspLoginData", "1 rspLogin HFT.ReqLoginData, 2 notify_msg bytes"},
      {"AlgoData",
       "1 client_id bytes, 2 account_no bytes, 3 account_no2 bytes, 4 algo_type int32, "
       "5 algo_no int32, 6 group_no int32, 7 private_no int32, 8 contract bytes, "
       "9 contract2 bytes, 10 bs_flag bytes, 11 price double, 12 status bytes, "
       "13 vol int32, 14 vol2 int32, 15 note bytes, 16 parameter1 bytes, "
       "17 parameter2 bytes, 18 parameter3 bytes, 19 parameter4 bytes, "
       "20 parameter5 bytes, 21 parameter6 bytes, 22 parameter7 bytes, "
       "23 parameter8 bytes, 24 parameter9 bytes, 25 parameter10 bytes"},
      {"AlgoInstruction",
       "1 client_id bytes, 2 cmd_flag int32, 3 method int32, 4 algo_no int32, "
       "5 group_no int32, 6 inner_no int32, 7 local_no int32, 8 private_no int32, "
       "9 status bytes, 10 cmd_data bytes"},
      {"ReqQryAlgo", "1 client_id bytes, 2 algo_no int32, 3 group_no int32, 4 inner_no int32"},
      {"RspQryAlgo", "1 algo_data_list HFT.AlgoData repeated"},
      {"ReqQryOrder",
       "1 client_id bytes, 2 account_no bytes, 3 local_no int32, 4 status bytes, "
       "5 algo_no int32, 6 group_no int32, 7 inner_no int32"},
      {"ReqQryDeal",
       "1 client_id bytes, 2 account_no bytes, 3 local_no int32, 4 algo_no int32, "
       "5 group_no int32, 6 inner_no int32"},
      {"ExchInfo",
       "1 exch bytes, 2 exch_es bytes, 3 exch_fullname bytes, 4 seat_no bytes, "
       "5 main_flag bytes, 6 et_flag bytes, 7 market_price_flag bytes, "
       "8 settle_flag bytes, 9 market_flag bytes"},
      {"FundIO",
       "1 custcode bytes, 2 FundIOType bytes, 3 Amount bytes, 4 OperationTime bytes, "
       "5 Comment bytes"},
      {"AccountConfigInfo",
       "1 svrname bytes, 2 accountno bytes, 3 accountnopwd bytes, 4 groupno bytes, "
       "5 ConnectQuotation bytes, 6 ConnectTrade bytes, 7 ConnectPub bytes, "
       "8 CurrentStatus bytes"},
      {"SvrAddress", "1 ip bytes, 2 port int32"},
      {"ClientIdInfo",
       "1 clientid bytes, 2 clientname bytes, 3 clientpwd bytes, 4 clientrole bytes, "
       "5 groupno bytes"},
      {"GroupInfo", "1 groupno bytes"},
      {"CustInfo",
       "1 client_id bytes, 2 client_name bytes, 3 password bytes, 4 client_type bytes, "
       "5 phone_no bytes, 6 login_flag bytes, 7 last_login_time bytes, "
       "8 last_login_date bytes, 9 last_login_addr bytes, 10 last_login_mac bytes, "
       "11 note bytes"},
      {"CustInfoArray", "1 cust_info_list HFT.CustInfo repeated"},
      {"ModifyCustPassword",
       "1 client_id bytes, 2 client_type bytes, 3 old_password bytes, "
       "4 new_password bytes"},
      {"SetLoginRspMsg", "1 content bytes"},
      {"OrderBatchInfo",
       "1 account_no bytes, 2 trade_date bytes, 3 local_no int32, 4 front_id int32, "
       "5 session_id int32, 6 batch_no int32"},
      {"OrderBatchInfoArray", "1 order_batch_info_list HFT.OrderBatchInfo repeated"},
      {"QryOrderBatchInfo", "1 account_no bytes, 2 trade_date bytes"},
      {"MaxBatchNo", "1 client_id bytes, 2 max_batch_no int32"},
      {"QryMaxBatchNo", "1 client_id bytes"},
  };
  const FileDescriptor* file = HFT::MaxBatchNo::descriptor()->file();
  // ASSERT_NE stops the test and names a missing message, so Shape is never called with a null
  // descriptor.
  for (const auto& [name, fields] : tables) {
    const Descriptor* d = file->FindMessageTypeByName(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_EQ(Shape(d), fields) << name;
  }
}

// Merging a repeated field appends the source's elements after the target's own elements instead
// of replacing them.
TEST(HftSchema, MergingAListMessageAppendsTheSourcesElements) {
  HFT::CustInfoArray target, source;
  target.add_cust_info_list()->set_client_id("C1");
  source.add_cust_info_list()->set_client_id("C2");
  source.add_cust_info_list()->set_client_id("C3");
  // The target starts with C1 and gains C2 and C3, so index 2 holds C3.
  target.MergeFrom(source);
  ASSERT_EQ(target.cust_info_list_size(), 3);
  EXPECT_EQ(target.cust_info_list(2).client_id(), "C3");

  HFT::OrderBatchInfoArray batches, more;
  batches.add_order_batch_info_list()->set_batch_no(1);
  more.add_order_batch_info_list()->set_batch_no(2);
  batches.MergeFrom(more);
  ASSERT_EQ(batches.order_batch_info_list_size(), 2);
  EXPECT_EQ(batches.order_batch_info_list(1).batch_no(), 2);
}

// Scans every field of every message. Text must use bytes, no field may declare a default, and
// required fields are allowed only in MessagePackage.
TEST(HftSchema, OnlyTheEnvelopeHasRequiredFieldsAndTextIsBytes) {
  const FileDescriptor* file = HFT::MaxBatchNo::descriptor()->file();
  for (int i = 0; i < file->message_type_count(); ++i) {
    const Descriptor* d = file->message_type(i);
    for (int f = 0; f < d->field_count(); ++f) {
      const FieldDescriptor* field = d->field(f);
      EXPECT_NE(field->type(), FieldDescriptor::TYPE_STRING) << d->name() << "." << field->name();
      // Without explicit defaults, an unset scalar reads as zero or empty on both sides of the
      // link.
      EXPECT_FALSE(field->has_default_value()) << d->name() << "." << field->name();
      if (d->name() != "MessagePackage") {
        EXPECT_FALSE(field->is_required()) << d->name() << "." << field->name();
      }
    }
  }
  const Descriptor* pkg = HFT::MessagePackage::descriptor();
  EXPECT_TRUE(pkg->FindFieldByName("identify")->is_required());
  EXPECT_TRUE(pkg->FindFieldByName("islast")->is_required());
  EXPECT_EQ(pkg->FindFieldByName("serialized")->number(), 7);
}

// Each expected byte string follows from protobuf's tag rule, (field number << 3) | wire type: 0A
// is field 1 with a length prefix, and 10 is field 2 as a varint.
TEST(HftSchema, LinkMessagesEncodeToTheirWireBytes) {
  HFT::MaxBatchNo max;
  max.set_client_id("T1");
  max.set_max_batch_no(7);
  // 0A 02 carries client_id as two bytes ("T1"), and 10 07 carries max_batch_no = 7.
  EXPECT_EQ(Hex(max.SerializeAsString()), "0A 02 54 31 10 07");

  HFT::ReqQryOrder qry;
  qry.set_account_no("A");
  // Only account_no is set, and it is field 2, so the tag is 12 and client_id adds no bytes.
  EXPECT_EQ(Hex(qry.SerializeAsString()), "12 01 41");

  HFT::OrderBatchInfo info;
  info.set_batch_no(-1);
  // batch_no is field 6 (tag 30). A negative int32 is sign-extended to 64 bits, so -1 always takes
  // ten varint bytes.
  EXPECT_EQ(Hex(info.SerializeAsString()), "30 FF FF FF FF FF FF FF FF FF 01");

  // A list with no elements encodes to nothing at all.
  EXPECT_EQ(HFT::OrderBatchInfoArray().SerializeAsString(), "");
}

// identify and islast are required, so a parse of bytes that lack either one fails.
TEST(HftSchema, EnvelopeWithoutIdentifyOrIslastDoesNotParse) {
  HFT::MessagePackage full;
  full.set_identify(57635);
  full.set_islast(1);
  full.set_serialized("x");
  ASSERT_TRUE(full.IsInitialized());

  HFT::MessagePackage noLast = full;
  noLast.clear_islast();
  HFT::MessagePackage noIdentify = full;
  noIdentify.clear_identify();
  HFT::MessagePackage parsed;
  // SerializePartialAsString writes the message even though a required field is missing; the
  // strict parse must then reject those bytes.
  EXPECT_FALSE(parsed.ParseFromString(noLast.SerializePartialAsString()));
  EXPECT_FALSE(parsed.ParseFromString(noIdentify.SerializePartialAsString()));
  EXPECT_TRUE(parsed.ParseFromString(full.SerializeAsString()));
  EXPECT_EQ(parsed.identify(), 57635u);
}

// An absent submessage reads as its default instance, and a bytes field that is present but empty
// still counts as set.
TEST(HftSchema, LoginAnswerWithoutRecordReadsDefaultsAndEmptyNotice) {
  HFT::RspLoginData rsp;
  // The explicit length of 2 keeps the embedded zero byte inside the string.
  ASSERT_TRUE(rsp.ParseFromString(std::string("\x12\x00", 2)));
  EXPECT_FALSE(rsp.has_rsplogin());
  EXPECT_EQ(rsp.rsplogin().client_id(), "");
  EXPECT_TRUE(rsp.has_notify_msg());
  EXPECT_EQ(rsp.notify_msg(), HFT::RspLoginData().notify_msg());
}

// A field the message does not declare is kept in the parsed object and written back after the
// known fields, byte for byte.
TEST(HftSchema, UnknownFieldsSurviveAParseAndEncodeAgain) {
  const std::string withExtra = std::string("\x0A\x02T1", 4) + std::string("\x48\x05", 2);
  HFT::QryMaxBatchNo qry;
  ASSERT_TRUE(qry.ParseFromString(withExtra));
  EXPECT_EQ(qry.client_id(), "T1");
  EXPECT_EQ(qry.SerializeAsString(), withExtra);
}

// Field numbers from 16 upwards need a two-byte tag. parameter1 is field 16, so (16 << 3) | 2 =
// 130 encodes as 82 01; parameter10 is field 25, so 202 encodes as CA 01.
TEST(HftSchema, AlgoParametersUseTwoByteTags) {
  HFT::AlgoData algo;
  algo.set_parameter1("a");
  algo.set_parameter10("b");
  EXPECT_EQ(Hex(algo.SerializeAsString()), "82 01 01 61 CA 01 01 62");
}

TEST(HftSchema, SvrAddressWithOnlyPortWritesOneVarint) {
  HFT::SvrAddress addr;
  addr.set_port(9000);
  // Port is field 2 (tag 10). 9000 splits into 7-bit groups 40 and 70, which encode as A8 46 with
  // the continuation bit set on the first.
  EXPECT_EQ(Hex(addr.SerializeAsString()), "10 A8 46");
  HFT::SvrAddress back;
  ASSERT_TRUE(back.ParseFromString(addr.SerializeAsString()));
  EXPECT_FALSE(back.has_ip());
  EXPECT_EQ(back.port(), 9000);
}

// The trading records and the query messages are twins of their CST namesakes:
// same names, numbers, types and labels, so each parses the other's bytes.
TEST(HftSchema, TradingRecordsAreFieldForFieldTwinsOfTheirCstNamesakes) {
  // Each pair is an HFT name and its CST namesake; the first four pairs have different names on
  // each side.
  const std::vector<std::pair<std::string, std::string>> twins = {
      {"ReqLoginCtp", "ReqLogin"},
      {"RspLoginCtp", "RspLogin"},
      {"ReqLogOutCtp", "ReqLogOut"},
      {"RspLogOutCtp", "RspLogOut"},
      {"FundData", "FundData"},
      {"OrderData", "OrderData"},
      {"DealData", "DealData"},
      {"PositionData", "PositionData"},
      {"ContractData", "ContractData"},
      {"VarietyData", "VarietyData"},
      {"MarketData", "MarketData"},
      {"CommiRateData", "CommiRateData"},
      {"MarginRateData", "MarginRateData"},
      {"MoneyIoData", "MoneyIoData"},
      {"ContractBankData", "ContractBankData"},
      {"AccountRegister", "AccountRegister"},
      {"PushMessageData", "PushMessageData"},
      {"RspQryOrder", "RspQryOrder"},
      {"RspQryDeal", "RspQryDeal"},
      {"ReqQryPositon", "ReqQryPositon"},
      {"RspQryPositon", "RspQryPositon"},
      {"ReqQryContract", "ReqQryContract"},
      {"RspQryContract", "RspQryContract"},
      {"ReqQryFund", "ReqQryFund"},
      {"RspQryFund", "RspQryFund"},
      {"ReqQryCommiRate", "ReqQryCommiRate"},
      {"ReqQryMarginRate", "ReqQryMarginRate"},
      {"ReqQryMoneyIo", "ReqQryMoneyIo"},
      {"ReqQryAccountRegister", "ReqQryAccountRegister"},
      {"ReqQryContractBank", "ReqQryContractBank"},
      {"ReqMoneyIo", "ReqMoneyIo"},
  };
  const FileDescriptor* hft = HFT::MaxBatchNo::descriptor()->file();
  const FileDescriptor* cst = CST::OrderData::descriptor()->file();
  for (const auto& [hftName, cstName] : twins) {
    const Descriptor* h = hft->FindMessageTypeByName(hftName);
    const Descriptor* c = cst->FindMessageTypeByName(cstName);
    ASSERT_NE(h, nullptr) << hftName;
    ASSERT_NE(c, nullptr) << cstName;
    ASSERT_EQ(h->field_count(), c->field_count()) << hftName;
    // Fields are compared by index, so the twins must also declare their fields in the same order.
    for (int f = 0; f < h->field_count(); ++f) {
      EXPECT_EQ(h->field(f)->name(), c->field(f)->name()) << hftName;
      EXPECT_EQ(h->field(f)->number(), c->field(f)->number()) << hftName;
      EXPECT_EQ(h->field(f)->type(), c->field(f)->type()) << hftName << "." << h->field(f)->name();
      EXPECT_EQ(h->field(f)->label(), c->field(f)->label()) << hftName;
    }
  }
}

// ReqQryOrder is absent from the twin list because its field numbers differ: in HFT client_id is
// field 1, and in CST account_no is field 1.
TEST(HftSchema, OrderQueryPutsClientIdFirstUnlikeItsCstNamesake) {
  HFT::ReqQryOrder hftQry;
  hftQry.set_account_no("A");
  CST::ReqQryOrder cstQry;
  cstQry.set_account_no("A");
  // In CST, account_no is field 1, so its tag is 0A, while HFT writes the same value with tag 12.
  EXPECT_EQ(Hex(cstQry.SerializeAsString()), "0A 01 41");
  HFT::ReqQryOrder fromCst;
  ASSERT_TRUE(fromCst.ParseFromString(cstQry.SerializeAsString()));
  // Because of that number mismatch, CST's account_no lands in HFT's client_id, and HFT's
  // account_no stays empty.
  EXPECT_EQ(fromCst.client_id(), "A");
  EXPECT_EQ(fromCst.account_no(), "");

  HFT::OrderData hftOrder;
  hftOrder.set_account_no("8001");
  hftOrder.set_algo_no(-3);
  hftOrder.set_price(3500.5);
  CST::OrderData cstOrder;
  ASSERT_TRUE(cstOrder.ParseFromString(hftOrder.SerializeAsString()));
  // OrderData is a true twin: HFT bytes parse as CST, and CST writes the identical bytes back, a
  // negative algo_no included.
  EXPECT_EQ(cstOrder.SerializeAsString(), hftOrder.SerializeAsString());
  EXPECT_EQ(cstOrder.algo_no(), -3);
}

}  // namespace
