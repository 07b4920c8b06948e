/*
 * Plays a list of tracks as one stream, opening each when the one before it has ended. Reading
 * drives everything: it asks the current track for data, moves on at that track's end and shifts
 * the times by base_pts. The group also holds the output format, which audio tracks read from it
 * while opening, so it has to be set before the first read.
 */
#include "CZQAVGroup.h"

#include "CZQAudioTrack.h"
#include "CZQVideoTrack.h"

CZQAVGroup::CZQAVGroup(zqavgroup_type group_type) : type(group_type) {}

CZQAVGroup::~CZQAVGroup() {
  for (IZqTrack* t : tracks) delete t;
}

// The group owns the returned track and deletes it in its destructor.
IZqTrack* CZQAVGroup::AddTrack(const char* file, int64_t start, int64_t end, const char* format) {
  IZqTrack* track = type == ZQAVGROUP_VIDEO
                        ? static_cast<IZqTrack*>(new CZQVideoTrack(this, file, format))
                        : static_cast<IZqTrack*>(new CZQAudioTrack(this, file, format));
  track->set_time(start, end);
  // A piece from 2,000,000 to 5,000,000 adds 3,000,000; one with a negative start or end adds
  // nothing.
  if (end >= 0 && start >= 0 && start <= end) duration += end - start;
  tracks.push_back(track);
  return track;
}

IZqTrack* CZQAVGroup::nexttrack() {
  ++cur_track;
  if (cur_track < static_cast<int>(tracks.size())) {
    if (cur_track > 0) tracks[cur_track - 1]->Close();
    // Times in the new track are counted from the pts of the last chunk handed out.
    base_pts = lastpts;
    IZqTrack* track = tracks[cur_track];
    if (track->Open() == 0) return track;
    track->Close();
  }
  // A track that fails to open ends the whole group; the tracks after it are not tried.
  cur_track = static_cast<int>(tracks.size());
  eof = 1;
  return nullptr;
}

int CZQAVGroup::Read(uint8_t** data, int* size, int64_t* pts) {
  if (cur_track < 0 && !nexttrack()) return -1;
  for (;;) {
    if (eof) return -1;
    IZqTrack* track = tracks[cur_track];
    if (track->is_eof() && !nexttrack()) return -1;
    track = tracks[cur_track];
    int rc = track->Read(data, size, pts);
    if (rc > 0) {
      *pts += base_pts;
      lastpts = *pts;
      return rc;
    }
    // Errors go to the caller, as does a 0 from a track that has not ended; a 0 at a track's end
    // loops on to the next track.
    if (rc < 0 || !track->is_eof()) return rc;
  }
}

void CZQAVGroup::get_audio_property(int* rate, int* channel_count, AVSampleFormat* format) {
  if (rate) *rate = sample_rate;
  if (channel_count) *channel_count = channels;
  if (format) *format = sample_fmt;
}

void CZQAVGroup::get_video_property(int* w, int* h, AVPixelFormat* format, AVRational* rate) {
  if (w) *w = width;
  if (h) *h = height;
  if (format) *format = pix_fmt;
  if (rate) *rate = frame_rate;
}

void CZQAVGroup::set_video_property(int w, int h, AVPixelFormat format, AVRational rate) {
  width = w;
  height = h;
  pix_fmt = format;
  frame_rate = rate;
}

void CZQAVGroup::set_audio_property(int rate, int channel_count, AVSampleFormat format) {
  sample_rate = rate;
  channels = channel_count;
  sample_fmt = format;
}
