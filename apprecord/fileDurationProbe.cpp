/*
 * Runs one decoding thread per probed file and reports the length through m_done. Each worker
 * shares a finished flag with its entry in m_workers, and every new probe first joins the threads
 * whose flag is set. The destructor raises m_cancelled, which the decode loop polls, and joins the
 * rest. m_lock is held during joins, so the done callback must not call probe.
 */
#include "fileDurationProbe.h"

#include "AudioDecoder.h"

#include <algorithm>
#include <system_error>

fileDurationProbe::~fileDurationProbe() {
  // Raised before the joins; otherwise they would wait for each recording to be decoded to its
  // end.
  m_cancelled.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> guard(m_lock);
  for (Worker& worker : m_workers)
    if (worker.thread.joinable()) worker.thread.join();
}

void fileDurationProbe::joinFinished() {
  // Workers still running move to the front and finished ones to the back, so the tail can be
  // joined and erased in one piece.
  auto done = std::partition(m_workers.begin(), m_workers.end(),
                             [](const Worker& worker) { return !worker.finished->load(); });
  for (auto it = done; it != m_workers.end(); ++it)
    if (it->thread.joinable()) it->thread.join();
  m_workers.erase(done, m_workers.end());
}

void fileDurationProbe::probe(const std::string& file) {
  std::lock_guard<std::mutex> guard(m_lock);
  joinFinished();
  Worker worker;
  // The thread gets its own reference to the flag, as the Worker holding it is moved into the
  // vector and may move again there.
  std::shared_ptr<std::atomic<bool>> finished = worker.finished;
  try {
    worker.thread = std::thread([this, file, finished] {
      if (std::optional<double> seconds = decodedSeconds(file, m_cancelled))
        if (!m_cancelled.load(std::memory_order_acquire)) m_done(file, *seconds);
      // Set after the callback has returned, so joining a worker marked finished takes next to no
      // time.
      finished->store(true);
    });
  } catch (const std::system_error&) {
    return;  // no thread: the bin keeps the reported duration
  }
  m_workers.push_back(std::move(worker));
}

std::optional<double> fileDurationProbe::decodedSeconds(const std::string& file,
                                                        const std::atomic<bool>& cancelled) {
  std::string error;
  std::unique_ptr<earmark::AudioDecoder> decoder =
      earmark::AudioDecoder::open(file, earmark::AudioDecoder::Output{}, &error);
  if (!decoder || decoder->sampleRate() <= 0) return std::nullopt;
  std::vector<float> samples;
  while (decoder->read(samples)) {
    // The samples are dropped, since the length comes from the decoder's position: 441000 frames
    // at 44100 Hz give 10 seconds.
    samples.clear();
    if (cancelled.load(std::memory_order_acquire)) return std::nullopt;
  }
  return double(decoder->positionFrames()) / decoder->sampleRate();
}
