/*
 * Plays a list of frames on a timer. The attributes supply only the interval and the picture
 * names; the first usable scale makes loadFrames fill m_frames, or setPictures supplies frames
 * directly. The appear signal starts and stops the timer, each tick moves m_index on, and
 * paintContent draws the frame it points to.
 */
#include "xwindow/widget/src/xAnimationBox.h"

#include <algorithm>

#include "xwindow/kernel/xpainter.h"
#include "xwindow/widget/src/view_requests.h"
#include "xwindow/widget/src/widget_pictures.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xml_attr_readers.h"

xAnimationBox::xAnimationBox() { m_signalAppearChanged.connect(this, &xAnimationBox::onAppearChanged); }

xAnimationBox::~xAnimationBox() { m_signalAppearChanged.disconnect(this, &xAnimationBox::onAppearChanged); }

// Anything but an appearance with a positive interval stops the timer and rewinds, so the next
// showing begins at the first frame.
int xAnimationBox::onAppearChanged(xSignal* /*signal*/, int appeared, void* /*p1*/, int /*v2*/, void* /*p2*/) {
  if (appeared == 1 && m_intervalMs > 0) {
    m_timer.start(m_intervalMs, this, &xAnimationBox::onFrame);
    redrawView(this);
  } else {
    m_index = 0;
    m_timer.stop();
  }
  return 0;
}

void xAnimationBox::onFrame(xKernel::xThreadTimer* /*timer*/, int /*value*/) {
  // Without frames the modulo below would divide by zero. With three frames the index runs 0, 1,
  // 2, 0.
  if (m_frames.empty()) return;
  redrawView(this);
  m_index = (m_index + 1) % static_cast<int>(m_frames.size());
}

void xAnimationBox::start(bool restart) {
  if (restart) {
    m_index = 0;
    redrawView(this);
  }
  m_timer.start(m_intervalMs, this, &xAnimationBox::onFrame);
}

void xAnimationBox::stop() { m_timer.stop(); }

void xAnimationBox::setPictures(const std::vector<xImage>& frames) {
  m_timer.stop();
  m_index = 0;
  m_frames = frames;
  // With the names gone, onScaleChanged returns early and cannot replace the frames given here.
  m_pics.clear();
  relayoutView(this);
}

void xAnimationBox::loadFrames(float scale) {
  m_frames.clear();
  if (m_pHostWinMgr == nullptr) return;
  // One ".gif" anywhere, in lower case, makes the whole string a single name; commas are then not
  // split.
  if (m_pics.find(".gif") != std::string::npos) {
    m_pHostWinMgr->loadGifFrames(m_pics, m_frames, scale);
    return;
  }
  std::size_t start = 0;
  while (start < m_pics.size()) {
    const std::size_t end = std::min(m_pics.find(',', start), m_pics.size());
    const std::string name = m_pics.substr(start, end - start);
    start = end + 1;
    xImage frame;
    // Empty names and pictures that fail to load are left out: a blank step would flash in the loop.
    if (!name.empty() && m_pHostWinMgr->loadImage(name, frame, scale)) m_frames.push_back(frame);
  }
}

bool xAnimationBox::onScaleChanged(float newScale, float oldScale) {
  if (!isNewScale(newScale, oldScale) || m_pics.empty()) return false;
  xView::onScaleChanged(newScale, oldScale);
  loadFrames(newScale);
  return true;
}

bool xAnimationBox::paintContent(xPainter& painter) {
  if (xView::paintContent(painter)) return true;
  // A reload can leave fewer frames than m_index expects. Nothing is drawn then, until the next
  // tick's modulo brings the index back into range.
  if (m_index >= 0 && m_index < static_cast<int>(m_frames.size()) && !m_frames[m_index].isNull()) {
    painter.drawImage(getLocalContentRect(), m_frames[m_index]);
  }
  return true;
}

// Width and height are each the largest over the frames, so the size holds while they change:
// 40x20 and 30x50 ask for 40x50.
int xAnimationBox::wrapContentWidth() {
  int width = 0;
  for (const xImage& frame : m_frames) width = std::max(width, frame.width());
  return width;
}

int xAnimationBox::wrapContentHeight() {
  int height = 0;
  for (const xImage& frame : m_frames) height = std::max(height, frame.height());
  return height;
}

void xAnimationBox::loadAttributes(pugi::xml_node element) {
  xView::loadAttributes(element);
  parseIntAttr(element, "interval", m_intervalMs);
  parseStringAttr(element, "pics", m_pics);
}

xView* createAnimationBox() { return new xAnimationBox(); }
