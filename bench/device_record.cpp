// Records a device into an M4A file for a given time with the device
// recorder and reports what a long take needs: the file's length against the
// wall time of the take and the frames dropped on the way.
//   device_record_bench SOURCE SECONDS FILE
// Prints "wall S", "captured FRAMES", "dropped FRAMES"; the calling script
// measures the file (bench/device_record_m4a.sh).
#include "AudioDevices.h"
#include "DCAudioFileRecorder.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s SOURCE SECONDS FILE\n", argv[0]);
    return 2;
  }
  const std::string source = argv[1];
  const double seconds = std::atof(argv[2]);
  const std::string file = argv[3];
  std::unique_ptr<earmark::AudioDevices> devices = earmark::AudioDevices::connect();
  if (!devices) {
    std::fprintf(stderr, "no audio server\n");
    return 1;
  }
  uint32_t device = 0xFFFFFFFF;
  for (const earmark::AudioDeviceInfo& d : devices->allDevices())
    if (d.uid == source) device = d.deviceID;
  if (device == 0xFFFFFFFF) {
    std::fprintf(stderr, "no device %s\n", source.c_str());
    return 1;
  }
  AudioStreamBasicDescription format{};  // AAC, 44100 Hz, stereo: the tab's defaults
  format.mSampleRate = 44100;
  format.mChannelsPerFrame = 2;
  format.mFormatID = audioFourCC('a', 'a', 'c', ' ');
  format.mFramesPerPacket = 1024;
  const size_t slash = file.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash);
  const std::string name = slash == std::string::npos ? file : file.substr(slash + 1);

  DCAudioFileRecorder recorder(devices.get());
  if (recorder.ConfigureRecorder(device, 0xFFFFFFFF, -1.0f, folder, name, &format) != 0 ||
      recorder.Start() != 0) {
    std::fprintf(stderr, "cannot record: %s\n", recorder.startError().c_str());
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  // The take's wall time runs from the first frame the device delivers.
  while (recorder.capturedFrames() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const auto first = Clock::now();
  std::this_thread::sleep_until(first + std::chrono::duration<double>(seconds));
  recorder.Stop();
  const double wall = std::chrono::duration<double>(Clock::now() - first).count();
  std::printf("wall %.3f\ncaptured %llu\ndropped %llu\n", wall,
              static_cast<unsigned long long>(recorder.capturedFrames()),
              static_cast<unsigned long long>(recorder.droppedFrames()));
  return 0;
}
