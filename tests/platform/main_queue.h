// The player's events in the platform tests: posted from its threads, run on
// the test thread when it pumps.
#pragma once

#include "Movie.h"

#include <deque>
#include <functional>
#include <mutex>

namespace earmark::test {

struct MainQueue {
  std::mutex lock;
  std::deque<std::function<void()>> queue;
  earmark::Movie::Poster poster() {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> hold(lock);
      queue.push_back(std::move(f));
    };
  }
  // Runs what was posted so far, and what that posts.
  void pump() {
    for (;;) {
      std::function<void()> f;
      {
        std::lock_guard<std::mutex> hold(lock);
        if (queue.empty()) return;
        f = std::move(queue.front());
        queue.pop_front();
      }
      f();
    }
  }
};

}  // namespace earmark::test
