// Cost of each stage of the capture data path for one 20 ms chunk.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include "fixtures.h"

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bufferManager.h"
#include "shareRegion.h"
#include "streamContainer.h"

namespace {

// Times four steps of the capture path separately: building a record, converting it, mixing two
// streams, and passing a record through a shared region. The benchmarks draw their input from one
// fixture that holds a 20 ms chunk in two formats. Work placed before a timing loop is set-up and
// stays out of the measured cost.
const AudioStreamBasicDescription kFloat48 = fixtures::floatStereo(48000);
const AudioStreamBasicDescription kS16_44 = fixtures::s16Stereo(44100);

// The lists point into the vectors, so the vectors must be declared first, and a copied object's
// lists would still point at the source's samples. Sizes are in bytes: 960 frames * 2 channels * 4
// bytes = 7680.
struct Chunks {
  std::vector<float> a = std::vector<float>(960 * 2, 0.25f);
  std::vector<int16_t> b = std::vector<int16_t>(882 * 2, 3000);
  AudioBufferList listA{1, {{2, 960 * 8, a.data()}}};
  AudioBufferList listB{1, {{2, 882 * 4, b.data()}}};
  std::unique_ptr<sendData> recordA(uint64_t stamp = 0) {
    return std::make_unique<sendData>(1, 1, 1, kMsgAudioData, 1, new audioData(&kFloat48, &listA),
                                      stamp);
  }
  // Same path as recordA but stream 2, so a container sees two separate streams.
  std::unique_ptr<sendData> recordB(uint64_t stamp = 0) {
    return std::make_unique<sendData>(1, 1, 2, kMsgAudioData, 1, new audioData(&kS16_44, &listB),
                                      stamp);
  }
};

void BM_MakeRecord(benchmark::State& state) {
  Chunks c;
  for (auto _ : state) c.recordA();  // made and deleted
}

void BM_ConvertS16At44kToFloatAt48k(benchmark::State& state) {
  Chunks c;
  bufferManager m(nullptr);
  std::unique_ptr<sendData> source(c.recordB());
  for (auto _ : state) m.convert(kFloat48, kS16_44, source.get());  // made and deleted
}

// Two streams in one container: one mixed output per chunk pair on average.
void BM_MixChunkPair(benchmark::State& state) {
  Chunks c;
  streamContainer container(1);
  bufferManager m(nullptr);
  uint64_t stamp = 1;
  // Feeds twelve pairs before timing, stamped 20000 µs apart from 1 to 220001.
  for (int i = 0; i < 12; ++i, stamp += 20000) {
    std::unique_ptr<sendData> a(c.recordA(stamp));
    container.addData(a.get());
    std::unique_ptr<sendData> b(m.convert(kFloat48, kS16_44, c.recordB(stamp).get()));
    container.addData(b.get());
  }
  // Converted once out here, so the loop times mixing without conversion.
  std::unique_ptr<sendData> b(m.convert(kFloat48, kS16_44, c.recordB().get()));
  for (auto _ : state) {
    std::unique_ptr<sendData> a(c.recordA(stamp += 20000));
    container.addData(a.get());
    container.addData(b.get());
    // Drains until nothing is returned, so finished output does not pile up across iterations.
    while (std::unique_ptr<sendData> out = container.outputSendData()) {
    }
  }
}

// Publish and take one mixed record through a real region, in one process.
void BM_RegionPublishAndTake(benchmark::State& state) {
  // The process id keeps simultaneous runs from sharing a region name.
  const std::string name = "/earmark-bench-stage-" + std::to_string(getpid());
  std::unique_ptr<shareRegion> region(shareRegion::create(name));
  shareMemory writer(region->base(), false);
  shareMemory reader(region->base(), true);
  Chunks c;
  std::unique_ptr<sendData> record(c.recordA());
  // Each publish is paired with a take, so records do not accumulate in the region.
  for (auto _ : state) {
    writer.addData(record.get());
    reader.takeData(1);
  }
  shareRegion::unlinkName(name);
}

}  // namespace

BENCHMARK(BM_MakeRecord);
BENCHMARK(BM_ConvertS16At44kToFloatAt48k);
BENCHMARK(BM_MixChunkPair);
BENCHMARK(BM_RegionPublishAndTake);
