// Decoding of a local audio file into interleaved float samples at a chosen
// rate and channel count; the source of the player and of the waveform.
// One thread at a time uses a decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace earmark {

class AudioDecoder {
 public:
  // 0 keeps the file's own rate or channel count.
  struct Output {
    int sampleRate = 0;
    int channels = 0;
  };

  // Opens a regular local file (no URLs, devices or pipes) and its first
  // audio stream; null with the reason in *error.
  static std::unique_ptr<AudioDecoder> open(const std::string& path, Output output,
                                            std::string* error);
  ~AudioDecoder();
  AudioDecoder(const AudioDecoder&) = delete;
  AudioDecoder& operator=(const AudioDecoder&) = delete;

  int sampleRate() const;
  int channels() const;
  // The file's duration in ms (0 when unknown).
  int64_t durationMs() const;

  // Appends the next decoded samples (whole frames) to `samples`; false at
  // the end of the file or on an error that ends decoding.
  bool read(std::vector<float>& samples);
  // Output frames decoded so far from the position last sought to: the file
  // position of the next frame read.
  int64_t positionFrames() const;
  // The next frame read is the one at `ms` (frames before it are dropped).
  bool seek(int64_t ms);

 private:
  struct Impl;
  explicit AudioDecoder(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> m;
};

}  // namespace earmark
