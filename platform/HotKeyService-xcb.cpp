// Global hot keys on X11 through XCB: a checked XGrabKey on the root window
// for each combination and its NumLock and CapsLock variants.
#include "HotKeyService.h"

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <vector>

namespace earmark {

namespace {

struct KeySymEntry {
  int code;
  uint32_t keysym;
};

// Stored key code -> X key symbol. The keypad's "." and "/" (65, 75) are
// distinct from the main keys (47, 44); 36 is Return, 52 the keypad Enter.
const KeySymEntry kKeySyms[] = {
    {0, XK_a},
    {1, XK_s},
    {2, XK_d},
    {3, XK_f},
    {4, XK_h},
    {5, XK_g},
    {6, XK_z},
    {7, XK_x},
    {8, XK_c},
    {9, XK_v},
    {11, XK_b},
    {12, XK_q},
    {13, XK_w},
    {14, XK_e},
    {15, XK_r},
    {16, XK_y},
    {17, XK_t},
    {18, XK_1},
    {19, XK_2},
    {20, XK_3},
    {21, XK_4},
    {22, XK_6},
    {23, XK_5},
    {24, XK_equal},
    {25, XK_9},
    {26, XK_7},
    {27, XK_minus},
    {28, XK_8},
    {29, XK_0},
    {30, XK_bracketright},
    {31, XK_o},
    {32, XK_u},
    {33, XK_bracketleft},
    {34, XK_i},
    {35, XK_p},
    {36, XK_Return},
    {37, XK_l},
    {38, XK_j},
    {39, XK_apostrophe},
    {40, XK_k},
    {41, XK_semicolon},
    {42, XK_backslash},
    {43, XK_comma},
    {44, XK_slash},
    {45, XK_n},
    {46, XK_m},
    {47, XK_period},
    {48, XK_Tab},
    {49, XK_space},
    {50, XK_grave},
    {51, XK_BackSpace},
    {52, XK_KP_Enter},
    {53, XK_Escape},
    {64, XK_F17},
    {65, XK_KP_Decimal},
    {67, XK_KP_Multiply},
    {69, XK_KP_Add},
    {71, XK_Clear},
    {75, XK_KP_Divide},
    {79, XK_F18},
    {80, XK_F19},
    {90, XK_F20},
    {96, XK_F5},
    {97, XK_F6},
    {98, XK_F7},
    {99, XK_F3},
    {100, XK_F8},
    {101, XK_F9},
    {103, XK_F11},
    {105, XK_F13},
    {106, XK_F16},
    {107, XK_F14},
    {109, XK_F10},
    {111, XK_F12},
    {113, XK_F15},
    {114, XK_Help},
    {115, XK_Home},
    {116, XK_Prior},
    {118, XK_F4},
    {119, XK_End},
    {120, XK_F2},
    {121, XK_Next},
    {122, XK_F1},
    {123, XK_Left},
    {124, XK_Right},
    {125, XK_Down},
    {126, XK_Up},
};

// Bits tested in the caller's modifiers, not X's masks; xMask() translates them.
constexpr uint32_t kCmd = 0x100, kShift = 0x200, kOption = 0x800;

// Owns the X connection and a table of granted grabs. Registration turns the stored code into a
// symbol, the symbol into this keyboard's key code and the modifiers into an X mask; a key press
// is matched against the same pair to find the caller's id. The Alt and NumLock masks are settled
// in the constructor, so a release covers the same variants as the grab did.
class X11HotKeyService : public HotKeyService {
 public:
  // Takes over the connection, which must be working, and uses the first screen's root window.
  explicit X11HotKeyService(xcb_connection_t* connection) : m_conn(connection) {
    m_root = xcb_setup_roots_iterator(xcb_get_setup(m_conn)).data->root;
    readModifierMapping();
  }
  ~X11HotKeyService() override {
    // Closing the connection releases every grab it holds.
    xcb_disconnect(m_conn);
  }

