/*
 * Keeps one process-wide answerer under a mutex and hands out copies, so callers run it with the
 * lock released.
 */
#include "Panels.h"

#include <mutex>

namespace earmark {
namespace {
std::mutex g_lock;
PanelAnswerer g_answerer;
}  // namespace

PanelAnswerer setPanelAnswerer(PanelAnswerer answerer) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::swap(g_answerer, answerer);
  return answerer;
}

PanelAnswerer panelAnswerer() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_answerer;
}

}  // namespace earmark
