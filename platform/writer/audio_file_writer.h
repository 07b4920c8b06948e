// Writes interleaved PCM into an encoded audio file: muxer chosen from the
// file's extension (then the format name), encoder from the codec name.
//
// The file stays readable while it is written: at most 0.5 s of encoded audio
// is only in memory (the muxer and the I/O buffer are flushed, and the I/O
// error checked, at least that often), MP4 files are fragmented until a normal
// finish turns them into standard ones, and WAV/AIFF headers carry the sizes
// of the data written so far. A write error cuts the file back to its last
// complete flush, closes it and fails every later call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AudioStreamBasicDescription;

namespace earmark::encoder {

// What a file holds, written where its format carries tags: ID3v2 in MP3,
// Vorbis comments in OGG, FLAC and Opus, MP4 metadata in M4A (at the
// finishing pass: the fragmented file's header is written first). The cover
// goes where the format carries pictures (MP3, FLAC, M4A).
struct FileTags {
  std::string title;
  std::string artist;
  std::string album;
  int trackNumber = 0;     // 0: none
  std::string coverImage;  // PNG or JPEG bytes, or empty

  bool empty() const {
    return title.empty() && artist.empty() && album.empty() && trackNumber == 0 &&
           coverImage.empty();
  }
};

struct OutputSettings {
  std::string format;  // format name, e.g. "mp3"
  std::string codec;   // encoder name; aliases resolve through the shared table
  std::string file;    // output path
  int sampleRate = 44100;
  int channels = 2;
  int64_t bitRate = 0;  // bits per second; 0 leaves the encoder's default
  FileTags tags;
};

class AudioFileWriter {
 public:
  virtual ~AudioFileWriter() = default;

  // Opens the output and writes its header; null with the reason in *error
  // (and, when the file could not be created or written, errno in *ioErrno).
  static std::unique_ptr<AudioFileWriter> open(const OutputSettings& settings, std::string* error,
                                               int* ioErrno = nullptr);

  // Converts samples of the given format (linear PCM: float, or signed 16
  // or 32-bit integers, interleaved) to the output's rate and channels and
  // encodes every complete frame.
  virtual bool write(const AudioStreamBasicDescription& format, const void* data, size_t bytes,
                     std::string* error) = 0;
  // Flushes when the last flush is 0.5 s old (write() does so as well);
  // callers that may stop writing for a while call it on a timer.
  virtual bool flushIfDue(std::string* error) = 0;
  // Encodes what is held, flushes the encoder and writes the trailer; an MP4
  // then becomes a standard one (if that fails, the fragmented file stays).
  virtual bool finish(std::string* error) = 0;
  // The errno value of the last I/O failure (0: none, or not an I/O one).
  virtual int errorNumber() const = 0;
  // Seconds of audio handed to the encoder so far.
  virtual double encodedSeconds() const = 0;
};

}  // namespace earmark::encoder
