// One piece of one media file, decoded and converted to its group's format.
#pragma once

#include <cstdint>

class IZqTrack {
 public:
  enum zqtrack_type { video = 0, audio = 1 };

  virtual zqtrack_type get_tracktype() = 0;
  virtual int is_eof() = 0;
  // 0 when the file is open and ready to read, -1 otherwise.
  virtual int Open() = 0;
  // Data owned by the track until the next call, its size in bytes and its time
  // in µs relative to the start of the piece. Above 0 data was handed out, 0 the
  // piece is finished, below 0 an error.
  virtual int Read(uint8_t** data, int* size, int64_t* pts) = 0;
  virtual void Close() = 0;
  virtual void set_offset_ts(int64_t offset) = 0;
  // Ignored when negative.
  virtual void set_stream_index(int index) = 0;
  // A negative start leaves 0; an end of 0 or below leaves -1 (no end).
  virtual void set_time(int64_t start, int64_t end) = 0;
  // end - start, or -1 when there is no end.
  virtual int64_t get_duration() = 0;
  virtual ~IZqTrack() = default;
};
