// The reader of one multi-source description.
#pragma once

#include "IZQAVGroup.h"

class IZQMulScr {
 public:
  virtual IZQAVGroup* AddAVGroup(zqavgroup_type type) = 0;
  virtual ~IZQMulScr() = default;
};
