/*
 * Defines the two text constants that the header only declares.
 */
#include "ConstString.h"

const char* const DicKeyIndex = "index";
const char* const audioRecording = "audio recording";
