// A test host for the engine: records every callback of a run and sets the
// run's options from a list when the engine asks (code 0).
#pragma once

#include "ffmpeg.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace earmark::test {

class HostRecorder {
 public:
  using Options = std::vector<std::pair<std::string, std::string>>;

  explicit HostRecorder(Options options = {});
  ~HostRecorder();

  // Runs zq_encodrder_start with this host; returns its result.
  int run(const std::string& output);

  bool sawCode(int code) const;
  int count(int code) const;
  // Texts of the line codes (4, 7, 9) in order.
  std::vector<std::string> lines(int code) const;
  std::vector<long> values(int code) const;
  std::vector<int> codes() const;

  // Called for each callback after it is recorded; its result is returned to the engine.
  std::function<int(int code, long value)> onCallback;

 private:
  static int callback(int code, long value);

  Options options_;
  std::vector<std::pair<int, long>> events_;
  std::vector<std::pair<int, std::string>> texts_;
};

}  // namespace earmark::test
