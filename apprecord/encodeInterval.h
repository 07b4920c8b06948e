// One progress report of an encoder: seconds encoded since its last report.
#pragma once

#include <cstdint>

struct encodeInterval {
  uint64_t mPathID = 0;
  uint64_t mEncodeID = 0;
  double mInterval = 0;
};
