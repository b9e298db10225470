// A text split at one delimiter into fields handed out by index. An empty
// field and an index out of range both give a single blank " ".
#pragma once

#include <list>
#include <string>

class CSList {
 public:
  CSList();
  virtual ~CSList();

  // Replaces the content by the fields of text: n delimiters give n + 1
  // fields; a field longer than 4095 characters is cut to its first 4095.
  bool Split(const char* text, char delimiter);
  // Valid until the list changes.
  const char* GetAt(int index) const;
  bool Add(const char* text);

  std::list<std::string> m_list;
  int m_nCount;
};
