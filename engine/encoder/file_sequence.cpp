#include "file_sequence.h"

#include "file_tags.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

using earmark::encoder::AudioFileWriter;
using earmark::encoder::OutputSettings;

namespace {

// Covers larger than this are left out.
constexpr size_t kMaxCoverBytes = 16u << 20;

earmark::encoder::FileTags fileTags(const trackFile& track) {
  earmark::encoder::FileTags tags;
  tags.title = track.tags().title;
  tags.artist = track.tags().artist;
  tags.album = track.tags().album;
  tags.trackNumber = track.tags().trackNumber;
  if (!track.tags().coverPath.empty()) {
    std::string why;
    tags.coverImage = earmark::encoder::readCoverFile(track.tags().coverPath, kMaxCoverBytes, &why);
    if (tags.coverImage.empty())
      std::fprintf(stderr, "DuVovavAdiriziDaravu: no cover from %s: %s\n",
                   track.tags().coverPath.c_str(), why.c_str());
  }
  return tags;
}

double recordSeconds(const sendData& record) {
  const audioData* audio = record.getAudioData();
  const audioBuffer* buffer = record.getAudioBuffer();
  if (!audio || !buffer || audio->asbd().mBytesPerFrame == 0 || audio->asbd().mSampleRate <= 0)
    return 0;
  return double(buffer->dataCount() / audio->asbd().mBytesPerFrame) / audio->asbd().mSampleRate;
}

}  // namespace

FileSequence::FileSequence(OutputSettings settings, Report report)
    : settings_(std::move(settings)), report_(std::move(report)) {}

OutputSettings FileSequence::settingsFor(const trackFile& track) const {
  OutputSettings s = settings_;
  if (!track.file().empty()) s.file = track.file();
  s.tags = fileTags(track);
  return s;
}

void FileSequence::nameFirstFile(const trackFile& track) { settings_ = settingsFor(track); }

bool FileSequence::open(std::string* error, int* ioErrno) {
  writer_ = AudioFileWriter::open(settings_, error, ioErrno);
  return writer_ != nullptr;
}

bool FileSequence::write(const sendData& record, std::string* error) {
  const audioData* audio = record.getAudioData();
  const audioBuffer* buffer = record.getAudioBuffer();
  if (!audio || !buffer || buffer->dataCount() == 0) return true;
  return writer_->write(audio->asbd(), buffer->ptrData(), buffer->dataCount(), error);
}

bool FileSequence::take(const sendData& record, std::string* error) {
  if (const trackFile* track = record.getTrackFile()) {
    if (track->file().empty()) return true;  // names only a first file
    if (pending_ && !joinPendingTrack(error)) return false;
    pending_.reset(track->clone());
    if (!pending_) return false;
    return pending_->minSeconds() > 0 || startPendingFile(error);
  }
  if (record.msgID() != kMsgAudioData) return true;
  if (!pending_) return write(record, error);
  std::unique_ptr<sendData> copy(record.clone());
  if (!copy) return false;
  heldSeconds_ += recordSeconds(record);
  held_.push_back(std::move(copy));
  return heldSeconds_ < pending_->minSeconds() || startPendingFile(error);
}

// The pending track is long enough: the current file ends and its own begins.
bool FileSequence::startPendingFile(std::string* error) {
  if (!writer_->finish(error)) return false;
  finishedSeconds_ += writer_->encodedSeconds();
  report_("file-closed");
  std::unique_ptr<AudioFileWriter> next =
      AudioFileWriter::open(settingsFor(*pending_), error, &ioErrno_);
  if (!next) return false;
  writer_ = std::move(next);
  report_("file-opened");
  pending_.reset();
  bool ok = true;
  for (const std::unique_ptr<sendData>& r : held_) ok = ok && write(*r, error);
  held_.clear();
  heldSeconds_ = 0;
  return ok;
}

// The pending track ended too soon: its audio stays in the current file.
bool FileSequence::joinPendingTrack(std::string* error) {
  bool ok = true;
  for (const std::unique_ptr<sendData>& r : held_) ok = ok && write(*r, error);
  held_.clear();
  heldSeconds_ = 0;
  // Its file was reserved empty by the capture side and never written.
  struct stat st {};
  if (lstat(pending_->file().c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    unlink(pending_->file().c_str());
  pending_.reset();
  report_("file-joined");
  return ok;
}

bool FileSequence::finish(std::string* error) {
  if (pending_ && !joinPendingTrack(error)) return false;
  return writer_->finish(error);
}
