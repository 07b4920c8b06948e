// Device inputs of the app process against the test services' server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AudioInput.h"
#include "test_env.h"

namespace {

void countFrames(void* context, const float*, size_t frameCount) {
  static_cast<std::atomic<size_t>*>(context)->fetch_add(frameCount);
}

// Two recordings of the default input at once (a scheduled one beside the
// user's): each is a client of its own, since pipewire-pulse holds one
// client's record streams back behind each other when it falls behind.
TEST(AudioInput, TwoInputsAtOnceAreTwoClientsAndBothDeliver) {
  std::atomic<size_t> frames[2] = {{0}, {0}};
  std::vector<std::unique_ptr<earmark::AudioInput>> inputs;
  for (auto& counter : frames) {
    std::string error;
    inputs.push_back(earmark::AudioInput::open("", 48000, 2, &countFrames, &counter, &error));
    ASSERT_TRUE(inputs.back()) << error;
    ASSERT_TRUE(inputs.back()->start());
  }
  const std::vector<std::string> clients = earmark::test::recordStreamClients("Device recording");
  ASSERT_EQ(clients.size(), 2u);
  EXPECT_NE(clients[0], clients[1]);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while ((frames[0] < 9600 || frames[1] < 9600) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(frames[0].load(), 9600u);
  EXPECT_GE(frames[1].load(), 9600u);
}

}  // namespace
