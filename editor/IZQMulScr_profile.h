// The writer of multi-source descriptions: groups of tracks with their
// attributes, saved as the XML file that the "zqmulsrc" input reads.
#pragma once

#include <cstdint>
#include <cwchar>

class IZQMulScr_profile {
 public:
  // A new group of `type` (0 video, 1 audio); its handle, or -1 for another type.
  virtual int NewGroup(int type) = 0;
  // Sets (or replaces) an attribute of a group; 0, or -1 for a bad handle or name.
  virtual int SetGroupAttribute(int group, const wchar_t* name, const wchar_t* value) = 0;
  // A new track at the end of a group; its handle within the group, or -1.
  virtual int NewTrack(int group) = 0;
  virtual int SetTrackAttribute(int group, int track, const wchar_t* name,
                                const wchar_t* value) = 0;
  // Saves the description to `path` (replacing the file as a whole); 0 or -1.
  virtual int WriteFile(const wchar_t* path) = 0;

 protected:
  // Freed with DestroyIZQMulScr_P.
  virtual ~IZQMulScr_profile() = default;
  friend void DestroyIZQMulScr_P(IZQMulScr_profile*);
};

// Wide texts carry one character per code unit; characters up to 255 stand for
// the byte of the same value (UTF-8 text passes through byte for byte), larger
// ones are written as UTF-8.
IZQMulScr_profile* CreateIZQMulScr_P();
void DestroyIZQMulScr_P(IZQMulScr_profile* writer);
