#include "ThostFtdcTraderApi.h"

CThostFtdcTraderApi* CThostFtdcTraderApi::CreateFtdcTraderApi(const char*, bool) { return nullptr; }
