// Four applications recorded at once through the engine and four encoder
// processes (FLAC, lossless) for SECONDS, meant to run while every core is
// busy (bench/engine_load.sh starts the busy loops). Prints per file the
// seconds recorded and the discontinuities of its sine (a lost or repeated
// stretch shows as a jump), and the RSS of this process and of the encoders
// after the first 30 s and at the end.
#include "JxAudioEngine.h"
#include "capture_side.h"

#include <spawn.h>
#include <sys/wait.h>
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

extern char** environ;

namespace {

constexpr int kApps = 4;
// The applications buffer as a media player does: with the tone's default of
// 50 ms a loaded machine starves the application itself, and the silence the
// server then plays is a jump in the capture that no recorder could avoid.
// The second argument sets it, to show that.
constexpr int kToneBufferMs = 2000;
std::unique_ptr<earmark::test::CaptureSide> g_side;
std::mutex g_lock;
std::map<uint32_t, uint32_t> g_encoders;  // path -> encoder process
std::atomic<int> g_closed{0};

void onStatus(uint32_t, int32_t, uint32_t, uint64_t, uint32_t, uint32_t) {}

int onAudio(uint32_t path, int32_t, uint32_t, uint64_t stream, uint32_t, uint32_t, uint64_t,
            const AudioStreamBasicDescription* format, const AudioBufferList* list) {
    std::lock_guard<std::mutex> lock(g_lock);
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

std::vector<float> decode(const std::string& file) {
    std::string cmd = "ffmpeg -nostdin -v error -i '" + file + "' -ac 1 -ar 48000 -f f32le -";
    std::vector<float> out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        float buf[4096];
        size_t n;
        while ((n = std::fread(buf, sizeof(float), 4096, p)) > 0) out.insert(out.end(), buf, buf + n);
        pclose(p);
    }
    return out;
}

constexpr float kSilent = 1e-4f;

struct Gap {
    double millis;
    const char* kind;
};

// A run of silence from `start` in a sine of `omega` rad/sample. After an
// underrun of the application the server played silence and the sine goes on
// where it stopped (it is late); silence that stands for audio the capture
// lost keeps the time, and the sine goes on as if it had played. The sine is
// continued from the two samples before the gap by its recurrence and
// compared with what follows under both readings.
Gap classifyGap(const std::vector<float>& a, size_t start, double omega) {
    size_t end = start;
    while (end < a.size() && std::fabs(a[end]) < kSilent) ++end;
    const size_t length = end - start;
    const double millis = double(length) * 1000 / 48000;
    constexpr size_t kCompare = 32;
    if (start < 2 || end + kCompare > a.size()) return {millis, "at an end of the file"};
    const double c2 = 2 * std::cos(omega);
    std::vector<double> y{a[start - 2], a[start - 1]};
    while (y.size() < length + kCompare + 2) y.push_back(c2 * y[y.size() - 1] - y[y.size() - 2]);
    double late = 0, kept = 0;
    for (size_t j = 0; j < kCompare; ++j) {
        late += std::pow(a[end + j] - y[2 + j], 2);
        kept += std::pow(a[end + j] - y[2 + length + j], 2);
    }
    if (late < 1e-3 && late < kept) return {millis, "the application's underrun (its sine goes on late)"};
    if (kept < 1e-3) return {millis, "capture lost audio, filled with silence (the sine keeps time)"};
    return {millis, "audio lost around silence"};
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 600.0;
    const int toneBufferMs = argc > 2 ? std::atoi(argv[2]) : kToneBufferMs;
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("earmark-load-" + std::to_string(getpid()));
    fs::create_directories(dir);
    JxAudioEncoder_SetGlobalShareMemorySize(JX_AUDIO_SHARE_MEMORY_SIZE);
    JxAudioRecordServerParams params{"Earmark bench", "", "", "", &onStatus, &onAudio, ENCODER_PROGRAM, &onEncoder};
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
        const fs::path exe = dir / ("earmark-load-" + std::to_string(i) + "-" + std::to_string(getpid()));
        fs::copy_file(TONE_PROGRAM, exe);
        const fs::path entry = dir / ("load-" + std::to_string(i) + ".desktop");
        std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=load" << i << "\nExec=\"" << exe.string()
                             << "\" --freq " << freq << " --seconds " << seconds + 10 << " --buffer-ms " << toneBufferMs << "\n";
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
    g_side->drained(10000);
    for (uint32_t id : ids) g_side->stop(id);
    for (int t = 0; t < 300 && g_closed < kApps; ++t) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const size_t waited = g_side->refused();
    JxAudioRecordItemApp_RemoveAllRecordItemApps();
    {
        std::lock_guard<std::mutex> lock(g_lock);
        g_side.reset();
    }
    JxAudioRecordServer_Stop();

    int totalJumps = 0;
    for (int i = 0; i < kApps; ++i) {
        std::vector<float> audio = decode(files[i]);
        float peak = 0;
        for (float v : audio) peak = std::max(peak, std::fabs(v));
        size_t first = 0, last = audio.size();
        while (first < last && std::fabs(audio[first]) < 0.01f) ++first;
        while (last > first && std::fabs(audio[last - 1]) < 0.01f) --last;
        const double step = peak * 2 * M_PI * freqs[i] / 48000;
        int jumps = 0;
        std::vector<size_t> at;
        for (size_t k = first + 1; k < last; ++k)
            if (std::fabs(audio[k] - audio[k - 1]) > 1.5 * step) {
                ++jumps;
                at.push_back(k);
            }
        totalJumps += jumps;
        std::printf("file %d: %.2f s of %.1f Hz, %d discontinuities\n", i, double(last - first) / 48000, freqs[i],
                    jumps);
        for (size_t k : at) {
            // A jump into silence: whose silence it was tells where the fault lies.
            if (k + 1 >= last || std::fabs(audio[k]) >= kSilent || std::fabs(audio[k + 1]) >= kSilent) {
                if (k < 2 || std::fabs(audio[k - 1]) >= kSilent)
                    std::printf("  at %.3f s: lost or repeated samples\n", double(k - first) / 48000);
                continue;  // the jump out of a silence is told with the jump into it
            }
            const Gap gap = classifyGap(audio, k, 2 * M_PI * freqs[i] / 48000);
            std::printf("  at %.3f s: %.1f ms of silence, %s\n", double(k - first) / 48000, gap.millis,
                        gap.kind);
        }
    }
    std::printf("applications' buffer: %d ms\n", toneBufferMs);
    std::printf("region waits (a record waited for its encoder's take): %zu\n", waited);
    std::printf("RSS after 30 s / at the end: engine side %ld / %ld KiB (%+.1f %%), encoders %ld / %ld KiB (%+.1f %%)\n",
                selfStart, selfEnd, 100.0 * double(selfEnd - selfStart) / double(selfStart), encStart, encEnd,
                encStart ? 100.0 * double(encEnd - encStart) / double(encStart) : 0.0);
    std::printf("load: %d discontinuities\n", totalJumps);
    fs::remove_all(dir);
    return totalJumps == 0 ? 0 : 1;
}
