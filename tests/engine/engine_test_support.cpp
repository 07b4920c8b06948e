/*
 * Provides programs to record, a collector for the engine's callbacks, measurements on samples,
 * and readers of PulseAudio sources. The engine calls the collector's static callbacks, which
 * store events and audio in a single instance under its mutex and pass them on to the taps; tests
 * then poll it or read copies. The measuring functions work on mono float samples and keep no
 * state. The two source readers record on threads of their own and note steady-clock times, so a
 * test can ask for what played in a given span.
 */
#include "engine_test_support.h"

#include "AudioTypes.h"
#include "test_env.h"

#include <pulse/error.h>
#include <pulse/simple.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace earmark::test {

std::string toneAlphaProgram() { return TONE_ALPHA_PROGRAM; }
std::string toneBetaProgram() { return TONE_BETA_PROGRAM; }

std::string installProgram(const std::string& program, const std::string& name) {
  // The process ID in the name keeps test runs side by side on one machine apart.
  fs::path target = fs::path(caseDir()) / (name + "-" + std::to_string(getpid()));
  fs::copy_file(program, target, fs::copy_options::overwrite_existing);
  // Replaces the mode copied from the source, so the owner can run the copy whatever that mode
  // was.
  fs::permissions(target, fs::perms::owner_all);
  return target.string();
}

std::string writeDesktopEntry(const std::string& name, const std::string& exec) {
  fs::path path = fs::path(caseDir()) / (name + ".desktop");
  // The stream is closed on return, so the entry is complete before the caller passes its path on.
  std::ofstream out(path);
  out << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=" << exec << "\n";
  return path.string();
}

// Runs pactl on the first call only and keeps the answer for the process. PipeWire's PulseAudio
// server names itself in that output; text without the name counts as no.
bool onPipeWire() {
  static const bool pipewire = [] {
    const char* argv[] = {"pactl", "info", nullptr};
    std::string out;
    runCommand(argv, &out);
    return out.find("PipeWire") != std::string::npos;
  }();
  return pipewire;
}

double lengthTolerance(double seconds) {
  // The margin is 2 %, but at least 0.1 s: 2 s of audio gives 0.1 and 10 s gives 0.2, or 0.6 on
  // PipeWire.
  return std::max(0.02 * seconds, 0.1) + (onPipeWire() ? 0.4 : 0.0);
}

void sleepMillis(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The callbacks are plain function pointers without a context argument, so they find their
// collector through this one instance.
Collector& Collector::instance() {
  static Collector c;
  return c;
}

void Collector::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  statuses_.clear();
  encoder_.clear();
  streams_.clear();
  joined_.clear();
  joinedRate_.clear();
  // The callbacks hold the same mutex while they call a tap, so once reset() returns no tap is
  // running, and none is called until a new one is set.
  audioTap = nullptr;
  encoderTap = nullptr;
}

JxAudioRecordServerParams Collector::params(const std::string& encoderPath) {
  // p.encoderPath points into this string, so it has to outlive the call. A later params() call
  // changes the text and may leave an earlier pointer stale.
  static std::string encoder;
  encoder = encoderPath;
  JxAudioRecordServerParams p{};
  p.serviceName = "RaZozavIdadiziv";
  p.captureHostPath = "CaptureHost";
  p.captureHostTwoPath = "CaptureHostTwo";
  p.captureHookPath = "CaptureHook";
  p.statusCallBack = &Collector::onStatus;
  p.audioCallBack = &Collector::onAudio;
  p.encoderPath = encoder.c_str();
  p.encoderStatusCallBack = &Collector::onEncoder;
  return p;
}

void Collector::onStatus(uint32_t path, int32_t, uint32_t, uint64_t stream, uint32_t,
                         uint32_t message) {
  Collector& c = instance();
  std::lock_guard<std::mutex> lock(c.mutex_);
  c.statuses_.push_back({path, stream, message});
}

