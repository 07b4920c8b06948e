/*
 * Reduces a file's decoded audio to one absolute peak per time bin and hands out the result as it
 * grows. computeWaveform does the work on the calling thread, and waveformWorker runs it on a
 * thread of its own, one job at a time. The owner steers a running job through the cancel flag
 * alone, which is polled between decoder reads, so stop() can wait for a read to finish. As stop()
 * joins the thread, it must not be called from inside deliver.
 */
#include "waveform.h"

#include "AudioDecoder.h"

#include <algorithm>
#include <cmath>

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
  const int channels = decoder->channels();
  // Kept fractional so that bins stay even over the whole file: 10 s at 44100 Hz in 4000 bins
  // gives 110.25 frames each.
  const double framesPerBin = static_cast<double>(result.durationMs) * decoder->sampleRate() /
                              1000.0 / static_cast<double>(bins);
  // Counted in bins and at least 1: 0.05 of 30 bins is 1.5, rounded up to 2.
  const auto deliverEvery =
      static_cast<size_t>(std::max(1.0, std::ceil(every * static_cast<double>(bins))));
  size_t nextDelivery = deliverEvery;
  std::vector<float> samples;
  int64_t frame = 0;
  size_t bin = 0;
  double binEnd = framesPerBin;
  float peak = 0.0f;
  while (!cancelled.load(std::memory_order_relaxed)) {
    samples.clear();
    if (!decoder->read(samples)) break;
    const size_t frames = samples.size() / static_cast<size_t>(channels);
    const float* s = samples.data();
    for (size_t f = 0; f < frames; ++f, ++frame) {
      if (static_cast<double>(frame) >= binEnd) {
        // Decoded samples can exceed full scale, hence the cap; audio past the last bin is
        // dropped.
        if (bin < bins) result.peaks[bin] = std::max(result.peaks[bin], std::min(peak, 1.0f));
        peak = 0.0f;
        ++bin;
        // Multiplied out from the bin number, so rounding errors do not add up.
        binEnd = framesPerBin * static_cast<double>(bin + 1);
      }
      for (int c = 0; c < channels; ++c) peak = std::max(peak, std::fabs(*s++));
    }
    result.filled = std::min(bin, bins);
    if (result.filled >= nextDelivery) {
      nextDelivery = result.filled + deliverEvery;
      deliver(result);
    }
  }
  if (cancelled.load()) return false;
  // The file may be a little shorter or longer than its declared duration.
  if (bin < bins) result.peaks[bin] = std::max(result.peaks[bin], std::min(peak, 1.0f));
  // Bins after the end of a shorter file stay 0 and count as filled.
  result.filled = bins;
  result.complete = true;
  deliver(result);
  return true;
}

uint64_t waveformWorker::start(const std::string& path, size_t bins, int64_t durationHintMs,
                               Deliver deliver) {
  stop();
  const uint64_t generation = ++m_generation;
  m_cancelled = std::make_shared<std::atomic<bool>>(false);
  // The local copy gives the thread its own reference to this job's flag.
  auto cancelled = m_cancelled;
  m_thread = std::thread([=] {
    computeWaveform(path, bins, durationHintMs, *cancelled,
                    [&](const waveformPeaks& peaks) { deliver(generation, peaks); });
  });
  return generation;
}

void waveformWorker::stop() {
  if (m_cancelled) m_cancelled->store(true);
  if (m_thread.joinable()) m_thread.join();
}
