// The libpulse layer against the test services' audio server: the app
// process's shared connection and the listeners that share one context.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "AudioDevices.h"
#include "SharedPulseConnection.h"

namespace {

using earmark::PulseConnection;
using earmark::SharedPulseConnection;

// Counts calls from the loop thread; the test thread waits for them.
struct Counter {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;
  void hit() {
    // The count changes under the same mutex that the waiter's predicate reads it under, so a hit
    // between the check and the wait cannot be missed.
    std::lock_guard<std::mutex> hold(lock);
    ++count;
    changed.notify_all();
  }
  // Returns true as soon as the count reaches atLeast, even if that happened before the call, and
  // false after 10 seconds. More hits than asked for also pass.
  bool waitFor(int atLeast) {
    std::unique_lock<std::mutex> hold(lock);
    return changed.wait_for(hold, std::chrono::seconds(10), [&] { return count >= atLeast; });
  }
  int value() {
    std::lock_guard<std::mutex> hold(lock);
    return count;
  }
};

// Loads a null sink (a sink and its monitor source) and unloads it again.
void loadAndUnloadNullSink(PulseConnection& pulse) {
  // Held across both requests, because the context belongs to the loop thread and may be touched
  // only under its lock. Callers must have let go of their own lock scope first.
  PulseConnection::Lock lock(pulse);
  struct Load {
    PulseConnection* pulse;
    uint32_t module;
  } load{&pulse, PA_INVALID_INDEX};
  // The index starts as PA_INVALID_INDEX, which is also what the server reports for a failed load,
  // so one check covers both cases. The callback writes to a local, so this function must not
  // return before the answer has come.
  pulse.waitFor(pa_context_load_module(
      pulse.context(), "module-null-sink", "sink_name=earmark_layer_test",
      [](pa_context*, uint32_t index, void* l) {
        // Stored before the signal, so that the woken thread finds the index in place.
        static_cast<Load*>(l)->module = index;
        static_cast<Load*>(l)->pulse->signal();
      },
      &load));
  // A failed assertion returns from this helper only; the calling test goes on and then fails on
  // its counters.
  ASSERT_NE(load.module, PA_INVALID_INDEX);
  pulse.waitFor(pa_context_unload_module(
      pulse.context(), load.module,
      [](pa_context*, int, void* p) { static_cast<PulseConnection*>(p)->signal(); }, &pulse));
}

TEST(SharedPulseConnection, OneConnectionWhileHeldAndANewOneAfterTheLastHolderLetsGo) {
  std::string error;
  std::shared_ptr<PulseConnection> first = SharedPulseConnection::acquire(&error);
  ASSERT_TRUE(first) << error;
  std::shared_ptr<PulseConnection> second = SharedPulseConnection::acquire(&error);
  EXPECT_EQ(first, second);
  // A weak pointer watches the connection without being a holder, so it expires exactly when the
  // last shared pointer goes.
  std::weak_ptr<PulseConnection> watch = first;
  first.reset();
  EXPECT_FALSE(watch.expired()) << "still held by the second holder";
  second.reset();
  EXPECT_TRUE(watch.expired()) << "the last holder disconnects it";
  std::shared_ptr<PulseConnection> again = SharedPulseConnection::acquire(&error);
  ASSERT_TRUE(again) << error;
  // The state is read under the lock because the loop thread may change it.
  PulseConnection::Lock lock(*again);
  EXPECT_TRUE(again->ready());
}

TEST(SharedPulseConnection, AStartedConnectIsJoinedNotRepeated) {
  std::string error;
  std::shared_ptr<PulseConnection> started = SharedPulseConnection::start(&error);
  ASSERT_TRUE(started) << error;
  // Waits for the started handshake instead of making a second connection.
  std::shared_ptr<PulseConnection> joined = SharedPulseConnection::acquire(&error);
  EXPECT_EQ(joined, started);
  // A further start while the connection is held gives back the same object too.
  EXPECT_EQ(SharedPulseConnection::start(&error), started);
  PulseConnection::Lock lock(*started);
  EXPECT_TRUE(started->ready());
}

TEST(PulseConnection, EachListenerHearsTheFacilitiesOfItsMaskUntilRemoved) {
  std::string error;
  std::shared_ptr<PulseConnection> pulse = SharedPulseConnection::acquire(&error);
  ASSERT_TRUE(pulse) << error;
  Counter sinks, sources, removed;
  int sinkId, sourceId, removedId;
  {
    // The three listeners are added and one is removed under a single lock, so no event can reach
    // the removed listener in between. The scope ends before the helper below takes the lock
    // itself.
    PulseConnection::Lock lock(*pulse);
    // The low bits of the event type name the facility and the others say new, changed or removed,
    // so the mask is needed before comparing.
    sinkId = pulse->addEventListener(PA_SUBSCRIPTION_MASK_SINK, [&](auto type, uint32_t) {
      EXPECT_EQ(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, PA_SUBSCRIPTION_EVENT_SINK);
      sinks.hit();
    });
    sourceId = pulse->addEventListener(PA_SUBSCRIPTION_MASK_SOURCE, [&](auto type, uint32_t) {
      EXPECT_EQ(type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK, PA_SUBSCRIPTION_EVENT_SOURCE);
      sources.hit();
    });
    removedId =
        pulse->addEventListener(PA_SUBSCRIPTION_MASK_ALL, [&](auto, uint32_t) { removed.hit(); });
    pulse->removeEventListener(removedId);
  }
  loadAndUnloadNullSink(*pulse);
  EXPECT_TRUE(sinks.waitFor(2)) << "the sink's arrival and removal";
  EXPECT_TRUE(sources.waitFor(2)) << "its monitor's arrival and removal";
  // Read only after both other listeners have heard their events, so the removed one had the same
  // chance to be called.
  EXPECT_EQ(removed.value(), 0);
  // The callbacks refer to counters on this stack frame, so they are taken off before the frame
  // ends.
  PulseConnection::Lock lock(*pulse);
  pulse->removeEventListener(sinkId);
  pulse->removeEventListener(sourceId);
}

TEST(AudioDevices, TwoDeviceListsOnTheSharedConnectionBothHearChanges) {
  std::unique_ptr<earmark::AudioDevices> one = earmark::AudioDevices::connect();
  std::unique_ptr<earmark::AudioDevices> two = earmark::AudioDevices::connect();
  ASSERT_TRUE(one && two);
  Counter heardByOne, heardByTwo;
  // Both handlers are in place before the sink is loaded, so each list has its arrival and its
  // removal to hear. One hit is enough, as only delivery is checked here.
  one->setChangeHandler([&] { heardByOne.hit(); });
  two->setChangeHandler([&] { heardByTwo.hit(); });
  std::string error;
  std::shared_ptr<PulseConnection> pulse = SharedPulseConnection::acquire(&error);
  ASSERT_TRUE(pulse) << error;
  loadAndUnloadNullSink(*pulse);
  EXPECT_TRUE(heardByOne.waitFor(1));
  EXPECT_TRUE(heardByTwo.waitFor(1));
  two.reset();  // the other one keeps working
  // Asks the remaining list for real data after the other is gone; either a device or a default
  // input name will do.
  EXPECT_FALSE(one->allDevices().empty() && one->defaultInputUID().empty());
}

}  // namespace
