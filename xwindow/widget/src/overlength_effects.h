// Over-length effects: what a text view does with a text that does not fit its text rectangle.
// An effect is a small object owned by one text view (its host) that either rewrites the shown
// text (number 1, "cut_with_ellipsis") or moves it as a horizontal marquee (number 2, "scroll").
// Effects are made by number through a process-wide registry that the application fills once
// (registerDefaultOverLengthEffects). UI thread only.
#pragma once

#include <pugixml.hpp>

#include <string>
#include <unordered_map>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xthreadtimer.h"

class xPainter;
class xTextView;

class COverLengthEffectBase {
 public:
  explicit COverLengthEffectBase(int id) : m_id(id) {}
  virtual ~COverLengthEffectBase() = default;
  COverLengthEffectBase(const COverLengthEffectBase&) = delete;
  COverLengthEffectBase& operator=(const COverLengthEffectBase&) = delete;

  // The host refreshes the effect; `overflow` says whether the text does not fit. False asks the
  // host to redraw itself.
  virtual bool activate(bool /*overflow*/) { return false; }
  virtual void deactivate() {}
  // Gravity and align bits that override the host's while the text does not fit; 0 for none.
  virtual int getGravityHint() { return 0; }
  virtual int getAlignHint() { return 0; }
  // The text shown in `rect` for the laid-out `text` (UTF-8).
  virtual std::string transformText(const xRect& /*rect*/, const std::string& text) { return text; }
  // How far left the host draws its text.
  virtual xPoint getDrawOffset() { return {}; }
  // Reads the effect's own attributes from the host's element.
  virtual void loadAttributes(pugi::xml_node /*element*/) {}
  // False: the host measures and paints itself.
  virtual bool getWrapContentHeight(int& /*height*/) { return false; }
  virtual bool getWrapContentWidth(int& /*width*/) { return false; }
  virtual bool paintContent(xPainter& /*painter*/) { return false; }
  // True asks for a transform even of a text that fits.
  virtual bool needsTransform() { return false; }

  int id() const { return m_id; }
  xTextView* host() const { return m_pHost; }
  void setHost(xTextView* host) { m_pHost = host; }
  // The last transform shortened the text.
  bool isCut() const { return m_bCut; }

 protected:
  xTextView* m_pHost = nullptr;
  int m_id;
  bool m_bCut = false;
};

// Number 1: the text cut with "...".
class COverLengthEllipsisEffect : public COverLengthEffectBase {
 public:
  static constexpr int kId = 1;
  COverLengthEllipsisEffect() : COverLengthEffectBase(kId) {}

  bool activate(bool overflow) override;
  // A multi-line host gets the multi-line cut (with its wraplimitedHeight), any other the
  // single-line cut, both in the host's font.
  std::string transformText(const xRect& rect, const std::string& text) override;
};

// The marquee's timing, read from the host's element: scroll_direction (1 forward, 2 backward,
// 3 back and forth), scroll_tick (ms between steps), scroll_shift (logical px a step),
// scroll_round_duration (ms of pause at each end), scroll_line_duration (read only).
class COverLengthScrollEffectBase : public COverLengthEffectBase, public xKernel::xTimerHandler {
 public:
  explicit COverLengthScrollEffectBase(int id) : COverLengthEffectBase(id) {}

  void deactivate() override { reset(); }
  void loadAttributes(pugi::xml_node element) override;
  // Stops both timers; offset 0.
  virtual void reset();
  // Begins a round; false when there is nothing to scroll.
  virtual bool start() { return false; }
  // A change is stored and puts the offset back to 0; a disabled effect does not start.
  void setEnabled(bool enabled);

  bool isEnabled() const { return m_bEnabled; }
  int offset() const { return m_offset; }

 protected:
  bool m_bEnabled = true;
  int m_direction = 1;
  int m_tickMs = 300;
  int m_shift = 2;
  int m_roundDurationMs = 2000;
  int m_lineDurationMs = 1000;
  int m_offset = 0;  // device pixels
  xKernel::xThreadTimer m_stepTimer;
  xKernel::xThreadTimer m_pauseTimer;
};

// Number 2: the horizontal marquee. A round holds the start for the pause, steps every tick until
// an end is in view, holds the end for the pause and starts again.
class CHorizontalScrollEffect : public COverLengthScrollEffectBase {
 public:
  static constexpr int kId = 2;
  CHorizontalScrollEffect() : COverLengthScrollEffectBase(kId) {}

  bool activate(bool overflow) override;
  int getGravityHint() override;
  int getAlignHint() override;
  xPoint getDrawOffset() override { return {m_offset, 0}; }
  bool start() override;

  bool isForward() const { return m_bForward; }

 private:
  void onStep(xKernel::xThreadTimer* timer, int value);
  void onPause(xKernel::xThreadTimer* timer, int value);
  // The host's text rectangle is at least as wide as its shown text.
  bool hostTextFits() const;

  bool m_bForward = true;
};

using OverLengthEffectCreator = COverLengthEffectBase* (*)();

// Numbers to creators and names to numbers, process-wide.
class OverLengthEffectRegistry {
 public:
  static OverLengthEffectRegistry& instance();

  // A null creator is ignored; a number registered again is logged and takes the new creator.
  void registerById(int id, OverLengthEffectCreator creator);
  // An empty name is ignored; a name registered again is logged and takes the new number.
  void registerByName(int id, const std::string& name);
  // -1 for an unknown name.
  int idOfName(const std::string& name) const;
  // A new effect, owned by the caller; null for an unknown number.
  COverLengthEffectBase* createById(int id) const;

 private:
  OverLengthEffectRegistry();
  std::unordered_map<int, OverLengthEffectCreator> m_creators;
  std::unordered_map<std::string, int> m_names;
};

// Registers 1 "cut_with_ellipsis" and 2 "scroll".
void registerDefaultOverLengthEffects();

// `text` cut so that each line fits `width` with "..." where it did not.
std::string makeEllipsisText(const std::string& text, int width, const xFont& font);
// The lines of `text` that fit `height` (or `limitedHeight` when that is not -1 and smaller), the
// last one ending with "..." when lines were left out; the text itself when all fit or the first
// line alone is too high.
std::string makeMultiLineEllipsisText(const std::string& text, const xRect& rect, int limitedHeight,
                                      const xFont& font);
