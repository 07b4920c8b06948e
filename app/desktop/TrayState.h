// What the tray shows and offers, and what closing the window asks, from
// what is recording. Plain C++: the Qt side (TrayController) only draws it.
#pragma once

namespace tray {

// What records at this moment.
struct Recordings {
  int device = 0;             // the Device tab: 0 ready, 1 recording, 2 paused
  bool applications = false;  // any application of the list
  bool schedule = false;      // any scheduled recording
};

bool anythingRecording(const Recordings& now);

// The icon: paused only when the device's take is paused and nothing else records.
enum class Activity { Rest, Recording, Paused };
Activity activity(const Recordings& now);

// Which menu entries can be pressed; Record, Pause and Stop are the Device tab's.
struct MenuState {
  bool record = false;
  bool pause = false;
  bool stop = false;
  bool stopAll = false;
};
MenuState menuState(const Recordings& now);

// Closing the window: without a tray only application recording is asked about
// (the quit question, "Cancel" or "Quit"); with a tray anything recording is,
// and "Keep Recording" hides the window instead.
enum class CloseQuestion { None, QuitOrCancel, KeepQuitOrCancel };
CloseQuestion closeQuestion(bool trayShown, const Recordings& now);

// The buttons of the close question, in the order shown; the first is the default.
enum CloseButton : int { kCancel = 0, kQuit = 1, kKeepRecording = 2 };

}  // namespace tray
