// The status rules of an application item: what a recorder status message
// does to the item's status bits, and which status value and text the bits
// give. Pure functions over two tables.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the handler does besides changing the bits.
enum class recorderAction {
  none,
  zeroFillOff,     // message 3: the engine's zero-fill off for the path
  startRecording,  // message 5: mute and zero-fill from the item, path registered
  streamEnded,     // message 8: the stream's resampler and container go
};

struct recorderMessageEffect {
  uint32_t bits = 0;    // the item's new status bits
  bool stop = false;    // run the stop handling
  bool refresh = true;  // then refresh the status and the list
  recorderAction action = recorderAction::none;
};

// Message 8 clears 0x80 only while the item's row has no child rows.
recorderMessageEffect recorderMessage(uint32_t message, uint32_t bits, bool hasChildRows = false);

struct itemStatusValue {
  int status = 0;
  std::optional<std::string> text;  // none: the item keeps its text
};

// The status value and text of the bits after `message` (0 for a plain refresh).
itemStatusValue itemStatusFor(uint32_t bits, uint32_t message);

// The text shown for a status key ("UnLoaded", "Launched", "Playing",
// "Recording", "StopPlay", "PauseRecording", "StopRecord"): its entry in the
// "Status" strings table, the key itself when the table has none.
std::string itemStatusText(const std::string& key);

// Status text colour (red, green, blue) of a status value.
struct statusColour {
  double red, green, blue;
};
statusColour statusColourFor(int status);
