// The encoder program: one process per recording. It attaches to the shared
// region, takes its path's parameter record and audio records, writes the
// output file and reports "opened PID" / "closed PID" on its status descriptor.
// Next-file records split the recording into files (file_sequence.h), with
// "file-closed PID", "file-opened PID" and "file-joined PID" reports; one that
// comes before the first audio names and tags the first file instead.
// A recording that fails reports "failed PID KIND CODE REASON" first (KIND and
// CODE as in JX_ENCODER_FAILURE) and ends at once, keeping what it wrote.
//
//   DuVovavAdiriziDaravu --region NAME --path-id N --status-fd FD
#include "AudioTypes.h"
#include "JxAudioEngine.h"
#include "audio_file_writer.h"
#include "file_sequence.h"
#include "recvShareMemory.h"
#include "sendData.h"
#include "shareRegion.h"
#include "share_region.h"
#include "trackFile.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using earmark::encoder::OutputSettings;
using Clock = std::chrono::steady_clock;

namespace {

// How long the parameter record may take (the region drops older records).
constexpr auto kParameterWait = std::chrono::seconds(3);
// After the stop flag: records keep coming until none has for this long.
constexpr auto kStopQuiet = std::chrono::milliseconds(500);
constexpr int64_t kPollMicros = 50000;
// How long the first file waits for its name and tags after the parameters:
// the capture side sends them together, ahead of the first audio.
constexpr auto kFirstFileWait = std::chrono::seconds(1);

std::atomic<bool> g_terminate{false};

void onTerminate(int) { g_terminate = true; }

struct Arguments {
  std::string region;
  uint64_t pathID = 0;
  int statusFd = -1;
};

bool parseArguments(int argc, char** argv, Arguments& a) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    char* end = nullptr;
    if (key == "--region") {
      a.region = argv[i + 1];
    } else if (key == "--path-id") {
      a.pathID = std::strtoull(argv[i + 1], &end, 10);
      if (*end) return false;
    } else if (key == "--status-fd") {
      a.statusFd = int(std::strtol(argv[i + 1], &end, 10));
      if (*end) return false;
    } else {
      return false;
    }
  }
  return !a.region.empty() && a.pathID != 0 && (argc % 2) == 1;
}

void report(int fd, const char* what) {
  if (fd < 0) return;
  char line[64];
  int n = std::snprintf(line, sizeof line, "%s %d\n", what, int(getpid()));
  // The parent may be gone: SIGPIPE is ignored and the error does not matter.
  (void)!write(fd, line, size_t(n));
}

// The failure line: one line, whatever the reason's text holds.
void reportFailure(int fd, uint32_t kind, int code, std::string reason) {
  if (fd < 0) return;
  for (char& c : reason)
    if (c == '\n' || c == '\r') c = ' ';
  std::string line = "failed " + std::to_string(getpid()) + " " + std::to_string(kind) + " " +
                     std::to_string(code) + " " + reason + "\n";
  (void)!write(fd, line.data(), line.size());
}

// Sums encoded seconds until the capture side has read the previous report.
class IntervalPoster {
 public:
  IntervalPoster(recvShareMemory& recv, uint64_t path) : recv_(recv), path_(path) {}
  void post(double encodedSeconds) {
    pending_ += encodedSeconds - reported_;
    reported_ = encodedSeconds;
    if (pending_ > 0 && recv_.setIntervalEx(path_, pending_)) pending_ = 0;
  }

 private:
  recvShareMemory& recv_;
  uint64_t path_;
  double reported_ = 0;
  double pending_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  // A file-size limit makes writes fail with EFBIG, reported like a full disk.
  signal(SIGXFSZ, SIG_IGN);
  struct sigaction term {};
  term.sa_handler = onTerminate;
  sigaction(SIGTERM, &term, nullptr);
  sigaction(SIGINT, &term, nullptr);

