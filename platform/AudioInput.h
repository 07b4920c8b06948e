// Capture from one input device of the audio server as interleaved 32-bit
// float frames, delivered to a plain callback on the server's thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace earmark {

class AudioInput {
 public:
  // Runs on the audio thread for every block read: it must not block or allocate.
  using Callback = void (*)(void* context, const float* frames, size_t frameCount);

  virtual ~AudioInput() = default;

  // Connects to the default server and prepares a stopped capture of `device`
  // (a source name; empty: the default input) at `rate` with `channels`
  // channels, which the server mixes up or down from the device's own. Null,
  // with the reason in *error, when the server or the device refuses.
  static std::unique_ptr<AudioInput> open(const std::string& device, uint32_t rate,
                                          uint32_t channels, Callback callback, void* context,
                                          std::string* error);

  virtual bool start() = 0;
  virtual bool stop() = 0;

  // Why a capture ended without being asked to. The stream never moves to
  // another device: when its device goes, the capture ends.
  enum class End {
    DeviceGone,  // the device was removed (unplugged, module unloaded)
    ServerLost,  // the connection to the audio server failed
  };
  // Told at most once, on the audio server's thread with its lock held: post
  // from it, do not block and do not call back into this object. Set before start().
  using EndHandler = void (*)(void* context, End why);
  virtual void setEndHandler(EndHandler handler, void* context) = 0;
};

}  // namespace earmark
