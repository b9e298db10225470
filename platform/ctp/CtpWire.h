// Encoding of our CTP link: envelopes (CtpWire.proto) carrying fixed-size
// records. Shared by the API libraries and the simulator's fronts.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>

#include "CtpWire.pb.h"
#include "ThostFtdcUserApiStruct.h"

// Written from the records above.
#include "CtpWireTerminate.inc"

namespace ctpwire {

// Copies the record bytes into out; false when the size is not the record's.
template <class R>
bool DecodeRecord(const std::string& bytes, R& out) {
  if (bytes.size() != sizeof(R)) return false;
  std::memcpy(&out, bytes.data(), sizeof(R));
  Terminate(out);
  return true;
}

// The envelope's record decoded into out, or null when it carries none (or a
// record of the wrong size, which validation has already refused).
template <class R>
R* RecordOrNull(const Envelope& env, R& out) {
  if (!env.has_record() || !DecodeRecord(env.record(), out)) return nullptr;
  return &out;
}

template <class R>
void SetRecord(Envelope& env, const R* record) {
  if (record)
    env.set_record(reinterpret_cast<const char*>(record), sizeof(R));
  else
    env.clear_record();
}

// The envelope's error record in out, or null when it carries none.
inline CThostFtdcRspInfoField* ErrorOrNull(const Envelope& env, CThostFtdcRspInfoField& out) {
  if (!env.has_error_id()) return nullptr;
  std::memset(&out, 0, sizeof out);
  out.ErrorID = env.error_id();
  const std::string& msg = env.error_msg();
  std::memcpy(out.ErrorMsg, msg.data(), std::min(msg.size(), sizeof out.ErrorMsg - 1));
  return &out;
}

inline void SetError(Envelope& env, int errorId, const std::string& msg) {
  env.set_error_id(errorId);
  env.set_error_msg(msg.substr(0, sizeof(CThostFtdcRspInfoField::ErrorMsg) - 1));
}

inline void SetError(Envelope& env, const CThostFtdcRspInfoField* info) {
  if (info) SetError(env, info->ErrorID, std::string(info->ErrorMsg, strnlen(info->ErrorMsg, sizeof info->ErrorMsg)));
}

// Queries (REQ_QRY_...) and their answers, which fall under query flow control.
inline bool IsQueryRequest(unsigned type) { return type >= REQ_QRY_INVESTOR_POSITION && type <= REQ_QRY_INVESTOR; }
inline bool IsQueryAnswer(unsigned type) { return type >= RSP_QRY_INVESTOR_POSITION && type <= RSP_QRY_INVESTOR; }

// Size of the record a message of this type carries, 0 for none, -1 for an
// unknown type.
int RecordSize(unsigned type);

}  // namespace ctpwire
