// What travels between ZephSvrApi and the back-office server, beside the
// message numbers of ZephSvrApi.h.
//
// Every message is one frame of the framed links (platform/net Frame.h): a
// 4-byte big-endian length, then an
// HFT::MessagePackage {identify, islast = 1, private_no = request number,
// session_id, retcode, echo_info = text, serialized = the message}. A frame
// that is too long or does not parse as a MessagePackage closes the link.
#pragma once

#include <cstddef>

namespace zephsvr {

// Login request (ReqLoginData) and its answer (RspLoginData, retcode, text).
// private_no carries the attempt number, which the answer echoes.
constexpr int kIdReqLogin = 0xE101;
constexpr int kIdRspLogin = 0xE102;

// Result codes of the server.
constexpr int kResultOk = 0;
constexpr int kResultBadLogin = 1;     // unknown trader or wrong password
constexpr int kResultNotLoggedIn = 2;  // request of a session without login
constexpr int kResultWrongClient = 3;  // client_id is not the session's trader
constexpr int kResultBadRequest = 4;   // the message could not be read
constexpr int kResultBadPassword = 5;  // old password wrong or new one empty

constexpr std::size_t kMaxFrame = 4u << 20;

}  // namespace zephsvr