// Keeps the first channel of each frame twice: per stream, and joined per app path in order of
// arrival. The samples are read as interleaved floats from the first buffer.
int Collector::onAudio(uint32_t path, int32_t recordID, uint32_t, uint64_t stream, uint32_t,
                       uint32_t, uint64_t stamp, const AudioStreamBasicDescription* format,
                       const AudioBufferList* list) {
  Collector& c = instance();
  std::lock_guard<std::mutex> lock(c.mutex_);
  CapturedStream& s = c.streams_[path][stream];
  s.rate = uint32_t(format->mSampleRate);
  s.channels = format->mChannelsPerFrame;
  s.recordID = recordID;
  const float* samples = static_cast<const float*>(list->mBuffers[0].mData);
  // A sample has 4 bytes, so 3840 bytes of stereo are 3840 / 8 = 480 frames.
  size_t frames = list->mBuffers[0].mDataByteSize / (4 * s.channels);
  for (size_t i = 0; i < frames; ++i) {
    s.mono.push_back(samples[i * s.channels]);
    c.joined_[path].push_back(samples[i * s.channels]);
  }
  c.joinedRate_[path] = s.rate;
  s.chunkMillis.push_back(1000.0 * double(frames) / format->mSampleRate);
  s.stamps.push_back(stamp);
  // Called with the mutex held: a tap that asks the collector for anything would deadlock.
  if (c.audioTap) c.audioTap(path, format, list, stream);
  return 0;
}

void Collector::onEncoder(uint32_t path, uint32_t pid, uint64_t value, uint32_t message) {
  Collector& c = instance();
  std::lock_guard<std::mutex> lock(c.mutex_);
  // The process ID goes into the field that holds the stream ID in a status, and waitForEncoder()
  // reads it back from there.
  c.encoder_.push_back({path, pid, message, value});
  if (c.encoderTap) c.encoderTap(path, message);
}

std::vector<StatusEvent> Collector::statuses() {
  std::lock_guard<std::mutex> lock(mutex_);
  return statuses_;
}

std::vector<StatusEvent> Collector::encoderEvents() {
  std::lock_guard<std::mutex> lock(mutex_);
  return encoder_;
}

std::map<uint64_t, CapturedStream> Collector::streamsOf(uint32_t pathID) {
  std::lock_guard<std::mutex> lock(mutex_);
  return streams_[pathID];
}

std::vector<float> Collector::audioOf(uint32_t pathID, uint32_t* rate) {
  std::lock_guard<std::mutex> lock(mutex_);
  // This is the rate of the latest chunk, or 0 for a path that has delivered none.
  if (rate) *rate = joinedRate_[pathID];
  return joined_[pathID];
}

bool Collector::waitForStatus(uint32_t pathID, uint32_t message, int timeoutMillis) {
  // Looks at least once even with a timeout of 0, and a message stored before the call counts.
  for (int waited = 0; waited <= timeoutMillis; waited += 20) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const StatusEvent& e : statuses_)
        if (e.pathID == pathID && e.message == message) return true;
    }
    sleepMillis(20);
  }
  return false;
}

// Accepts the message from any path and returns the process ID of the first event that matches.
bool Collector::waitForEncoder(uint32_t message, int timeoutMillis, uint32_t* encoderPID) {
  for (int waited = 0; waited <= timeoutMillis; waited += 20) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (const StatusEvent& e : encoder_)
        if (e.message == message) {
          if (encoderPID) *encoderPID = uint32_t(e.streamID);
          return true;
        }
    }
    sleepMillis(20);
  }
  return false;
}

