/*
 * Splits a text at one delimiter into a list of strings, counted in m_nCount; empty fields, empty
 * or null text and out-of-range indexes all yield the blank " ".
 */
#include "SList.h"

#include <cstring>

namespace {
const char kBlank[] = " ";
const size_t kMaxField = 4095;
}  // namespace

CSList::CSList() : m_nCount(0) {}

CSList::~CSList() {}

bool CSList::Split(const char* text, char delimiter) {
  m_list.clear();
  m_nCount = 0;
  if (text == nullptr || *text == '\0') {
    Add(kBlank);
    return true;
  }
  const char* start = text;
  for (const char* p = text;; ++p) {
    if (*p == delimiter || *p == '\0') {
      size_t len = static_cast<size_t>(p - start);
      if (len == 0) {
        Add(kBlank);
      } else {
        // Fields longer than kMaxField keep only their first 4095 characters.
        std::string field(start, len < kMaxField ? len : kMaxField);
        Add(field.c_str());
      }
      if (*p == '\0') break;
      start = p + 1;
    }
  }
  return true;
}

const char* CSList::GetAt(int index) const {
  if (index < 0 || index >= m_nCount) return kBlank;
  auto it = m_list.begin();
  // Walks the list from its start, so each lookup costs time linear in index.
  for (int i = 0; i < index; ++i) ++it;
  return it->c_str();
}

bool CSList::Add(const char* text) {
  m_list.push_back(text ? text : "");
  ++m_nCount;
  return true;
}
