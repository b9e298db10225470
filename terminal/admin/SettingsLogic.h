// What the settings dialogs decide, without Qt: number reading, the order of
// the order-entry fields, the hotkey descriptions, the contract shortcut codes
// and the default quantities.
//
// Texts are GBK bytes, as the settings store keeps them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "Config.h"

// A typed number: blanks, an optional sign and decimal digits; anything that
// does not start so reads 0. Values beyond int saturate.
int LenientInt(const std::string& text);

// The longest start of text of at most maxBytes bytes that does not end inside
// a double-byte GBK character.
std::string GbkPrefix(const std::string& text, size_t maxBytes);

// Copies GbkPrefix(text, size - 1) into a zeroed field of size bytes.
void CopyGbkField(char* field, size_t size, const std::string& text);

// --- order of the order-entry fields ---
// Field numbers 0..3 are the letters "a" (buy/sell), "b" (open/close),
// "c" (price), "d" (volume).

// The fields of a stored letter string in order; a letter outside a..d, or a
// field already taken, is skipped.
std::vector<int> SequenceFields(const std::string& letters);
// The letters of the fields in order; a number outside 0..3 adds nothing.
std::string FieldsSequence(const std::vector<int>& fields);

// --- hotkey entries ---
// An entry is comma-separated fields, the kind in field 0.

struct HotkeyDescription {
  int kind = -1;  // 0 one-key order, 1 one-key cancel, 2 function key, -1 other
  // The description's items after its leading word, in order (GBK):
  //   kind 0: account, price rule, N, volume rule, volume, open/close rule, confirmation
  //   kind 1: cancel rule, confirmation
  //   kind 2: function
  // A missing or empty field gives an empty item, and so does a rule number
  // outside its range.
  std::vector<std::string> items;
};
HotkeyDescription DescribeHotkey(const std::string& entry);

// --- contract shortcut codes ---

struct ShortcutCodeRow {
  std::string key;
  std::string code;
};

class CShortcutCodeList {
 public:
  enum Result { kOk, kEmptyKey, kEmptyCode, kKeyExists };

  // Each entry in map order goes on top, so the list shows the map reversed.
  void Fill(const std::map<std::string, ShortcutCodeItem>& codes);
  const std::vector<ShortcutCodeRow>& Rows() const { return m_rows; }

  // Key and code trimmed by the caller.
  Result Add(const std::string& key, const std::string& code);
  // Removes every row of the key; the code must be given, though unused.
  Result Remove(const std::string& key, const std::string& code);

  // The map the list stands for: top to bottom, key and code cut to 7 bytes,
  // the first of equal keys kept.
  std::map<std::string, ShortcutCodeItem> Store() const;

 private:
  std::vector<ShortcutCodeRow> m_rows;
};

// --- default quantities per contract or product ---

struct DefaultHandsRow {
  std::string code;
  std::string hands;  // as shown: "%d"
};

class CDefaultHandsList {
 public:
  enum Mode { kAdd = 0, kModify = 1, kDelete = 2 };
  enum Result { kOk, kEmptyCode, kZeroHands, kExists, kNotListed };

  void Fill(const std::map<std::string, Contract_Default_Item_tag>& table);
  const std::vector<DefaultHandsRow>& Rows() const { return m_rows; }

  // The checks of a button: an empty code, then a quantity that reads 0.
  static Result CheckPress(const std::string& code, const std::string& hands);
  // A button: code trimmed by the caller, quantity as typed.
  Result Press(const std::string& code, const std::string& hands, Mode mode);
  // The row editor: the first row of the code is refused (add), changed
  // (modify) or removed (delete); a code not listed is added by kAdd only.
  Result EditRow(const std::string& code, int hands, Mode mode);

  // The table the list stands for: codes cut to 31 bytes.
  std::map<std::string, Contract_Default_Item_tag> Store() const;

 private:
  int Find(const std::string& code) const;
  std::vector<DefaultHandsRow> m_rows;
};

// Codes in the order of a sorted combo box: ASCII letters compared without
// case first, then the bytes.
std::vector<std::string> SortedCodes(std::vector<std::string> codes);