double toneFrequency(const std::vector<float>& samples, uint32_t rate) {
  // Median of the estimates of 100 ms windows that hold sound: a glitch or
  // an edge spoils one window, not the result.
  std::vector<double> estimates;
  const size_t window = rate / 10;
  // The test of `window` keeps a rate under 10, where the window is 0 samples, from looping
  // forever.
  for (size_t start = 0; window && start + window <= samples.size(); start += window) {
    float peak = 0;
    for (size_t i = start; i < start + window; ++i) peak = std::max(peak, std::fabs(samples[i]));
    if (peak < 0.1f) continue;
    double first = -1, last = -1;
    size_t crossings = 0;
    for (size_t i = start + 1; i < start + window; ++i) {
      if (samples[i - 1] < 0 && samples[i] >= 0) {
        // Places the rising crossing between two samples by linear interpolation: -0.2 at index 10
        // and 0.6 at index 11 give 10 + 0.2 / 0.8 = 10.25.
        double t = double(i - 1) + double(-samples[i - 1]) / double(samples[i] - samples[i - 1]);
        if (first < 0) first = t;
        last = t;
        ++crossings;
      }
    }
    // n crossings span n - 1 periods: 48 crossings over 4700 samples at 48000 Hz give 47 * 48000 /
    // 4700 = 480 Hz. Windows with fewer than three are left out.
    if (crossings >= 3) estimates.push_back(double(crossings - 1) * rate / (last - first));
  }
  if (estimates.empty()) return 0;
  std::sort(estimates.begin(), estimates.end());
  // With an even number of estimates this is the upper of the two in the middle.
  return estimates[estimates.size() / 2];
}

std::pair<size_t, size_t> soundSpan(const std::vector<float>& samples, float level) {
  // A begin equal to the size means that nothing loud was found yet. The end is one past the last
  // loud sample: {0, 0.5, 0, 0.5, 0} at level 0.1 gives {1, 4}, quiet gaps included.
  size_t begin = samples.size(), end = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > level) {
      if (begin == samples.size()) begin = i;
      end = i + 1;
    }
  }
  if (begin == samples.size()) return {0, 0};
  return {begin, end};
}

double soundSeconds(const std::vector<float>& samples, uint32_t rate, float level) {
  // Counted in 10 ms windows whose peak is above the level.
  size_t window = rate / 100, loud = 0;
  // A rate under 100 makes the window 0, and the loop below would not advance.
  if (window == 0) return 0;
  for (size_t i = 0; i + window <= samples.size(); i += window) {
    float peak = 0;
    for (size_t j = i; j < i + window; ++j) peak = std::max(peak, std::fabs(samples[j]));
    if (peak > level) ++loud;
  }
  // 25 loud windows give 0.25 s. A tail shorter than a window is not counted.
  return double(loud) * 0.01;
}

// A Goertzel filter: one pass over the samples gives the strength of a single frequency without a
// full transform.
double tonePower(const std::vector<float>& samples, uint32_t rate, double frequency) {
  if (samples.empty()) return 0;
  double w = 2 * M_PI * frequency / rate, coeff = 2 * std::cos(w), s1 = 0, s2 = 0;
  for (float x : samples) {
    double s0 = x + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A sine of amplitude A over N samples gives a magnitude of about A * N / 2, so the factor 2 / N
  // brings back A.
  return std::sqrt(power) * 2 / double(samples.size());  // amplitude of that frequency
}

double rms(const std::vector<float>& samples) {
  if (samples.empty()) return 0;
  double sum = 0;
  for (float x : samples) sum += double(x) * x;
  return std::sqrt(sum / double(samples.size()));
}

std::vector<float> decodeFile(const std::string& path, uint32_t rate) {
  std::string r = std::to_string(rate);
  const char* argv[] = {"ffmpeg", "-nostdin", "-v",      "error", "-i",    path.c_str(), "-ac",
                        "1",      "-ar",      r.c_str(), "-f",    "f32le", "-",          nullptr};
  std::string out;
  // A failed decode gives an empty vector, the same as a file without samples.
  if (runCommand(argv, &out) != 0) return {};
  std::vector<float> samples(out.size() / 4);
  // The bytes are copied as they are, which fits f32le on a little-endian machine. The division
  // above drops an incomplete last sample.
  std::memcpy(samples.data(), out.data(), samples.size() * 4);
  return samples;
}

std::map<std::string, std::string> probeFile(const std::string& path) {
  const char* argv[] = {"ffprobe",
                        "-v",
                        "error",
                        "-select_streams",
                        "a:0",
                        "-show_entries",
                        "stream=codec_name,sample_rate,channels:format=format_name,duration",
                        "-of",
                        "default=noprint_wrappers=1",
                        path.c_str(),
                        nullptr};
  std::string out;
  std::map<std::string, std::string> values;
  if (runCommand(argv, &out) != 0) return values;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    size_t eq = line.find('=');
    // Only the first '=' splits the line, so a value may contain others.
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return values;
}

std::vector<float> recordSource(const std::string& source, double seconds, uint32_t rate) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 2};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "earmark-test-listener", PA_STREAM_RECORD, source.c_str(),
                               "listen", &spec, nullptr, nullptr, &error);
  if (!s) return {};
  std::vector<float> stereo(size_t(seconds * rate) * 2);
  // Blocks until the whole buffer is filled, so the call takes about `seconds`.
  pa_simple_read(s, stereo.data(), stereo.size() * 4, &error);
  pa_simple_free(s);
  std::vector<float> mono(stereo.size() / 2);
  // Keeps the left channel of each pair.
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = stereo[2 * i];
  return mono;
}

