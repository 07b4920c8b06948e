// Helpers of the engine tests: the test applications, a collector of what the
// engine's callbacks deliver, and signal measurements.
#pragma once

#include "JxAudioEngine.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace earmark::test {

// The two test applications (different executables).
std::string toneAlphaProgram();
std::string toneBetaProgram();
// Copies a program into the case folder under a name of its own (the name
// plus "-PID"), so that tests running at the same time never match each
// other's processes.
std::string installProgram(const std::string& program, const std::string& name);
// A desktop entry whose Exec line runs the program with the arguments.
std::string writeDesktopEntry(const std::string& name, const std::string& exec);

struct StatusEvent {
  uint32_t pathID;
  uint64_t streamID;
  uint32_t message;
  uint64_t value = 0;  // encoder events: the message's I/O-procedure value
};

struct CapturedStream {
  uint32_t rate = 0;
  uint32_t channels = 0;
  int32_t recordID = 0;
  std::vector<float> mono;          // first channel
  std::vector<double> chunkMillis;  // length of each chunk
  std::vector<uint64_t> stamps;
};

// Everything the callbacks delivered; the callbacks are plain C functions.
class Collector {
 public:
  static Collector& instance();
  void reset();
  JxAudioRecordServerParams params(const std::string& encoderPath);

  std::vector<StatusEvent> statuses();
  std::vector<StatusEvent> encoderEvents();  // streamID holds the encoder's process ID
  std::map<uint64_t, CapturedStream> streamsOf(uint32_t pathID);
  // All audio of a path in arrival order (streams joined), first channel.
  std::vector<float> audioOf(uint32_t pathID, uint32_t* rate = nullptr);
  bool waitForStatus(uint32_t pathID, uint32_t message, int timeoutMillis);
  bool waitForEncoder(uint32_t message, int timeoutMillis, uint32_t* encoderPID = nullptr);

  // Called with every chunk and every encoder event as well (set before the start).
  std::function<void(uint32_t path, const AudioStreamBasicDescription*, const AudioBufferList*,
                     uint64_t stream)>
      audioTap;
  std::function<void(uint32_t path, uint32_t message)> encoderTap;

  static void onStatus(uint32_t, int32_t, uint32_t, uint64_t, uint32_t, uint32_t);
  static int onAudio(uint32_t, int32_t, uint32_t, uint64_t, uint32_t, uint32_t, uint64_t,
                     const struct AudioStreamBasicDescription*, const struct AudioBufferList*);
  static void onEncoder(uint32_t, uint32_t, uint64_t, uint32_t);

 private:
  std::mutex mutex_;
  std::vector<StatusEvent> statuses_;
  std::vector<StatusEvent> encoder_;
  std::map<uint32_t, std::map<uint64_t, CapturedStream>> streams_;
  std::map<uint32_t, std::vector<float>> joined_;
  std::map<uint32_t, uint32_t> joinedRate_;
};

// Frequency of a tone from its zero crossings (Hz).
double toneFrequency(const std::vector<float>& samples, uint32_t rate);
// First and last sample above the level, as [begin, end); {0,0} if none.
std::pair<size_t, size_t> soundSpan(const std::vector<float>& samples, float level = 0.05f);
// Seconds of samples above the level.
double soundSeconds(const std::vector<float>& samples, uint32_t rate, float level = 0.05f);
// Root-mean-square power of the samples at one frequency (Goertzel), relative to 1.
double tonePower(const std::vector<float>& samples, uint32_t rate, double frequency);
double rms(const std::vector<float>& samples);

// Decodes a media file with the ffmpeg program to mono float samples at the rate.
std::vector<float> decodeFile(const std::string& path, uint32_t rate);
// "key=value" lines of ffprobe for the file's first audio stream.
std::map<std::string, std::string> probeFile(const std::string& path);

// Records a source (e.g. "speaker.monitor") for the seconds with libpulse; first channel.
std::vector<float> recordSource(const std::string& source, double seconds, uint32_t rate = 48000);

// Keeps a 20 ms reader on a source (a sink's monitor), as a running hardware
// sink would have, and keeps what it read: first channel at 48 kHz, with the
// monotonic time (µs) at which its first sample was read.
class SourceReader {
 public:
  explicit SourceReader(const std::string& source);
  ~SourceReader();
  // The samples read between two monotonic times (µs), about.
  std::vector<float> between(uint64_t fromMicros, uint64_t toMicros);

 private:
  struct State;
  State* state_;
};

// Levels (dBFS, RMS) of consecutive blocks of the samples.
std::vector<double> blockLevels(const std::vector<float>& samples, size_t blockFrames);
// Largest jump (radians) of a tone's phase between consecutive blocks: a
// continuous tone keeps its phase against a reference of the same frequency;
// a gap or a repeat moves it.
double largestPhaseJump(const std::vector<float>& samples, uint32_t rate, double frequency,
                        size_t blockFrames);
// Keeps a 20 ms reader on a source (e.g. "speaker.monitor") from construction
// to destruction, as a running hardware sink's consumer would: the test
// server's null sink then plays a new stream at once instead of holding it
// back for seconds. It keeps what it read (first channel, 48 kHz) with the
// steady-clock time each sample was played, to measure against.
class SinkReader {
 public:
  static constexpr uint32_t kRate = 48000;
  explicit SinkReader(const std::string& source = "speaker.monitor");
  ~SinkReader();
  SinkReader(const SinkReader&) = delete;
  SinkReader& operator=(const SinkReader&) = delete;
  bool reading() const { return opened_; }
  // Waits until the source delivers (the test server's first delivery to a
  // new reader comes late); false when nothing came.
  bool waitForAudio(double seconds);
  // What the source held over [from, from + seconds) of the steady clock
  // (seconds since its epoch); shorter where the reader has no samples.
  std::vector<float> playedAt(double from, double seconds);

 private:
  std::mutex mutex_;
  struct Read {
    double at;      // steady-clock seconds when the read returned
    size_t frames;  // samples_ held then
  };
  std::vector<float> samples_;
  std::vector<Read> reads_;
  bool opened_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Seconds on the steady clock (the clock SinkReader stamps with).
double steadySeconds();

void sleepMillis(int ms);

// True when the audio server is PipeWire's pipewire-pulse.
bool onPipeWire();
// How far a captured tone's length may be off: 2 % or 100 ms, whichever is
// larger. On PipeWire the session manager links a new capture tens of
// milliseconds after the stream appears, more on a loaded machine, so
// up to another 400 ms of the stream's start may be missed there (seen with
// many test binaries at once).
double lengthTolerance(double seconds);

}  // namespace earmark::test