  int registerHotKey(int code, uint32_t modifiers, int id, Ref* ref) override {
    if (xcb_connection_has_error(m_conn)) return kNoService;
    const uint32_t keysym = keySymForKeyCode(code);
    // A key without any of the three modifiers is refused, since its grab would take the plain key
    // from other applications.
    if (!keysym || !(modifiers & (kCmd | kShift | kOption))) return kBadKey;
    const xcb_keycode_t keycode = keyCodeForKeySym(keysym);
    // Key code 0 is AnyKey: grabbing it would take every key.
    if (keycode == 0) return kNoKeyCode;
    const uint16_t mask = xMask(modifiers);
    // X raises no error for a second grab by the same client, and releasing one
    // would drop the other: our own slots are checked here.
    for (const auto& [other, grab] : m_grabs)
      if (grab.keycode == keycode && grab.mask == mask) return kExists;
    // The grabs are all sent before the first answer is awaited, so the variants share the wait
    // instead of costing a round trip each.
    std::vector<xcb_void_cookie_t> cookies;
    for (uint16_t variant : lockVariants())
      cookies.push_back(xcb_grab_key_checked(m_conn, 1, m_root, mask | variant, keycode,
                                             XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
    bool refused = false;
    // Every cookie is checked even after a refusal, because XCB keeps the error of a checked
    // request until it is collected.
    for (xcb_void_cookie_t cookie : cookies) {
      if (xcb_generic_error_t* error = xcb_request_check(m_conn, cookie)) {
        refused = true;
        std::free(error);
      }
    }
    if (refused) {
      // Variants that were granted go back, so nothing of the combination stays ours.
      ungrab(keycode, mask);
      return kExists;
    }
    // References count up from 1 and are not reused, so a stale one given to unregisterHotKey()
    // finds nothing and is ignored.
    const Ref made = ++m_lastRef;
    m_grabs[made] = Grab{keycode, mask, id};
    if (ref) *ref = made;
    return kOK;
  }

  void unregisterHotKey(Ref ref) override {
    auto it = m_grabs.find(ref);
    if (it == m_grabs.end()) return;
    ungrab(it->second.keycode, it->second.mask);
    m_grabs.erase(it);
    // No reply is awaited here, so without the flush the releases could sit in the output buffer
    // and the keys stay grabbed.
    xcb_flush(m_conn);
  }

  int fileDescriptor() const override { return xcb_get_file_descriptor(m_conn); }

  void dispatchEvents() override {
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_conn)) {
      const uint8_t type = event->response_type & 0x7f;
      if (type == XCB_KEY_PRESS) {
        const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        // The CapsLock and NumLock bits are dropped so that each grabbed variant matches the one
        // entry: with NumLock on Mod2, Control plus NumLock arrives as 0x14 and becomes 0x04.
        const uint16_t mask =
            press->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | m_altMask);
        int id = -1;
        for (const auto& [ref, grab] : m_grabs)
          if (grab.keycode == press->detail && grab.mask == mask) id = grab.id;
        std::free(event);
        // Called once the event is freed and the search over m_grabs has ended, so a handler that
        // changes m_grabs disturbs neither.
        if (id >= 0) pressed(id);
        continue;
      }
      if (type == XCB_MAPPING_NOTIFY) m_keymap.clear();  // read again on the next registration
      std::free(event);
    }
  }

 private:
  struct Grab {
    xcb_keycode_t keycode;
    uint16_t mask;
    int id;
  };

  // Bits other than the three are ignored. For example 0x300 gives Control (0x04) and Shift
  // (0x01), so 0x05.
  uint16_t xMask(uint32_t modifiers) const {
    uint16_t mask = 0;
    if (modifiers & kCmd) mask |= XCB_MOD_MASK_CONTROL;
    if (modifiers & kOption) mask |= m_altMask;
    if (modifiers & kShift) mask |= XCB_MOD_MASK_SHIFT;
    return mask;
  }

  // The lock states a press can arrive in: with NumLock on Mod2 these are 0, 0x02, 0x10 and 0x12.
  // X matches modifiers exactly, so a variant left out would make the hot key dead in that state.
  std::vector<uint16_t> lockVariants() const {
    std::vector<uint16_t> out{0, XCB_MOD_MASK_LOCK};
    if (m_numLockMask) {
      out.push_back(m_numLockMask);
      out.push_back(static_cast<uint16_t>(m_numLockMask | XCB_MOD_MASK_LOCK));
    }
    return out;
  }

  void ungrab(xcb_keycode_t keycode, uint16_t mask) {
    for (uint16_t variant : lockVariants()) xcb_ungrab_key(m_conn, keycode, m_root, mask | variant);
  }