struct SourceReader::State {
  std::thread thread;
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::vector<float> samples;
  uint64_t firstMicros = 0;
};

SourceReader::SourceReader(const std::string& source) : state_(new State) {
  // A local captured by reference: the constructor waits until it is set, and the thread does not
  // touch it afterwards.
  std::atomic<bool> ready{false};
  state_->thread = std::thread([this, source, &ready] {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
    // The value -1 leaves a setting to the server. The fragment is 48000 * 8 / 50 = 7680 bytes, or
    // 960 stereo float frames.
    pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1),
                        uint32_t(48000 * 8 / 50)};  // 20 ms
    int error = 0;
    pa_simple* s = pa_simple_new(nullptr, "earmark-test-sink-reader", PA_STREAM_RECORD,
                                 source.c_str(), "reader", &spec, nullptr, &attr, &error);
    // Set before the null check, or a source that cannot be opened would leave the constructor
    // waiting forever.
    ready = true;
    if (!s) return;
    std::vector<float> block(960 * 2);
    while (!state_->stop) {
      if (pa_simple_read(s, block.data(), block.size() * 4, &error) < 0) break;
      const uint64_t now = uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
      std::lock_guard<std::mutex> lock(state_->mutex);
      // The read returns at the end of its 20 ms block, so the first sample lies 20000
      // microseconds earlier.
      if (state_->samples.empty()) state_->firstMicros = now - 20000;
      for (size_t i = 0; i < block.size(); i += 2) state_->samples.push_back(block[i]);
    }
    pa_simple_free(s);
  });
  while (!ready) sleepMillis(5);
  sleepMillis(300);  // the sink runs at the reader's latency from now on
}

SourceReader::~SourceReader() {
  state_->stop = true;
  // The thread uses state_ until its current read returns and it sees the flag, so the join has to
  // come before the delete.
  state_->thread.join();
  delete state_;
}

std::vector<float> SourceReader::between(uint64_t fromMicros, uint64_t toMicros) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  auto index = [&](uint64_t t) {
    if (t <= state_->firstMicros) return size_t(0);
    // 48 frames a millisecond: 10000 microseconds after the first sample is 10000 * 48 / 1000 =
    // index 480. Times outside the recording are clamped to its ends.
    return std::min(state_->samples.size(), size_t((t - state_->firstMicros) * 48 / 1000));
  };
  const size_t from = index(fromMicros), to = index(toMicros);
  return from < to ? std::vector<float>(state_->samples.begin() + long(from),
                                        state_->samples.begin() + long(to))
                   : std::vector<float>();
}

// Gives the mean power of each block in dB, where a constant 1.0 is 0 dB. blockFrames must be
// above 0, and a shorter tail is dropped.
std::vector<double> blockLevels(const std::vector<float>& samples, size_t blockFrames) {
  std::vector<double> levels;
  for (size_t at = 0; at + blockFrames <= samples.size(); at += blockFrames) {
    double sum = 0;
    for (size_t i = at; i < at + blockFrames; ++i) sum += double(samples[i]) * samples[i];
    // The small addend keeps the logarithm finite: digital silence gives -200 dB.
    levels.push_back(10 * std::log10(sum / double(blockFrames) + 1e-20));
  }
  return levels;
}

