// The headless backend: native events come from a script that tests write from any thread, and
// what the loop does with them is written to a journal. No display, no descriptors of its own.
// Tests include this header; code above the seam never does.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "xwindow/platform/backend.h"

namespace xPlatform {

class HeadlessBackend : public Backend {
 public:
  HeadlessBackend();
  const char* name() const override { return "headless"; }

  // The current backend when it is the headless one, else null.
  static HeadlessBackend* current();

  // Script, any thread; each event wakes the loop and is taken in script order.
  // A window event named `name` whose dispatch returns `dispatchResult`.
  void pushEvent(const std::string& name, std::intptr_t dispatchResult = 0);
  // A hot key, named "hotkey <id>" in the journal.
  void pushHotKey(int id, std::intptr_t lParam);
  // Ends the loop when taken.
  void pushQuit();

  // The journal: "dispatch <name>" and "translate <name>" as the loop calls them, with the lines
  // tests add through note(), in the order they happened.
  void note(const std::string& line);
  std::vector<std::string> journal() const;
  void clearJournal();

  // How many times the loop has got ready to block (it polls right after). Any thread.
  int waitCount() const;
  // Blocks (real time, at most `realTimeoutMs`) until waitCount() reaches `count`.
  bool waitForWaits(int count, int realTimeoutMs = 10000) const;

 protected:
  bool prepareNativeWait(std::vector<pollfd>& descriptors) override;

 private:
  struct Journal {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    void add(const std::string& line);
  };
  class ScriptedEvent;

  std::shared_ptr<Journal> journal_;
  mutable std::mutex waitMutex_;  // guards waits_
  mutable std::condition_variable waitsChanged_;
  int waits_ = 0;
};

}  // namespace xPlatform
