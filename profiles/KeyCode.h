// The keys a global hot key can use: virtual key codes of the US layout (the
// codes "hotkey.archive" stores) with their labels, and the modifier bits and
// display text of a combination. Plain C++; the X11 service maps the codes to
// key symbols.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace hotkey {

// Modifier bits as stored: Command (Ctrl here), Shift, Option (Alt here).
constexpr uint32_t kCmdKey = 0x100;
constexpr uint32_t kShiftKey = 0x200;
constexpr uint32_t kOptionKey = 0x800;
constexpr uint32_t kModifierMask = kCmdKey | kShiftKey | kOptionKey;

// The three slots.
enum Slot : int { kRecord = 0, kPause = 1, kStop = 2, kSlotCount = 3 };

// "Shift", "Alt", "Ctrl" (those present, in that order), then the key label,
// joined by "+": for example "Alt+Ctrl+R".
std::string combinationText(uint32_t bits, const std::string& keyLabel);

}  // namespace hotkey

class KeyCode {
 public:
  KeyCode() { construcMap(); }

  // The label of a code; empty when the code is not in the table.
  std::string keyStringforKeyCode(int code) const;
  // Entry n (from 1) in ascending code order: its label (empty) and code (-1)
  // outside 1..length.
  std::string keyStringForNthElement(int n) const;
  int keyCodeForNthElement(int n) const;
  // The position (from 1) of a code in ascending order; 0 when absent.
  int positionOfKeyCode(int code) const;
  int length() const { return static_cast<int>(m_mapCode2Str.size()); }
  bool IsEmpty() const { return m_mapCode2Str.empty(); }
  const std::map<int, std::string>& map() const { return m_mapCode2Str; }

 private:
  void construcMap();
  std::map<int, std::string> m_mapCode2Str;
};
