// The record that moves a recording on to its next file (msgID 16): the
// encoder finishes the file it writes and opens this one, which the capture
// side has already created. Sent before the recording's first audio it names
// the first file instead. The tags describe the track the file holds; a track
// that ends before it has lasted its minimum length stays in the file before.
//
// Byte form (after the 60-byte header of sendData): file@0 title@256
// artist@512 album@768 cover@1024 (256 each, zero terminated), track
// number@1280 (i32), minimum seconds@1284 (f32); 1288.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "sendData.h"

struct trackTags {
  std::string title;
  std::string artist;
  std::string album;
  int trackNumber = 0;    // 0: none
  std::string coverPath;  // a local image file, or empty
};

class trackFile : public dataInterface {
 public:
  static constexpr size_t kTextBytes = 256;
  static constexpr size_t kMaxTextLength = kTextBytes - 1;
  static constexpr unsigned kCounted = 1288;

  // Null when the file or cover path is longer than 255 bytes (a cut path names
  // another file); longer tag texts are cut at a character boundary.
  static trackFile* make(const std::string& file, const trackTags& tags, float minSeconds = 0);
  static trackFile* fromMemory(const unsigned char* src, size_t avail);

  const std::string& file() const { return m_file; }
  const trackTags& tags() const { return m_tags; }
  float minSeconds() const { return m_minSeconds; }

  bool data2memory(void* dst, int size) const override;
  unsigned totalCount() const override { return kCounted; }
  trackFile* clone() const override;

 private:
  trackFile() = default;
  std::string m_file;
  trackTags m_tags;
  float m_minSeconds = 0;
};
