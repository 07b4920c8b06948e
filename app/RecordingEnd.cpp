/*
 * Turns the cause of an unrequested end into alert text by looking up its row in a fixed table and
 * passing the detail to the localised format.
 */
#include "RecordingEnd.h"

#include "MessageText.h"
#include "Tool.h"

namespace {

struct EndText {
  RecordingEnd::Cause cause;
  const char* key;
  const char* fallback;
};

// Each cause needs its own row; the %@ in the fallback marks the place of the detail.
const EndText kEndTexts[] = {
    {RecordingEnd::Cause::DeviceRemoved, "EndDeviceRemoved",
     "The recording stopped because the input device [%@] was removed. The file holds everything "
     "up to that moment."},
    {RecordingEnd::Cause::ServerLost, "EndServerLost",
     "The recording stopped because the connection to the audio server was lost (%@). The file "
     "holds everything up "
     "to that moment."},
    {RecordingEnd::Cause::WriteFailed, "EndWriteFailed",
     "The recording stopped because the file could not be written (%@)."},
};

}  // namespace

std::string recordingEndMessage(const RecordingEnd& end) {
  for (const EndText& t : kEndTexts)
    if (t.cause == end.cause)
      return formatWithText(Tool::getString(t.key, t.fallback, "status"), end.detail);
  // A cause without a row still yields the bare detail.
  return end.detail;
}
