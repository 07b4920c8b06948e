/*
 * Turns stored modifier bits and key codes into display text and numbers the usable keys for a
 * list. The constructor copies the static table into an ordered map, and the lookups read that
 * map, so positions follow ascending code and not the layout of the table. Positions run from 1,
 * which leaves 0 free to mean "absent".
 */
#include "KeyCode.h"

#include <iterator>

namespace hotkey {

// Each bit is tested by itself, so other bits are ignored: 0x900 with "R" gives "Alt+Ctrl+R". An
// empty label leaves the trailing "+" after the modifiers.
std::string combinationText(uint32_t bits, const std::string& keyLabel) {
  std::string text;
  if (bits & kShiftKey) text += "Shift+";
  if (bits & kOptionKey) text += "Alt+";
  if (bits & kCmdKey) text += "Ctrl+";
  return text + keyLabel;
}

}  // namespace hotkey

namespace {

struct KeyEntry {
  int code;
  const char* label;
};

// Keypad keys: 65 ".", 67 "*", 69 "+", 71 "CLEAR", 75 "/"; 52 is the Enter key
// of portable keyboards. "." and "/" occur twice on purpose.
const KeyEntry kKeys[] = {
    {0, "A"},        {1, "S"},        {2, "D"},       {3, "F"},        {4, "H"},
    {5, "G"},        {6, "Z"},        {7, "X"},       {8, "C"},        {9, "V"},
    {11, "B"},       {12, "Q"},       {13, "W"},      {14, "E"},       {15, "R"},
    {16, "Y"},       {17, "T"},       {18, "1"},      {19, "2"},       {20, "3"},
    {21, "4"},       {22, "6"},       {23, "5"},      {24, "="},       {25, "9"},
    {26, "7"},       {27, "-"},       {28, "8"},      {29, "0"},       {30, "]"},
    {31, "O"},       {32, "U"},       {33, "["},      {34, "I"},       {35, "P"},
    {36, "\u21B5"},  {37, "L"},       {38, "J"},      {39, "'"},       {40, "K"},
    {41, ";"},       {42, "\\"},      {43, ","},      {44, "/"},       {45, "N"},
    {46, "M"},       {47, "."},       {48, "TAB"},    {49, "SPACE"},   {50, "`"},
    {51, "DELETE"},  {52, "ENTER"},   {53, "ESCAPE"}, {64, "F17"},     {65, "."},
    {67, "*"},       {69, "+"},       {71, "CLEAR"},  {75, "/"},       {79, "F18"},
    {80, "F19"},     {90, "F20"},     {96, "F5"},     {97, "F6"},      {98, "F7"},
    {99, "F3"},      {100, "F8"},     {101, "F9"},    {103, "F11"},    {105, "F13"},
    {106, "F16"},    {107, "F14"},    {109, "F10"},   {111, "F12"},    {113, "F15"},
    {114, "HELP"},   {115, "HOME"},   {116, "PGUP"},  {118, "F4"},     {119, "END"},
    {120, "F2"},     {121, "PGDN"},   {122, "F1"},    {123, "\u2190"}, {124, "\u2192"},
    {125, "\u2193"}, {126, "\u2191"},
};

}  // namespace

void KeyCode::construcMap() {
  m_mapCode2Str.clear();
  // emplace keeps the first entry of a repeated code, so a second row with the same code would be
  // dropped without notice.
  for (const KeyEntry& key : kKeys) m_mapCode2Str.emplace(key.code, key.label);
}

std::string KeyCode::keyStringforKeyCode(int code) const {
  auto it = m_mapCode2Str.find(code);
  return it == m_mapCode2Str.end() ? std::string() : it->second;
}

std::string KeyCode::keyStringForNthElement(int n) const {
  if (n < 1 || n > length()) return std::string();
  // The range check must come first: stepping a map iterator past end() is undefined.
  return std::next(m_mapCode2Str.begin(), n - 1)->second;
}

int KeyCode::keyCodeForNthElement(int n) const {
  if (n < 1 || n > length()) return -1;
  return std::next(m_mapCode2Str.begin(), n - 1)->first;
}

// The inverse of keyCodeForNthElement. The table has no code 10, so code 9 is at position 10 and
// code 11 at position 11.
int KeyCode::positionOfKeyCode(int code) const {
  auto it = m_mapCode2Str.find(code);
  if (it == m_mapCode2Str.end()) return 0;
  return static_cast<int>(std::distance(m_mapCode2Str.begin(), it)) + 1;
}
