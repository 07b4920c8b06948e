/*
 * Acts as a second X client, so that tests can take the keyboard focus away or occupy a key
 * combination before the application asks for it. One xcb connection is opened in the constructor
 * and closed in the destructor; if it fails, m_conn stays null and both takeFocus() and grab()
 * return false. The X server drops a client's windows and grabs when its connection closes, so an
 * XClient has to outlive the checks that depend on them. Key presses go another way, through an
 * xdotool process that needs no XClient.
 */
#include "x_client.h"

#include "test_env.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace shelltest {

XClient::XClient() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!c || xcb_connection_has_error(c)) {
    // xcb_connect() reports failure through an error state on the returned object, which still has
    // to be released by xcb_disconnect().
    if (c) xcb_disconnect(c);
    return;
  }
  m_conn = c;
  m_root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
}

XClient::~XClient() {
  if (m_conn) xcb_disconnect(m_conn);
}

bool XClient::takeFocus() {
  if (!m_conn) return false;
  m_window = xcb_generate_id(m_conn);
  xcb_create_window(m_conn, XCB_COPY_FROM_PARENT, m_window, m_root, 10, 10, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(m_conn, m_window);
  xcb_flush(m_conn);
  // Focus can only go to a viewable window.
  for (int i = 0; i < 100; ++i) {
    // Mapping is asynchronous, so the state is polled up to 100 times with 10 ms between, about
    // one second. If the window is still not viewable, the focus request below fails and the
    // method returns false.
    xcb_get_window_attributes_reply_t* a = xcb_get_window_attributes_reply(
        m_conn, xcb_get_window_attributes(m_conn, m_window), nullptr);
    const bool viewable = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
    if (viewable) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The checked form waits for the server's verdict. Its error is only freed, because the focus
  // owner read back afterwards decides the result.
  xcb_generic_error_t* error = xcb_request_check(
      m_conn,
      xcb_set_input_focus_checked(m_conn, XCB_INPUT_FOCUS_PARENT, m_window, XCB_CURRENT_TIME));
  std::free(error);
  xcb_get_input_focus_reply_t* focus =
      xcb_get_input_focus_reply(m_conn, xcb_get_input_focus(m_conn), nullptr);
  const bool ours = focus && focus->focus == m_window;
  std::free(focus);
  return ours;
}

xcb_keycode_t XClient::keycodeOf(uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(m_conn);
  // The range includes both ends: keycodes 8 to 255 give 248 entries.
  const int count = setup->max_keycode - setup->min_keycode + 1;
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
      m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<uint8_t>(count)),
      nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  const int per = reply->keysyms_per_keycode;
  xcb_keycode_t found = 0;
  // The reply is a flat table with `per` keysyms for each keycode. With min_keycode 8 and per 7, a
  // match at index 15 is key 2, column 1, hence keycode 10. Zero can mark "not found" because X
  // keycodes start at 8.
  for (int key = 0; key < count && !found; ++key)
    for (int column = 0; column < per; ++column)
      if (syms[key * per + column] == keysym)
        found = static_cast<xcb_keycode_t>(setup->min_keycode + key);
  std::free(reply);
  return found;
}

bool XClient::grab(uint32_t keysym, uint16_t mask) {
  if (!m_conn) return false;
  const xcb_keycode_t code = keycodeOf(keysym);
  if (!code) return false;
  // The server answers with an error when another client already holds the same key and modifiers,
  // so a null error means the grab was granted. The mask has to match the pressed modifiers
  // exactly.
  xcb_generic_error_t* error =
      xcb_request_check(m_conn, xcb_grab_key_checked(m_conn, 1, m_root, mask, code,
                                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  const bool granted = error == nullptr;
  std::free(error);
  return granted;
}

bool sendKeys(const char* combination) {
  // The argument array ends with a null pointer, as argv arrays do, and only exit code 0 counts as
  // sent.
  const char* argv[] = {"xdotool", "key", "--clearmodifiers", combination, nullptr};
  return earmark::test::runCommand(argv) == 0;
}

}  // namespace shelltest
