// Shared key and file-name constants.
#pragma once

// Key of the chosen row in the hot-key change notification.
extern const char* const DicKeyIndex;
// Base name of output files of device recording.
extern const char* const audioRecording;

class ConstString {
 public:
  ConstString() = delete;

  static const char* GetDicKeyIndex() { return DicKeyIndex; }
  // Field positions in a stored hot-key value.
  static int GetCommandIndex() { return 0; }
  static int GetOptionIndex() { return 1; }
  static int GetShiftIndex() { return 2; }
  static int GetCodeIndex() { return 3; }
  static const char* GetHotKeyRecord() { return "HotKeyRecord"; }
  static const char* GetHotKeyPause() { return "HotKeyPause"; }
  static const char* GetHotKeyStop() { return "HotKeyStop"; }
  static const char* GetTableItemIndex() { return "TableItemIndex"; }
  static const char* appAudioPathArchive() { return "audioPathArchive.arch"; }
  static const char* AppItemsArchive() { return "AppItems.arch"; }
  // The record bin's entries (a property list); absent: an empty bin.
  static const char* RecordBinArchive() { return "RecordBin.arch"; }
  // Archive keys of an application item.
  static const char* bundlePathName() { return "appItem_bundlePath"; }
  static const char* muteRecord() { return "muteRecord"; }
  static const char* rmEmptyVoice() { return "rmEmptyVoice"; }
  static const char* mixAll() { return "mixAll"; }
  static const char* formatName() { return "appItem_formatNamePath"; }
  static const char* guidName() { return "appItem_guidName"; }
};
