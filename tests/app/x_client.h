// Small X clients of the tests' own, on the display of $DISPLAY (Xvfb under
// scripts/with-services --display): a window that takes the keyboard focus,
// and a client that grabs a key combination first.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>

namespace shelltest {

class XClient {
 public:
  XClient();
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;
  bool connected() const { return m_conn != nullptr; }

  // Maps a window and gives it the input focus.
  bool takeFocus();
  // Grabs keysym with modifier mask (X masks) on the root window; true when granted.
  bool grab(uint32_t keysym, uint16_t mask);

 private:
  xcb_keycode_t keycodeOf(uint32_t keysym);

  xcb_connection_t* m_conn = nullptr;
  xcb_window_t m_root = 0;
  xcb_window_t m_window = 0;
};

// Sends a key combination with XTest ("ctrl+alt+r"); true when xdotool ran.
bool sendKeys(const char* combination);

}  // namespace shelltest
