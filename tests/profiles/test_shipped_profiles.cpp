// The shipped profile files against this FFmpeg (written in the next step).
#include <gtest/gtest.h>
