/*
 * Reduces decoded audio to one peak per time bin and runs that job on a thread. computeWaveform
 * reads the decoder block by block, closes bins by counting frames and passes growing snapshots to
 * the callback. At the end it compares the decoded length with the expected one and, if they are
 * too far apart, spreads the peaks anew through rebin. waveformWorker gives each job its own
 * cancel flag and tags its snapshots with the job's generation.
 */
#include "waveform.h"

#include "AudioDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// `peaks` (bins of equal length) spread over `bins` bins: each new bin takes
// the highest of the old bins it covers.
std::vector<float> rebin(const std::vector<float>& peaks, size_t bins) {
  std::vector<float> out(bins, 0.0f);
  if (peaks.empty()) return out;
  const double ratio = static_cast<double>(peaks.size()) / static_cast<double>(bins);
  for (size_t i = 0; i < bins; ++i) {
    const auto from = static_cast<size_t>(static_cast<double>(i) * ratio);
    auto to = static_cast<size_t>(std::ceil(static_cast<double>(i + 1) * ratio));
    // Covers at least one old bin and never reads past the end. 200 bins into 100 gives ratio 2,
    // so new bin 3 takes old bins 6 and 7; 50 into 100 gives 0.5, and it takes old bin 1 alone.
    to = std::min(std::max(to, from + 1), peaks.size());
    for (size_t b = from; b < to; ++b) out[i] = std::max(out[i], peaks[b]);
  }
  return out;
}

}  // namespace

bool waveformDurationDiffers(int64_t declaredMs, int64_t decodedMs) {
  // One percent, but at least 200 ms: 10000 ms tolerates 200, 60000 ms tolerates 600.
  const int64_t tolerance = std::max<int64_t>(200, declaredMs / 100);
  return decodedMs > 0 && std::llabs(decodedMs - declaredMs) > tolerance;
}

bool computeWaveform(const std::string& path, size_t bins, int64_t durationHintMs,
                     const std::atomic<bool>& cancelled,
                     const std::function<void(const waveformPeaks&)>& deliver, double every) {
  std::string error;
  std::unique_ptr<earmark::AudioDecoder> decoder = earmark::AudioDecoder::open(path, {}, &error);
  if (!decoder || bins == 0) return false;
  waveformPeaks result;
  result.durationMs = decoder->durationMs() > 0 ? decoder->durationMs() : durationHintMs;
  if (result.durationMs <= 0) return false;
  result.peaks.assign(bins, 0.0f);
  // Bins of the declared length; a longer file adds bins beyond `bins`.
  std::vector<float> all(bins, 0.0f);
  const int channels = decoder->channels();
  // For example, 10000 ms at 44100 Hz in 1000 bins is 441 frames per bin.
  const double framesPerBin = static_cast<double>(result.durationMs) * decoder->sampleRate() /
                              1000.0 / static_cast<double>(bins);
  // At least one bin apart: 0.05 of 10 bins is 0.5, rounded up to 1.
  const auto deliverEvery =
      static_cast<size_t>(std::max(1.0, std::ceil(every * static_cast<double>(bins))));
  size_t nextDelivery = deliverEvery;
  std::vector<float> samples;
  int64_t frame = 0;
  size_t bin = 0;
  double binEnd = framesPerBin;
  float peak = 0.0f;
  const auto closeBin = [&] {
    if (bin >= all.size()) all.resize(bin + 1, 0.0f);
    all[bin] = std::max(all[bin], std::min(peak, 1.0f));
  };
  while (!cancelled.load(std::memory_order_relaxed)) {
    samples.clear();
    if (!decoder->read(samples)) break;
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const float* s = samples.data();
    for (size_t f = 0; f < frames; ++f, ++frame) {
      if (static_cast<double>(frame) >= binEnd) {
        closeBin();
        peak = 0.0f;
        ++bin;
        // Computed from the bin number rather than by repeated addition, so rounding errors do not
        // build up.
        binEnd = framesPerBin * static_cast<double>(bin + 1);
      }
      for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(*s++));
    }
    // The bin still being read is not counted.
    result.filled = std::min(bin, bins);
    if (result.filled >= nextDelivery) {
      nextDelivery = result.filled + deliverEvery;
      std::copy(all.begin(), all.begin() + static_cast<long>(bins), result.peaks.begin());
      deliver(result);
    }
  }
  if (cancelled.load()) return false;
  // The last bin has no later frame to close it.
  if (frame > 0) closeBin();
  // A file holds what decodes, whatever its header says.
  const int64_t decodedMs = frame * 1000 / decoder->sampleRate();
  if (waveformDurationDiffers(result.durationMs, decodedMs)) {
    // Keeps just the bins reached: if 10000 ms in 1000 bins was expected and 5000 ms decoded, 500
    // remain and rebin stretches them over all 1000.
    all.resize(std::max<size_t>(1, bin + 1));
    result.peaks = rebin(all, bins);
    result.durationMs = decodedMs;
  } else {
    std::copy(all.begin(), all.begin() + static_cast<long>(bins), result.peaks.begin());
  }
  result.filled = bins;
  result.complete = true;
  deliver(result);
  return true;
}

uint64_t waveformWorker::start(const std::string& path, size_t bins, int64_t durationHintMs,
                               Deliver deliver) {
  // The old thread must be joined before m_thread is assigned again, as assigning to a joinable
  // std::thread terminates the program. The callback runs on that thread and must not call start
  // or stop, since a thread cannot join itself.
  stop();
  const uint64_t generation = ++m_generation;
  m_cancelled = std::make_shared<std::atomic<bool>>(false);
  // The thread's copy of the pointer keeps this job's flag alive and separate from the next one's.
  auto cancelled = m_cancelled;
  m_thread = std::thread([=] {
    computeWaveform(path, bins, durationHintMs, *cancelled,
                    [&](const waveformPeaks& peaks) { deliver(generation, peaks); });
  });
  return generation;
}

void waveformWorker::stop() {
  // The flag is checked between blocks, so the join waits for a read or callback in progress.
  if (m_cancelled) m_cancelled->store(true);
  if (m_thread.joinable()) m_thread.join();
}
