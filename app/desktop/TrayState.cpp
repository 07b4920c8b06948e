/*
 * Derives the tray's picture, its enabled entries and the close question from one snapshot,
 * without keeping state.
 */
#include "TrayState.h"

namespace tray {

bool anythingRecording(const Recordings& now) {
  return now.device != 0 || now.applications || now.schedule;
}

Activity activity(const Recordings& now) {
  // Tested before the pause: a paused take beside a recording application shows Recording.
  if (now.applications || now.schedule || now.device == 1) return Activity::Recording;
  if (now.device == 2) return Activity::Paused;
  return Activity::Rest;
}

MenuState menuState(const Recordings& now) {
  MenuState menu;
  // Device 1 offers Pause and Stop, device 2 offers Record and Stop.
  menu.record = now.device == 0 || now.device == 2;
  menu.pause = now.device == 1;
  menu.stop = now.device != 0;
  menu.stopAll = anythingRecording(now);
  return menu;
}

CloseQuestion closeQuestion(bool trayShown, const Recordings& now) {
  if (trayShown)
    return anythingRecording(now) ? CloseQuestion::KeepQuitOrCancel : CloseQuestion::None;
  return now.applications ? CloseQuestion::QuitOrCancel : CloseQuestion::None;
}

}  // namespace tray
