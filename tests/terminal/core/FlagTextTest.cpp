// Every value's text, byte for byte as the lists and grids have always shown
// it. The expected texts are written as GBK bytes so that they do not depend
// on the test's own charset.
#include <gtest/gtest.h>

#include <string>

#include "CstText.h"
#include "CstValues.h"

namespace {

// One check: a text function, the value given to it, and the exact bytes it must return. what
// labels a failure.
struct Case {
  const char* what;
  std::string (*fn)(const std::string&);
  const char* value;
  const char* gbk;
};

// The fallback text that the full-length functions return for values they have no text for.
const char kUnknown[] = "\xCE\xB4\xD6\xAA";  // 未知

// The full texts (StatusText, BsFlagText, EoFlagText, ShFlagText) fall back to kUnknown, while the
// brief grid forms fall back to an empty string. "cx" gives the same bytes as
// ORDER_STATUS_ALL_TRADED, so StatusText judges a longer value by its first letter. BsFlagBrief
// needs the exact value, so "0x" gives nothing. ORDER_STATUS_UNKNOWN and the empty status share
// the fallback.
const Case kCases[] = {
    {"status", &CST::StatusText, CST::ORDER_STATUS_ENTERED, "\xD2\xD1\xBE\xAD\xB1\xA8\xC8\xEB"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_PART_CANCELLED, "\xB2\xBF\xB3\xC9\xB2\xBF\xB3\xB7"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_ALL_TRADED, "\xC8\xAB\xB2\xBF\xB3\xC9\xBD\xBB"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_CANCELLED, "\xC8\xAB\xB2\xBF\xB3\xB7\xCF\xFA"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_ERROR, "\xB4\xED\xCE\xF3\xCE\xAF\xCD\xD0"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_CANCEL_PENDING, "\xB5\xC8\xB4\xFD\xB3\xB7\xCF\xFA"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_ACCEPTED, "\xD2\xD1\xBE\xAD\xBD\xD3\xCA\xDC"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_PART_TRADED, "\xB2\xBF\xB7\xD6\xB3\xC9\xBD\xBB"},
    {"status", &CST::StatusText, CST::ORDER_STATUS_REJECTED, "\xB1\xA8\xB5\xA5\xBE\xDC\xBE\xF8"},
    {"status read by its first letter", &CST::StatusText, "cx", "\xC8\xAB\xB2\xBF\xB3\xC9\xBD\xBB"},
    {"status never produced", &CST::StatusText, CST::ORDER_STATUS_UNKNOWN, kUnknown},
    {"no status", &CST::StatusText, "", kUnknown},
    {"side", &CST::BsFlagText, CST::BS_FLAG_BUY, "\xC2\xF2\xC8\xEB"},
    {"side", &CST::BsFlagText, CST::BS_FLAG_SELL, "\xC2\xF4\xB3\xF6"},
    {"other side", &CST::BsFlagText, "2", kUnknown},
    {"open/close", &CST::EoFlagText, CST::EO_FLAG_OPEN, "\xBF\xAA\xB2\xD6"},
    {"open/close", &CST::EoFlagText, CST::EO_FLAG_CLOSE, "\xC6\xBD\xB2\xD6"},
    {"open/close", &CST::EoFlagText, CST::EO_FLAG_FORCE_CLOSE, "\xC7\xBF\xC6\xBD"},
    {"open/close", &CST::EoFlagText, CST::EO_FLAG_CLOSE_TODAY, "\xC6\xBD\xBD\xF1"},
    {"open/close", &CST::EoFlagText, CST::EO_FLAG_CLOSE_YESTERDAY, "\xC6\xBD\xD7\xF2"},
    {"other open/close", &CST::EoFlagText, "5", kUnknown},
    {"hedge", &CST::ShFlagText, CST::SH_FLAG_SPECULATION, "\xCD\xB6\xBB\xFA"},
    {"hedge", &CST::ShFlagText, CST::SH_FLAG_HEDGE, "\xB1\xA3\xD6\xB5"},
    {"other hedge", &CST::ShFlagText, "9", kUnknown},
    {"grid side", &CST::BsFlagBrief, CST::BS_FLAG_BUY, "\xC2\xF2"},
    {"grid side", &CST::BsFlagBrief, CST::BS_FLAG_SELL, "\xC2\xF4"},
    {"grid side, exact value only", &CST::BsFlagBrief, "0x", ""},
    {"grid side", &CST::BsFlagBrief, "", ""},
    {"grid open/close", &CST::EoFlagBrief, CST::EO_FLAG_OPEN, "\xBF\xAA"},
    {"grid open/close", &CST::EoFlagBrief, CST::EO_FLAG_CLOSE, "\xC6\xBD"},
    {"grid open/close", &CST::EoFlagBrief, CST::EO_FLAG_CLOSE_TODAY, "\xBD\xF1"},
    {"grid shows no force close", &CST::EoFlagBrief, CST::EO_FLAG_FORCE_CLOSE, ""},
    {"grid shows no close yesterday", &CST::EoFlagBrief, CST::EO_FLAG_CLOSE_YESTERDAY, ""},
    {"grid open/close", &CST::EoFlagBrief, "9", ""},
};

// EXPECT_EQ compares a std::string with a char pointer, so every byte up to the terminating zero
// must match. The message adds the label and the value in quotes.
TEST(FlagText, EveryValueKeepsItsBytes) {
  for (const Case& c : kCases) EXPECT_EQ(c.fn(c.value), c.gbk) << c.what << " \"" << c.value << "\"";
}

}  // namespace
