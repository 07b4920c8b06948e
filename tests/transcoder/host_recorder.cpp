/*
 * Plays the host application for one engine run. run() publishes the object through a file-scope
 * pointer, starts the engine and clears the pointer again. The static callback finds the object
 * through it, stores the event, supplies the options when asked and then lets onCallback choose
 * the answer. The queries filter what was stored, which builds up if run() is called again. As the
 * pointer is shared, runs must not overlap.
 */
#include "host_recorder.h"

#include <algorithm>

namespace earmark::test {

namespace {
HostRecorder* g_current = nullptr;  // the engine's callback is a plain function
}

HostRecorder::HostRecorder(Options options) : options_(std::move(options)) {}
HostRecorder::~HostRecorder() {
  if (g_current == this) g_current = nullptr;
}

int HostRecorder::run(const std::string& output) {
  g_current = this;
  int result = zq_encodrder_start(&HostRecorder::callback, output.c_str());
  g_current = nullptr;
  return result;
}

int HostRecorder::callback(int code, long value) {
  HostRecorder* self = g_current;
  if (!self) return 0;
  self->events_.emplace_back(code, value);
  // For these codes the value is the address of a text. It is copied now, so lines() does not
  // depend on how long the engine keeps its buffer.
  if (code == ZQ_CB_ERROR_LINE || code == ZQ_CB_LOG_LINE || code == ZQ_CB_STATUS_LINE)
    self->texts_.emplace_back(code, reinterpret_cast<const char*>(value));
  if (code == ZQ_CB_SET_OPTIONS)
    for (const auto& [name, v] : self->options_) zq_encorder_opt_I(name.c_str(), v.c_str());
  return self->onCallback ? self->onCallback(code, value) : 0;
}

bool HostRecorder::sawCode(int code) const { return count(code) > 0; }

int HostRecorder::count(int code) const {
  return static_cast<int>(
      std::count_if(events_.begin(), events_.end(), [code](auto& e) { return e.first == code; }));
}

std::vector<std::string> HostRecorder::lines(int code) const {
  std::vector<std::string> out;
  for (const auto& [c, t] : texts_)
    if (c == code) out.push_back(t);
  return out;
}

std::vector<long> HostRecorder::values(int code) const {
  std::vector<long> out;
  for (const auto& [c, v] : events_)
    if (c == code) out.push_back(v);
  return out;
}

std::vector<int> HostRecorder::codes() const {
  std::vector<int> out;
  for (const auto& e : events_) out.push_back(e.first);
  return out;
}

}  // namespace earmark::test
