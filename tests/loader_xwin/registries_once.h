// The registries that log a second registration, filled once per program: the over-length effects
// and the SVG parsers and renderers.
#pragma once

#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_parsers.h"
#include "xwindow/widget/src/overlength_effects.h"

inline void registerEffectsAndSvgOnce() {
  static const bool registered = [] {
    registerDefaultOverLengthEffects();
    registerSvgParsers();
    registerSvgRenderers();
    return true;
  }();
  (void)registered;
}
