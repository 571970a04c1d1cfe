// Display topology: whether the desktop shows one picture on every display (clone) or spans them
// (extend), and switching between the two. X11 through XRandR; without an X display (or without
// XRandR) the topology is unknown and nothing is applied.
#pragma once

#include <vector>

namespace platform::display {

enum class Topology { none, clone, extend };

// One output as XRandR reports it: active when it drives a CRTC, with that CRTC's origin and size
// in pixels of the screen.
struct Output {
  bool active = false;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// Clone: at least two active outputs, all at one origin. Extend: at least two active outputs at
// different origins. Anything else (one display, none): none.
Topology topologyOf(const std::vector<Output>& outputs);

// The origins the active outputs get for a topology, in the order of `outputs` (inactive outputs
// keep theirs): clone puts every active output at (0, 0); extend lays them out left to right, top
// edges at 0, in the order given.
std::vector<Output> layoutFor(const std::vector<Output>& outputs, bool clone);

// The outputs of the default screen of the X display named by DISPLAY. False (outputs empty) when
// no display can be opened or it has no XRandR.
bool readOutputs(std::vector<Output>& outputs);

// True with `clone` set when the current topology is clone or extend; false for anything else and
// when the topology cannot be read.
bool queryDisplayTopology(bool& clone);
// Applies clone (true) or extend (false) to the active outputs. The system's answer is not
// reported: an X error is swallowed, and without a display nothing happens.
void setDisplayTopology(bool clone);

}  // namespace platform::display