  Arguments args;
  if (!parseArguments(argc, argv, args)) {
    std::fprintf(stderr, "usage: %s --region NAME --path-id N --status-fd FD\n", argv[0]);
    return 2;
  }
  const pid_t parent = getppid();
  auto closeWith = [&](int code, const std::string& why) {
    if (!why.empty()) std::fprintf(stderr, "DuVovavAdiriziDaravu: %s\n", why.c_str());
    report(args.statusFd, "closed");
    return code;
  };
  // A failure: an I/O one carries its errno, any other the exit status.
  auto failWith = [&](int ioErrno, const std::string& why) {
    if (ioErrno > 0)
      reportFailure(args.statusFd, JX_ENCODER_FAILURE_WRITE, ioErrno, why);
    else
      reportFailure(args.statusFd, JX_ENCODER_FAILURE_EXIT, 1, why);
    return closeWith(1, why);
  };

  std::unique_ptr<shareRegion> region(shareRegion::attach(args.region));
  if (!region) return failWith(0, "cannot attach the shared region " + args.region);
  earmark_region_set_encoder_mapping(region->base(), region->size());

  // Records are taken on this thread, waiting on the region's publication word.
  recvShareMemory recv(region->base(), uint32_t(getpid()), args.pathID, 0);

  // The parameter record comes first; audio that came before it is kept.
  std::unique_ptr<sendData> parameters;
  sendDataDeque early;
  const auto deadline = Clock::now() + kParameterWait;
  while (!parameters && Clock::now() < deadline && !g_terminate) {
    auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    std::unique_ptr<sendData> record =
        recv.receive(std::max<int64_t>(1, std::min<int64_t>(left, kPollMicros)));
    if (!record) continue;
    if (record->msgID() == kMsgEncodeParam)
      parameters = std::move(record);
    else
      early.push_back(std::move(record));
  }
  if (!parameters || !parameters->getEncodeParam()) {
    return failWith(0,
                    "no parameter record for path " + std::to_string(args.pathID) + " within 3 s");
  }

  encodeParam* p = parameters->getEncodeParam();
  OutputSettings settings;
  settings.format = p->getFormat();
  settings.codec = p->getCodec();
  settings.file = p->getFile();
  settings.sampleRate = p->getSamplerate();
  settings.channels = p->getChannels();
  settings.bitRate = int64_t(p->getBitrate());
  FileSequence files(settings, [&](const char* what) { report(args.statusFd, what); });
  // The record after the parameters may name and tag the first file.
  if (early.empty()) {
    const auto firstDeadline = Clock::now() + kFirstFileWait;
    while (Clock::now() < firstDeadline && !g_terminate) {
      std::unique_ptr<sendData> record = recv.receive(kPollMicros);
      if (!record) continue;
      if (trackFile* track = record->getTrackFile())
        files.nameFirstFile(*track);
      else
        early.push_back(std::move(record));
      break;
    }
  }
  std::string error;
  int openErrno = 0;
  if (!files.open(&error, &openErrno)) return failWith(openErrno, error);
  report(args.statusFd, "opened");

  IntervalPoster intervals(recv, args.pathID);
  bool ok = true;
  for (const std::unique_ptr<sendData>& record : early) ok = ok && files.take(*record, &error);
  early.clear();

  auto stopRequested = [&] {
    return g_terminate || recv.getStopEncode(args.pathID) || getppid() != parent;
  };
  while (ok && !stopRequested()) {
    std::unique_ptr<sendData> record(recv.receive(kPollMicros));
    ok = record ? files.take(*record, &error) : files.flushIfDue(&error);
    intervals.post(files.encodedSeconds());
  }
  // Stopping: the capture side flushes what it still holds; take it all.
  auto lastRecord = Clock::now();
  while (ok && Clock::now() - lastRecord < kStopQuiet) {
    std::unique_ptr<sendData> record(recv.receive(kPollMicros));
    if (!record) {
      ok = files.flushIfDue(&error);
      continue;
    }
    lastRecord = Clock::now();
    ok = files.take(*record, &error);
  }
  // A failed write has already closed the file, cut back to its last flush.
  if (ok) ok = files.finish(&error);
  intervals.post(files.encodedSeconds());
  if (!ok) return failWith(files.errorNumber(), error);
  return closeWith(0, "");
}
