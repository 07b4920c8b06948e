// Writes interleaved PCM into an encoded audio file: muxer chosen from the
// file's extension (then the format name), encoder from the codec name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AudioStreamBasicDescription;

namespace earmark::encoder {

struct OutputSettings {
  std::string format;  // format name, e.g. "mp3"
  std::string codec;   // encoder name; aliases resolve through the shared table
  std::string file;    // output path
  int sampleRate = 44100;
  int channels = 2;
  int64_t bitRate = 0;  // bits per second; 0 leaves the encoder's default
};

class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;

  // Opens the output and writes its header; null with the reason in *error.
  static std::unique_ptr<AudioFileWriter> open(const OutputSettings& settings, std::string* error);

  // Converts samples of the given format (linear PCM: float, or signed 16
  // or 32-bit integers, interleaved) to the output's rate and channels and
  // encodes every complete frame.
  virtual bool write(const AudioStreamBasicDescription& format, const void* data, size_t bytes,
                     std::string* error) = 0;
  // Encodes what is held, flushes the encoder and writes the trailer.
  virtual bool finish(std::string* error) = 0;
  // Seconds of audio handed to the encoder so far.
  virtual double encodedSeconds() const = 0;
};

}  // namespace earmark::encoder
