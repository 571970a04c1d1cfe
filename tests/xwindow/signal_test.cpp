/*
 * Checks how a signal treats its slots when handlers connect, disconnect, emit again or are
 * destroyed, also from inside a running emission. Recorder handlers append their names to a shared
 * list, so an expectation is mostly a comparison of call order. Each table case arranges a Stage
 * and emits twice: the first list shows the effect on the emission in progress, the second what
 * stays connected afterwards. The plain tests cover return values, passed arguments, destruction
 * in either order and the limit on a runaway emission.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "support/xlog_capture.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsignal.h"

namespace {

using Calls = std::vector<std::string>;

// A handler that records its calls and then runs an optional action.
class Recorder : public xKernel::xSlotHandler {
 public:
  Recorder(std::string name, Calls& calls) : name_(std::move(name)), calls_(calls) {}

  // A value of 0 is left out of the entry, so emit() records "A" and emit(2) records "A2". The
  // nested case tells inner calls from outer ones by this.
  int first(xSignal*, int value, void*, int, void*) {
    calls_.push_back(name_ + (value != 0 ? std::to_string(value) : ""));
    // Run from a copy: the action may replace itself.
    if (action) {
      const std::function<void()> run = action;
      run();
    }
    return 0;
  }
  int second(xSignal*, int, void*, int, void*) {
    calls_.push_back(name_ + ".second");
    return 0;
  }

  std::function<void()> action;

 private:
  std::string name_;
  Calls& calls_;
};

// Three handlers A, B and C connected to one signal in that order, with what a case does to them.
struct Stage {
  // Declared first, so destroyed last: the recorders hold a reference to it. The signal likewise
  // outlives the handlers declared after it.
  Calls calls;
  xSignal signal;
  Recorder a{"A", calls};
  // On the heap so that a case can destroy B alone in the middle of an emission.
  std::unique_ptr<Recorder> b = std::make_unique<Recorder>("B", calls);
  Recorder c{"C", calls};
  // Left unconnected here; one case connects it while the signal is emitting.
  Recorder d{"D", calls};

  Stage() {
    signal.connect(&a, &Recorder::first);
    signal.connect(b.get(), &Recorder::first);
    signal.connect(&c, &Recorder::first);
  }
};

struct SignalCase {
  std::string name;
  // Runs before the first emission. To act during an emission, a case stores an action in one of
  // the recorders.
  std::function<void(Stage&)> arrange;
  Calls firstEmission;
  Calls secondEmission;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

class SignalEdgeCases : public testing::TestWithParam<SignalCase> {};

TEST_P(SignalEdgeCases, CallTheExpectedSlots) {
  testing_support::ToolkitLogCapture log;
  Stage stage;
  GetParam().arrange(stage);
  stage.signal.emit();
  EXPECT_EQ(stage.calls, GetParam().firstEmission);
  // Only the list is reset. An action that did not clear itself runs again in the second emission.
  stage.calls.clear();
  stage.signal.emit();
  EXPECT_EQ(stage.calls, GetParam().secondEmission);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SignalEdgeCases,
    testing::Values(
        SignalCase{"InConnectionOrder", [](Stage&) {}, {"A", "B", "C"}, {"A", "B", "C"}},
        SignalCase{"SameHandlerAnotherFunctionIsANewSlot",
                   [](Stage& s) { EXPECT_TRUE(s.signal.connect(&s.a, &Recorder::second)); },
                   {"A", "B", "C", "A.second"},
                   {"A", "B", "C", "A.second"}},
        SignalCase{"DisconnectingALaterSlotDuringEmission",
                   [](Stage& s) {
                     s.a.action = [&s] {
                       // Without this the second emission would disconnect C again, get 0 and fail
                       // the check for 1.
                       s.a.action = nullptr;
                       EXPECT_EQ(s.signal.disconnect(&s.c, &Recorder::first), 1);
                     };
                   },
                   {"A", "B"},
                   {"A", "B"}},
        SignalCase{"DestroyingAnotherHandlerDuringEmission", [](Stage& s) { s.a.action = [&s] { s.b.reset(); }; },
                   {"A", "C"},
                   {"A", "C"}},
        SignalCase{"ConnectedDuringEmissionCalledFromTheNext",
                   [](Stage& s) {
                     // The action stays set, so the second emission tries to connect D once more.
                     // That duplicate is refused, and D is still called only once.
                     s.a.action = [&s] {
                       s.signal.connect(&s.d, &Recorder::first);
                     };
                   },
                   {"A", "B", "C"},
                   {"A", "B", "C", "D"}},
        SignalCase{"NestedEmissionRunsEverySlotAndEndsTheOuter",
                   [](Stage& s) {
                     s.a.action = [&s] {
                       // Cleared before emitting, because the inner emission calls A again and
                       // would otherwise recurse.
                       s.a.action = nullptr;
                       s.signal.emit(2);
                     };
                   },
                   {"A", "A2", "B2", "C2"},
                   {"A", "B", "C"}},
        SignalCase{"DisconnectingItselfDuringEmission",
                   [](Stage& s) { s.b->action = [&s] { s.signal.disconnect(s.b.get(), &Recorder::first); }; },
                   {"A", "B", "C"},
                   {"A", "C"}}),
    [](const testing::TestParamInfo<SignalCase>& info) { return info.param.name; });

TEST(Signal, RefusesNullHandlersAndDuplicates) {
  testing_support::ToolkitLogCapture log;
  Calls calls;
  xSignal signal;
  Recorder a("A", calls);
  EXPECT_TRUE(signal.connect(&a, &Recorder::first));
  EXPECT_FALSE(signal.connect(&a, &Recorder::first));
  EXPECT_TRUE(log.contains("Another slot had conected", xLogWarning));
  // The cast gives the null pointer a handler type that fits the member function.
  EXPECT_FALSE(signal.connect(static_cast<Recorder*>(nullptr), &Recorder::first));
  EXPECT_TRUE(log.contains("xSignal::connect fail,pHandler is null.", xLogWarning));
  // Neither refused call left an entry behind.
  EXPECT_EQ(signal.slotCount(), 1u);
  signal.emit();
  EXPECT_EQ(calls, Calls{"A"});
}

TEST(Signal, DisconnectCountsWhatItRemoved) {
  Calls calls;
  xSignal signal;
  Recorder a("A", calls);
  EXPECT_EQ(signal.disconnect(&a, &Recorder::first), 0);
  signal.connect(&a, &Recorder::first);
  signal.connect(&a, &Recorder::second);
  // Handler and function must both match, so the slot on second stays and is the one called below.
  EXPECT_EQ(signal.disconnect(&a, &Recorder::first), 1);
  EXPECT_EQ(signal.disconnect(&a, &Recorder::first), 0);
  signal.emit();
  EXPECT_EQ(calls, Calls{"A.second"});
}

TEST(Signal, EmissionPassesItsValues) {
  struct Receiver : xKernel::xSlotHandler {
    int slot(xSignal* sender, int v1, void* p1, int v2, void* p2) {
      from = sender;
      values = {v1, v2};
      pointers = {p1, p2};
      return 7;
    }
    xSignal* from = nullptr;
    std::vector<int> values;
    std::vector<void*> pointers;
  } receiver;
  xSignal signal;
  signal.connect(&receiver, &Receiver::slot);
  int x = 0, y = 0;
  // The two numbers and the two addresses all differ, so swapped arguments would show.
  signal.emit(3, &x, -4, &y);
  EXPECT_EQ(receiver.from, &signal);
  EXPECT_EQ(receiver.values, (std::vector<int>{3, -4}));
  EXPECT_EQ(receiver.pointers, (std::vector<void*>{&x, &y}));
}

TEST(Signal, DestroyingAHandlerLeavesEverySignal) {
  Calls calls;
  auto one = std::make_unique<xSignal>();
  auto two = std::make_unique<xSignal>();
  auto three = std::make_unique<xSignal>();
  Recorder stays("S", calls);
  auto goes = std::make_unique<Recorder>("G", calls);
  for (xSignal* signal : {one.get(), two.get(), three.get()}) {
    signal->connect(goes.get(), &Recorder::first);
    signal->connect(goes.get(), &Recorder::second);
    signal->connect(&stays, &Recorder::first);
  }
  // The handler holds two slots in each of three signals, so its destruction has to remove six
  // entries; each signal drops from three slots to one.
  goes.reset();
  for (xSignal* signal : {one.get(), two.get(), three.get()}) {
    EXPECT_EQ(signal->slotCount(), 1u);
    signal->emit();
  }
  EXPECT_EQ(calls, (Calls{"S", "S", "S"}));
  // The signals go first now; the handler that stays must not reach them when it goes (ASan).
  one.reset();
  two.reset();
  three.reset();
}

TEST(Signal, DestroyingASignalFirstLeavesTheHandlerUsable) {
  Calls calls;
  Recorder handler("H", calls);
  {
    // Dies at the end of the block while still connected. The handler must forget it, or its later
    // use and destruction would reach a dead signal.
    xSignal gone;
    gone.connect(&handler, &Recorder::first);
  }
  xSignal other;
  EXPECT_TRUE(other.connect(&handler, &Recorder::first));
  other.emit();
  EXPECT_EQ(calls, Calls{"H"});
}

TEST(Signal, ASlotThatDestroysItsSignalEndsTheEmission) {
  Calls calls;
  auto signal = std::make_unique<xSignal>();
  Recorder a("A", calls);
  Recorder b("B", calls);
  signal->connect(&a, &Recorder::first);
  signal->connect(&b, &Recorder::first);
  // The signal is destroyed while its own emit() is on the stack. B is alive and connected, yet it
  // is not called.
  a.action = [&] { signal.reset(); };
  signal->emit();
  EXPECT_EQ(calls, Calls{"A"});
}

TEST(Signal, RunawayEmissionStopsWithAnError) {
  testing_support::ToolkitLogCapture log;
  xSignal::setRunawayLimitForTests(3);
  Calls calls;
  xSignal signal;
  std::vector<std::unique_ptr<Recorder>> handlers;
  for (const char* name : {"A", "B", "C", "D", "E"}) {
    // Held by pointer, so growth of the vector does not move a handler that is already connected.
    handlers.push_back(std::make_unique<Recorder>(name, calls));
    signal.connect(handlers.back().get(), &Recorder::first);
  }
  signal.emit();
  EXPECT_EQ(calls, (Calls{"A", "B", "C"}));
  EXPECT_EQ(log.count("Dead loop break at", xLogError), 1);
  // With 0 the limit of three no longer applies, and all five slots run below. The setter is
  // static, so a limit left in place would carry over to later tests.
  xSignal::setRunawayLimitForTests(0);
  calls.clear();
  signal.emit();  // the next emission starts from a fresh snapshot
  EXPECT_EQ(calls, (Calls{"A", "B", "C", "D", "E"}));
}

}  // namespace
