// Global hot keys: a key code of the stored table (macOS virtual key codes of
// the US layout) with modifier bits (0x100 Command = Ctrl, 0x800 Option = Alt,
// 0x200 Shift), reported by identifier when pressed anywhere on the desktop.
//
// The X11 backend grabs on the root window over an X connection of its own, so
// that its grab errors and events never mix with the toolkit's. It is driven by
// the caller's event loop: watch fileDescriptor() for reading and call
// dispatchEvents() then, and also after every registration (a round trip may
// leave events queued that the socket no longer shows). Not thread-safe: one
// thread (the main thread) uses it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace earmark {

class HotKeyService {
 public:
  enum Status : int {
    kOK = 0,
    kExists = -9878,     // the combination is taken (by us or another client)
    kNoKeyCode = -9870,  // the key has no key code on this keyboard
    kBadKey = -9871,     // not a key of the table, or no modifier
    kNoService = -9872,  // the connection is gone
  };
  using Ref = uint64_t;  // 0 is no registration
  using PressHandler = std::function<void(int id)>;

  virtual ~HotKeyService() = default;
  // Registers a combination for `id`; on kOK the reference is stored in *ref.
  virtual int registerHotKey(int code, uint32_t modifiers, int id, Ref* ref) = 0;
  // Releases a registration (nothing for 0 or an unknown reference).
  virtual void unregisterHotKey(Ref ref) = 0;
  virtual int fileDescriptor() const = 0;
  // Reads what the connection holds and reports presses to the handler.
  virtual void dispatchEvents() = 0;
  void setPressHandler(PressHandler handler) { m_handler = std::move(handler); }

 protected:
  void pressed(int id) const {
    if (m_handler) m_handler(id);
  }

 private:
  PressHandler m_handler;
};

// Whether global grabs can work in this session; `why` tells the user when not
// (under Wayland an X client's grab fires only while one of its windows has
// the focus, so nothing is registered there).
bool globalHotKeysAvailable(std::string* why);

// The X11 service on its own connection to $DISPLAY; null when it cannot connect.
std::unique_ptr<HotKeyService> createX11HotKeyService();

// The X key symbol of a stored key code; 0 when the table has none.
uint32_t keySymForKeyCode(int code);

}  // namespace earmark
