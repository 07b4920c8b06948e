// The state of one combo box of a window whose rules live outside the
// toolkit: its items, the selected position, the shown text and whether it
// takes input. The window mirrors it into its widget after every change.
#pragma once

#include <string>
#include <vector>

struct ComboState {
  std::vector<std::wstring> items;
  int current = -1;   // selected position, -1 when none
  std::wstring text;  // shown text; the selected item's unless typed or set
  bool enabled = true;

  bool hasItems() const { return !items.empty(); }
  // The selected item, or an empty text when none is selected.
  std::wstring selected() const {
    return current >= 0 && current < static_cast<int>(items.size()) ? items[current]
                                                                    : std::wstring();
  }
  // Position of `value` among the items (exact match), -1 when absent.
  int indexOf(const std::wstring& value) const {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == value) return static_cast<int>(i);
    return -1;
  }
};
