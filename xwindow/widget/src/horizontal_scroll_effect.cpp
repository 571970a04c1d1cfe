// The horizontal marquee.
#include <cmath>

#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/widget/src/xTextView.h"
#include "xwindow/window/xml_attr_readers.h"

void COverLengthScrollEffectBase::loadAttributes(pugi::xml_node element) {
  parseIntAttr(element, "scroll_direction", m_direction);
  parseIntAttr(element, "scroll_tick", m_tickMs);
  parseIntAttr(element, "scroll_shift", m_shift);
  parseIntAttr(element, "scroll_round_duration", m_roundDurationMs);
  parseIntAttr(element, "scroll_line_duration", m_lineDurationMs);
}

void COverLengthScrollEffectBase::reset() {
  m_stepTimer.stop();
  m_pauseTimer.stop();
  m_offset = 0;
}

// Leaves the timers alone: the flag is looked at in start(), which resets the effect when it is
// off.
void COverLengthScrollEffectBase::setEnabled(bool enabled) {
  if (enabled == m_bEnabled) return;
  m_bEnabled = enabled;
  m_offset = 0;
}

bool CHorizontalScrollEffect::activate(bool overflow) {
  if (!overflow) return false;
  reset();
  // start() does not set this flag for directions 1 and 3, so it has to be set before the call.
  m_bForward = true;
  return start();
}

bool CHorizontalScrollEffect::start() {
  if (m_pHost == nullptr || m_pHost->isMultiline()) return false;
  const int rectWidth = m_pHost->getTextRect().width();
  const int textWidth = m_pHost->getDisplayTextSize().x;
  if (rectWidth <= 0 || !m_bEnabled || m_id != kId || textWidth <= rectWidth) {
    reset();
    return false;
  }
  // A text 160 wide in a rectangle of 100 travels between offsets 0 and 60; a backward round
  // begins at 60.
  if (m_direction == 3) {
    m_offset = m_bForward ? 0 : textWidth - rectWidth;
  } else if (m_direction == 2) {
    m_bForward = false;
    m_offset = textWidth - rectWidth;
  } else {
    m_offset = 0;
  }
  // A step or pause still pending from an earlier round would otherwise cut into this one.
  m_stepTimer.stop();
  m_pauseTimer.stop();
  m_stepTimer.startSingleShot(m_roundDurationMs, this, &CHorizontalScrollEffect::onStep);
  redrawView(m_pHost);
  return true;
}

void CHorizontalScrollEffect::onStep(xKernel::xThreadTimer* /*timer*/, int /*value*/) {
  if (m_pHost == nullptr) return;
  const int step = static_cast<int>(std::lround(m_shift * m_pHost->getScale(1)));
  m_offset += m_bForward ? step : -step;
  const int rectWidth = m_pHost->getTextRect().width();
  const int textWidth = m_pHost->getDisplayTextSize().x;
  // With widths 100 and 160 and a step of 3, forward ends at offset 60 after 20 steps, and
  // backward ends at 0. The last step may overshoot the end by less than its own length; start()
  // sets the exact offset again after the pause.
  const bool atEnd = m_bForward ? rectWidth + m_offset >= textWidth : m_offset < 1;
  if (!atEnd) {
    // The first step after a pause runs single-shot; the steps after it repeat.
    if (!m_stepTimer.isActive()) m_stepTimer.start(m_tickMs, this, &CHorizontalScrollEffect::onStep);
  } else {
    // Turned before the pause, so that start() resumes from the end just reached; directions 1 and
    // 2 jump back to their first offset instead.
    if (m_direction == 3) m_bForward = !m_bForward;
    m_stepTimer.stop();
    m_pauseTimer.startSingleShot(m_roundDurationMs, this, &CHorizontalScrollEffect::onPause);
  }
  redrawView(m_pHost);
}

// start() measures again, so a text that fits by now ends the marquee here.
void CHorizontalScrollEffect::onPause(xKernel::xThreadTimer* /*timer*/, int /*value*/) { start(); }

// Also false without a host, so the hints then answer as for an overflowing text.
bool CHorizontalScrollEffect::hostTextFits() const {
  return m_pHost != nullptr && m_pHost->getTextRect().width() >= m_pHost->getDisplayTextSize().x;
}

int CHorizontalScrollEffect::getGravityHint() {
  if (hostTextFits()) return 0;
  switch (m_direction) {
    case 1:
      return 1;
    case 2:
      return 4;
    case 3:
      return m_bForward ? 1 : 4;
    default:
      return 0;
  }
}

int CHorizontalScrollEffect::getAlignHint() { return hostTextFits() ? 0 : 1; }