double largestPhaseJump(const std::vector<float>& samples, uint32_t rate, double frequency,
                        size_t blockFrames) {
  double largest = 0, previous = 0;
  bool first = true;
  for (size_t at = 0; at + blockFrames <= samples.size(); at += blockFrames) {
    double re = 0, im = 0;
    for (size_t i = at; i < at + blockFrames; ++i) {
      // The reference runs on from sample 0 and does not restart with each block, so a steady tone
      // keeps its phase. One lost sample of a 480 Hz tone at 48000 Hz shifts it by 2 * pi / 100,
      // about 0.063.
      const double w = 2 * M_PI * frequency * double(i) / rate;
      re += samples[i] * std::cos(w);
      im += samples[i] * std::sin(w);
    }
    const double phase = std::atan2(im, re);
    if (!first) {
      double jump = std::fabs(phase - previous);
      // Phases wrap at pi: 3.1 and -3.1 are 6.2 apart as numbers, but only about 0.083 on the
      // circle.
      jump = std::min(jump, 2 * M_PI - jump);
      largest = std::max(largest, jump);
    }
    previous = phase;
    first = false;
  }
  return largest;
}

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

SinkReader::SinkReader(const std::string& source) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, 1};
  const uint32_t fragment = kRate / 50 * 4;  // 20 ms
  pa_buffer_attr attr{uint32_t(-1), uint32_t(-1), uint32_t(-1), uint32_t(-1), fragment};
  int error = 0;
  pa_simple* s = pa_simple_new(nullptr, "earmark-test-sink-reader", PA_STREAM_RECORD,
                               source.c_str(), "sink reader", &spec, nullptr, &attr, &error);
  // opened_ stays false and no thread starts; waitForAudio() then runs into its limit and
  // playedAt() returns nothing.
  if (!s) return;
  opened_ = true;
  thread_ = std::thread([this, s] {
    std::vector<float> block(kRate / 50);
    int readError = 0;
    while (!stop_.load()) {
      if (pa_simple_read(s, block.data(), block.size() * 4, &readError) < 0) break;
      // Taken before the lock, so waiting for the mutex does not make the read look later than it
      // was.
      const double now = steadySeconds();
      std::lock_guard<std::mutex> guard(mutex_);
      samples_.insert(samples_.end(), block.begin(), block.end());
      // The count includes the block just added, which lets playedAt() work back from the time of
      // a read to that of sample 0.
      reads_.push_back({now, samples_.size()});
    }
    pa_simple_free(s);
  });
}

SinkReader::~SinkReader() {
  stop_.store(true);
  if (thread_.joinable()) thread_.join();
}

bool SinkReader::waitForAudio(double seconds) {
  const double until = steadySeconds() + seconds;
  while (steadySeconds() < until) {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (!samples_.empty()) return true;
    }
    sleepMillis(5);
  }
  return false;
}

std::vector<float> SinkReader::playedAt(double from, double seconds) {
  std::lock_guard<std::mutex> guard(mutex_);
  // A read returns as its fragment completes: near `from`, the earliest
  // return less the frames before it is when sample 0 would have played
  // (late wake-ups only add; taken near `from`, frames the server dropped
  // elsewhere do not shift it).
  double firstSampleAt = 1e300;
  for (const Read& read : reads_)
    if (std::abs(read.at - from) < 1.0)
      firstSampleAt = std::min(firstSampleAt, read.at - double(read.frames) / kRate);
  const double offset = (from - firstSampleAt) * kRate;
  // Without a read within 1 s of `from`, firstSampleAt is still 1e300 and the offset negative, so
  // the result is empty.
  if (offset < 0 || samples_.empty()) return {};
  const size_t begin = std::min(samples_.size(), size_t(offset));
  // The result is shorter than asked when the span runs past what has been recorded.
  const size_t end = std::min(samples_.size(), begin + size_t(seconds * kRate));
  return std::vector<float>(samples_.begin() + long(begin), samples_.begin() + long(end));
}

}  // namespace earmark::test
