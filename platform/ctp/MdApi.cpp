#include "ThostFtdcMdApi.h"

CThostFtdcMdApi* CThostFtdcMdApi::CreateFtdcMdApi(const char*, bool, bool) { return nullptr; }
