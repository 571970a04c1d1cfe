// A slot that counts the emissions of the toolkit signals it is connected to:
// signal.connect(&counter, &SignalCounter::onSignal).
#pragma once

#include "xwindow/kernel/xsignal.h"

namespace testing_support {

struct SignalCounter : xKernel::xSlotHandler {
  int count = 0;
  int onSignal(xSignal*, int, void*, int, void*) {
    ++count;
    return 0;
  }
};

}  // namespace testing_support
