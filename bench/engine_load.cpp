// Four applications recorded at once through the engine and four encoder
// processes (FLAC, lossless) for SECONDS, meant to run while every core is
// busy (bench/engine_load.sh starts the busy loops). Prints per file the
// seconds recorded and the discontinuities of its sine (a lost or repeated
// stretch shows as a jump), and the RSS of this process and of the encoders
// after the first 30 s and at the end.
#include "JxAudioEngine.h"
#include "capture_side.h"
#include "sine_jumps.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kApps = 4;
// The applications' playback buffer (the second argument). A starved
// application shows as silence that leaves its sine late; the report tells
// that apart from audio the recorder lost. With buffers of 2 s on PipeWire
// the captures once shared one client and all but the first were held back
// and dropped by the server ("overrun recover" in its log): the seconds the
// engine handed over, per path, show such a loss before the files do.
constexpr int kToneBufferMs = 50;
std::unique_ptr<earmark::test::CaptureSide> g_side;
std::mutex g_lock;
std::map<uint32_t, uint32_t> g_encoders;  // path -> encoder process
std::atomic<int> g_closed{0};

void onStatus(uint32_t, int32_t, uint32_t, uint64_t, uint32_t, uint32_t) {}

std::map<uint32_t, double> g_seconds;  // path -> seconds the engine handed over

int onAudio(uint32_t path, int32_t, uint32_t, uint64_t stream, uint32_t, uint32_t, uint64_t,
            const AudioStreamBasicDescription* format, const AudioBufferList* list) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (format && list && format->mBytesPerFrame && format->mSampleRate > 0)
    g_seconds[path] +=
        double(list->mBuffers[0].mDataByteSize) / format->mBytesPerFrame / format->mSampleRate;
  if (g_side) g_side->addChunk({path}, format, list, stream);
  return JX_AUDIO_CHUNK_TAKEN;
}

void onEncoder(uint32_t path, uint32_t pid, uint64_t, uint32_t message) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!g_side) return;
  if (message == JX_ENCODER_MSG_OPENED) {
    g_encoders[path] = pid;
    g_side->encoderOpened(path);
  } else if (message == JX_ENCODER_MSG_CLOSED) {
    g_side->encoderClosed(path);
    ++g_closed;
  }
}

long rssKiB(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

long encodersRss() {
  std::lock_guard<std::mutex> lock(g_lock);
  long sum = 0;
  for (auto& [path, pid] : g_encoders) sum += std::max(0L, rssKiB(pid_t(pid)));
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
  const int toneBufferMs = argc > 2 ? std::atoi(argv[2]) : kToneBufferMs;
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("earmark-load-" + std::to_string(getpid()));
  fs::create_directories(dir);
  JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
  JxAudioRecordServerParams params{"Earmark bench", "",        "", "", &onStatus, &onAudio,
                                   ENCODER_PROGRAM, &onEncoder};
  if (JxAudioRecordServer_StartWithStreamAudioEncoder(&params) != 0) {
    std::fprintf(stderr, "no audio server\n");
    return 1;
  }
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_side = std::make_unique<earmark::test::CaptureSide>(
        static_cast<unsigned char*>(JxAudioEncodItemApp_GetUserShareMemoryIPCGlobalPtr()));
  }
  std::vector<uint32_t> ids;
  std::vector<double> freqs;
  std::vector<std::string> files;
  for (int i = 0; i < kApps; ++i) {
    const double freq = 300.0 + 117.3 * i;
    const fs::path exe =
        dir / ("earmark-load-" + std::to_string(i) + "-" + std::to_string(getpid()));
    fs::copy_file(TONE_PROGRAM, exe);
    const fs::path entry = dir / ("load-" + std::to_string(i) + ".desktop");
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=load" << i << "\nExec=\""
                         << exe.string() << "\" --freq " << freq << " --seconds " << seconds + 10
                         << " --buffer-ms " << toneBufferMs << "\n";
    const uint32_t id = JxAudioRecordItemApp_AddRecordItemApp(entry.c_str());
    files.push_back((dir / ("load-" + std::to_string(i) + ".flac")).string());
    earmark::test::FormatCase flac{"flac", "flac", "flac", 48000, 2, 0};
    g_side->addParameters(id, flac, files.back());
    JxAudioEncodItemApp_LoadEncoderAppEx(id, id);
    JxAudioRecordItemApp_StartRecordApp(id);
    JxAudioRecordItemApp_LoadClientApp(id);
    ids.push_back(id);
    freqs.push_back(freq);
  }
  const pid_t self = getpid();
  std::this_thread::sleep_for(std::chrono::seconds(30));
  const long selfStart = rssKiB(self), encStart = encodersRss();
  std::this_thread::sleep_for(std::chrono::duration<double>(std::max(0.0, seconds - 30)));
  const long selfEnd = rssKiB(self), encEnd = encodersRss();
  for (uint32_t id : ids) JxAudioRecordItemApp_StopRecordApp(id);
  // A backlog (encoders starved by the load) is written out before the stop:
  // late is not lost, and the time it takes is printed.
  const auto stopAsked = std::chrono::steady_clock::now();
  const bool drained = g_side->drained(300000);
  const double drainSeconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - stopAsked).count();
  for (uint32_t id : ids) g_side->stop(id);
  for (int t = 0; t < 300 && g_closed < kApps; ++t)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const size_t waited = g_side->refused();
  JxAudioRecordItemApp_RemoveAllRecordItemApps();
  {
    std::lock_guard<std::mutex> lock(g_lock);
    g_side.reset();
  }
  JxAudioRecordServer_Stop();

  int totalJumps = 0;
  for (int i = 0; i < kApps; ++i)
    totalJumps += earmark::bench::reportSineJumps(
        "file " + std::to_string(i), earmark::bench::decodeMono48k(files[i]), freqs[i]);
  for (uint32_t id : ids)
    std::printf("path %u: the engine handed over %.2f s\n", id, g_seconds[id]);
  std::printf("applications' buffer: %d ms\n", toneBufferMs);
  std::printf("backlog at the stop %s in %.1f s\n", drained ? "written" : "NOT written",
              drainSeconds);
  std::printf("region waits (a record waited for its encoder's take): %zu\n", waited);
  std::printf(
      "RSS after 30 s / at the end: engine side %ld / %ld KiB (%+.1f %%), encoders %ld / %ld KiB "
      "(%+.1f %%)\n",
      selfStart, selfEnd, 100.0 * double(selfEnd - selfStart) / double(selfStart), encStart, encEnd,
      encStart ? 100.0 * double(encEnd - encStart) / double(encStart) : 0.0);
  std::printf("load: %d discontinuities\n", totalJumps);
  fs::remove_all(dir);
  return totalJumps == 0 ? 0 : 1;
}
