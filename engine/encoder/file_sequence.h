// The files of one recording, as next-file records split it: audio goes into
// the current file; a next-file record starts a pending track whose audio is
// held until it has lasted its minimum length, then the current file is
// finished and the track's file opened with the held audio ("file-closed",
// "file-opened"). A track that ends sooner (another next-file record, or the
// stop) stays in the current file and its reserved, still empty file is
// removed ("file-joined").
#pragma once

#include "audio_file_writer.h"
#include "sendData.h"
#include "trackFile.h"

#include <functional>
#include <memory>
#include <string>

class FileSequence {
 public:
  using Report = std::function<void(const char* what)>;

  FileSequence(earmark::encoder::OutputSettings settings, Report report);
  // Opens the first file; false with the reason (and errno for I/O) set.
  bool open(std::string* error, int* ioErrno);
  // Names and tags the first file (before open()).
  void nameFirstFile(const trackFile& track);
  // An audio record or a next-file record; other records are ignored.
  bool take(const sendData& record, std::string* error);
  bool flushIfDue(std::string* error) { return writer_->flushIfDue(error); }
  // Ends the recording: a pending track joins the current file, which is finished.
  bool finish(std::string* error);
  // Seconds written into the files so far (held audio not yet).
  double encodedSeconds() const { return finishedSeconds_ + writer_->encodedSeconds(); }
  // The errno value of the last I/O failure.
  int errorNumber() const { return ioErrno_ ? ioErrno_ : writer_->errorNumber(); }

 private:
  earmark::encoder::OutputSettings settingsFor(const trackFile& track) const;
  bool write(const sendData& record, std::string* error);
  bool startPendingFile(std::string* error);
  bool joinPendingTrack(std::string* error);

  earmark::encoder::OutputSettings settings_;
  Report report_;
  std::unique_ptr<earmark::encoder::AudioFileWriter> writer_;
  double finishedSeconds_ = 0;
  int ioErrno_ = 0;
  // The track whose file waits for its minimum length, and its audio meanwhile.
  std::unique_ptr<trackFile> pending_;
  sendDataDeque held_;
  double heldSeconds_ = 0;
};