  void readKeyboardMapping() {
    const xcb_setup_t* setup = xcb_get_setup(m_conn);
    m_minKeycode = setup->min_keycode;
    // X key codes lie in 8..255, so the count is at most 248 and fits the byte.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
        m_conn, xcb_get_keyboard_mapping(m_conn, setup->min_keycode, static_cast<uint8_t>(count)),
        nullptr);
    if (!reply) return;
    m_perKeycode = reply->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
    m_keymap.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(reply));
    std::free(reply);
  }

  // The first key code that carries the symbol, preferring the unshifted column.
  xcb_keycode_t keyCodeForKeySym(uint32_t keysym) {
    if (m_keymap.empty()) readKeyboardMapping();
    if (!m_perKeycode) return 0;
    // The table holds m_perKeycode symbols for each key in turn. With 7 per key and a lowest code
    // of 8, index 210 is column 0 of key 30, so key code 38. Columns are the outer loop, so an
    // unshifted match on a later key beats a shifted one on an earlier key.
    const size_t keys = m_keymap.size() / m_perKeycode;
    for (size_t column = 0; column < m_perKeycode; ++column)
      for (size_t key = 0; key < keys; ++key)
        if (m_keymap[key * m_perKeycode + column] == keysym)
          return static_cast<xcb_keycode_t>(m_minKeycode + key);
    return 0;
  }

  // Which modifier bits carry Alt and NumLock on this server.
  void readModifierMapping() {
    m_altMask = XCB_MOD_MASK_1;
    m_numLockMask = XCB_MOD_MASK_2;
    const xcb_keycode_t alt = keyCodeForKeySym(XK_Alt_L), numLock = keyCodeForKeySym(XK_Num_Lock);
    xcb_get_modifier_mapping_reply_t* reply =
        xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr);
    if (!reply) return;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    const int perModifier = reply->keycodes_per_modifier;
    bool foundAlt = false, foundNumLock = false;
    for (int modifier = 3; modifier < 8; ++modifier) {  // Mod1..Mod5
      for (int i = 0; i < perModifier; ++i) {
        const xcb_keycode_t code = codes[modifier * perModifier + i];
        if (!code) continue;
        // Row 3 gives 0x08, which is Mod1, and row 4 gives 0x10, Mod2. The first row that carries
        // the key wins.
        const auto bit = static_cast<uint16_t>(1u << modifier);
        if (alt && code == alt && !foundAlt) m_altMask = bit, foundAlt = true;
        if (numLock && code == numLock && !foundNumLock) m_numLockMask = bit, foundNumLock = true;
      }
    }
    // A keyboard with a NumLock key that no row carries keeps Mod2; one without the key gets 0,
    // which halves the grabs per hot key.
    if (!foundNumLock) m_numLockMask = numLock ? XCB_MOD_MASK_2 : 0;
    std::free(reply);
  }

  xcb_connection_t* m_conn;
  xcb_window_t m_root = 0;
  std::vector<xcb_keysym_t> m_keymap;
  size_t m_perKeycode = 0;
  int m_minKeycode = 0;
  uint16_t m_altMask = XCB_MOD_MASK_1;
  uint16_t m_numLockMask = XCB_MOD_MASK_2;
  std::map<Ref, Grab> m_grabs;
  Ref m_lastRef = 0;
};

}  // namespace

uint32_t keySymForKeyCode(int code) {
  for (const KeySymEntry& entry : kKeySyms)
    if (entry.code == code) return entry.keysym;
  return 0;
}

bool globalHotKeysAvailable(std::string* why) {
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* session = std::getenv("XDG_SESSION_TYPE");
  // Checked before DISPLAY, which is often set under Wayland too, where an X grab misses keys
  // typed into native windows. An empty WAYLAND_DISPLAY counts as unset.
  if ((wayland && *wayland) || (session && std::strcmp(session, "wayland") == 0)) {
    if (why) *why = "wayland";
    return false;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    if (why) *why = "no-display";
    return false;
  }
  return true;
}

std::unique_ptr<HotKeyService> createX11HotKeyService() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  // XCB reports a failed connect through an object in an error state, which still has to be
  // disconnected to free its memory.
  if (!connection || xcb_connection_has_error(connection)) {
    if (connection) xcb_disconnect(connection);
    return nullptr;
  }
  return std::make_unique<X11HotKeyService>(connection);
}

}  // namespace earmark
