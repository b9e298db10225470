// The entries of the window messages that carry the store's and the engines'
// records (WinMessages.h has the numbers and the mechanism's notes). Include
// this header wherever one of them is posted, sent or read.
#pragma once

#include <string>

#include "WinMessages.h"

namespace CST {
class OrderData;
class DealData;
class FundData;
class PositionData;
class ContractData;
}  // namespace CST
struct AccountState;

// clang-format off
// message                                              wParam                                       lParam
template <> struct WindowMessageTraits<WM_QUOTE_LOGIN_STATE>     : kwin::Carries<kwin::None,                         kwin::Borrowed<AccountState>> {};
template <> struct WindowMessageTraits<WM_CLIENT_LOGIN_RESULT>   : kwin::Carries<kwin::None,                         kwin::Borrowed<AccountState>> {};
template <> struct WindowMessageTraits<WM_CONTRACT_UPDATE>       : kwin::Carries<kwin::None,                         kwin::Borrowed<CST::ContractData>> {};
template <> struct WindowMessageTraits<WM_FUND_UPDATE>           : kwin::Carries<kwin::None,                         kwin::Borrowed<CST::FundData>> {};
// the order's text (GBK), and the order
template <> struct WindowMessageTraits<WM_ORDER_RETURN>          : kwin::Carries<kwin::Owned<std::string>,           kwin::Owned<CST::OrderData>> {};
template <> struct WindowMessageTraits<WM_DEAL_RETURN>           : kwin::Carries<kwin::None,                         kwin::Owned<CST::DealData>> {};
// why the change of price ended unsent (GBK: the refusal of its cancel, or its time-out), and the order as re-priced
template <> struct WindowMessageTraits<WM_CHANGE_PRICE_REFUSED>  : kwin::Carries<kwin::Owned<std::string>,           kwin::Owned<CST::OrderData>> {};
// the exchange's refusal of a cancel that no change of price waited for (GBK), and the order
template <> struct WindowMessageTraits<WM_CANCEL_REFUSED>        : kwin::Carries<kwin::Owned<std::string>,           kwin::Owned<CST::OrderData>> {};
// a send the exchange has not answered yet: true when its "待报" row comes, false when it goes; the send's record
template <> struct WindowMessageTraits<WM_SENT_ORDER>            : kwin::Carries<kwin::Value<bool>,                  kwin::Owned<CST::OrderData>> {};
// whether it is the answer's last, and the position
template <> struct WindowMessageTraits<WM_POSITION_UPDATE>       : kwin::Carries<kwin::Value<bool>,                  kwin::Borrowed<CST::PositionData>> {};
// clang-format on
