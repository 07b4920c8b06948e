/*
 * Builds the next-file record and converts it to and from a fixed 1288-byte form. make checks and
 * trims what the caller supplies, data2memory writes the fields at fixed offsets, and fromMemory
 * checks the bytes again before it builds an object from them. Both ways in keep each text within
 * 255 bytes, which storeText relies on.
 */
#include "trackFile.h"

#include <cstring>
#include <new>

#include "unalignedAccess.h"

namespace {

constexpr size_t kFileAt = 0, kTitleAt = 256, kArtistAt = 512, kAlbumAt = 768, kCoverAt = 1024,
                 kTrackAt = 1280, kMinSecondsAt = 1284;

// At most 255 bytes, not ending inside a UTF-8 sequence.
std::string cutText(const std::string& text) {
  // When the first byte to be dropped is a continuation byte, the cut moves back to the start of
  // its character: a two-byte character at 254 and 255 leaves 254 bytes.
  if (text.size() <= trackFile::kMaxTextLength) return text;
  size_t end = trackFile::kMaxTextLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

void storeText(unsigned char* p, const std::string& text) {
  // Clearing the whole field supplies the terminator and wipes what an earlier record left there.
  std::memset(p, 0, trackFile::kTextBytes);
  std::memcpy(p, text.data(), text.size());
}

}  // namespace

trackFile* trackFile::make(const std::string& file, const trackTags& tags, float minSeconds) {
  if (file.size() > kMaxTextLength || tags.coverPath.size() > kMaxTextLength) return nullptr;
  // The stored form ends at the first zero, so a path with one inside would come back as a
  // different, shorter path. Tags are simply cut there.
  if (file.find('\0') != std::string::npos || tags.coverPath.find('\0') != std::string::npos)
    return nullptr;
  auto* t = new (std::nothrow) trackFile;
  if (!t) return nullptr;
  t->m_file = file;
  t->m_tags.title = cutText(tags.title.substr(0, tags.title.find('\0')));
  t->m_tags.artist = cutText(tags.artist.substr(0, tags.artist.find('\0')));
  t->m_tags.album = cutText(tags.album.substr(0, tags.album.find('\0')));
  t->m_tags.trackNumber = tags.trackNumber;
  t->m_tags.coverPath = tags.coverPath;
  // The comparison is false for NaN, which therefore becomes 0 like a negative value.
  t->m_minSeconds = minSeconds > 0 ? minSeconds : 0;
  return t;
}

trackFile* trackFile::fromMemory(const unsigned char* src, size_t avail) {
  if (!src || avail < kCounted) return nullptr;
  // An unterminated text cannot be trusted as a path.
  for (size_t at : {kFileAt, kTitleAt, kArtistAt, kAlbumAt, kCoverAt})
    if (!std::memchr(src + at, 0, kTextBytes)) return nullptr;
  auto* t = new (std::nothrow) trackFile;
  if (!t) return nullptr;
  // Reads up to the first zero, which the loop above has to find inside each field beforehand.
  auto text = [src](size_t at) { return std::string(reinterpret_cast<const char*>(src + at)); };
  t->m_file = text(kFileAt);
  t->m_tags.title = text(kTitleAt);
  t->m_tags.artist = text(kArtistAt);
  t->m_tags.album = text(kAlbumAt);
  t->m_tags.coverPath = text(kCoverAt);
  t->m_tags.trackNumber = loadUnaligned<int32_t>(src + kTrackAt);
  const float minSeconds = loadUnaligned<float>(src + kMinSecondsAt);
  t->m_minSeconds = minSeconds > 0 && minSeconds < 3600 ? minSeconds : 0;  // NaN too
  return t;
}

bool trackFile::data2memory(void* dst, int size) const {
  // The sign is tested before the cast; -1 would otherwise turn into a huge unsigned size and
  // pass.
  if (!dst || size < 0 || unsigned(size) < kCounted) return false;
  auto* p = static_cast<unsigned char*>(dst);
  storeText(p + kFileAt, m_file);
  storeText(p + kTitleAt, m_tags.title);
  storeText(p + kArtistAt, m_tags.artist);
  storeText(p + kAlbumAt, m_tags.album);
  storeText(p + kCoverAt, m_tags.coverPath);
  storeUnaligned(p + kTrackAt, static_cast<int32_t>(m_tags.trackNumber));
  storeUnaligned(p + kMinSecondsAt, m_minSeconds);
  return true;
}

trackFile* trackFile::clone() const {
  auto* t = new (std::nothrow) trackFile;
  if (t) *t = *this;
  return t;
}
