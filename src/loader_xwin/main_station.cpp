/*
 * Sets up and takes down everything the window needs around the toolkit's message loop. OnInit
 * runs before the loop and builds in order of dependence: hooks and icon, toolkit settings,
 * processor, language, main window, and last the event queue that feeds the processor.
 * ProcessPending serves each turn of the loop, and OnStopSignal ends it early. OnExit then cuts
 * off the sources of work before it destroys what they use.
 */
#include "loader_xwin/main_station.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

#include "foundation/task_thread.h"
#include "loader_xwin/feedback_worker.h"
#include "loader_xwin/ini_file.h"
#include "loader_xwin/loader_api_seam.h"
#include "loader_xwin/loader_event_queue.h"
#include "loader_xwin/program_classes.h"
#include "loader_xwin/translation.h"
#include "loader_xwin/win_msg_ex.h"
#include "platform/resources.h"
#include "platform/stop_signals.h"
#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xcairo.h"
#include "xwindow/kernel/xgraphic.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/kernel/xsvg_draw.h"
#include "xwindow/kernel/xsvg_hooks.h"
#include "xwindow/kernel/xsvg_image.h"
#include "xwindow/widget/src/xListViewAdapter.h"
#include "xwindow/widget/src/xListViewItem.h"
#include "xwindow/widget/src/xTextTranslate.h"

CMainStation& CMainStation::GetInstance() {
  // Held through a pointer, so no destructor runs for it at process exit. The language makes the
  // first initialisation thread-safe.
  static CMainStation* station = new CMainStation();
  return *station;
}

CMainStation::CMainStation() : xWorkStation(kStationName) {}

CMainStation::~CMainStation() {
  // A loop on another thread calls this object's overrides: it ends before they go. On the UI
  // thread the loop has ended already.
  if (queueOwner() != 0 && currentThreadId() != queueOwner()) Stop();
}

bool CMainStation::LoadWindowIcon() {
  const platform::resources::Entry* entry = platform::resources::find(kWindowIconResource, "PNG");
  xGraphic picture;
  if (entry == nullptr || !picture.loadFromMemory(entry->data, entry->size) || picture.surface() == nullptr) {
    loaderTrace('W', "LOADERUI", "the window icon %s is missing", kWindowIconResource);
    return false;
  }
  cairo_surface_t* surface = picture.surface();
  // Cairo requires a flush before the pixels of a surface are read directly.
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  if (data == nullptr || width <= 0 || height <= 0) return false;
  m_classIcon.width = width;
  m_classIcon.height = height;
  m_classIcon.pixels.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    // Copied row by row because cairo may pad its rows, while m_classIcon holds them packed: a 48
    // pixel wide icon copies 192 bytes per row, whatever the stride. CMainWindow relies on this
    // when it states a stride of width * 4.
    std::memcpy(&m_classIcon.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                data + static_cast<std::ptrdiff_t>(y) * stride, static_cast<std::size_t>(width) * 4);
  }
  return true;
}

bool CMainStation::OnInit() {
  refreshMonitors();
  setLogHook(&OnToolkitLog);
  setSecondaryLogHook(&OnToolkitLog);
  InitWinMsgEx(this);
  // Has to precede CreateMainWindow, which registers its window class with this icon. The result
  // is ignored, since a missing icon does not prevent the start.
  LoadWindowIcon();
  start();
  setDefaultFontFamily(kFontFamilies);
  RegisterProgramClasses();
  setSvgWindowManager(this);
  setSvgRasterizer(&rasterizeSvgImage);
  setSvgDrawMode(xSvgRasterizeAtDraw);
  // The processor must exist before the window is created and before the queue starts to deliver
  // events.
  if (parts_.createProcessor) parts_.createProcessor();
  InitLanguage();
  OpenUserConfig(GetAppDataPath() + "/config/");
  setTextTranslator(&TranslateText);
  setListItemRecycleHook(&OnListItemRecycle);
  refreshWorkArea();
  CreateMainWindow();
  // The loader's listener was set before the loader started: what it queued so far is posted now.
  loaderEventQueue().attach(this, parts_.processEvent);
  // A signal that came before the loop is still pending on the descriptor.
  if (platform::stop_signals::fd() >= 0) {
    stopWatch_ = watchDescriptor(platform::stop_signals::fd(), [this] { OnStopSignal(); });
  }
  return true;
}

void CMainStation::OnStopSignal() {
  // Removing the watch first keeps the descriptor from calling this handler again. The id is
  // zeroed because OnExit removes the watch too.
  unwatchDescriptor(stopWatch_);
  stopWatch_ = 0;
  loaderTrace('I', "LOADERUI", "stop signal %d: the windows close", platform::stop_signals::received());
  if (parts_.closeWindows) parts_.closeWindows();
  // Also when a window outside the main window's set stays: the program ends.
  postQuitMessage();
}

bool CMainStation::OnExit() {
  unwatchDescriptor(stopWatch_);
  stopWatch_ = 0;
  // A report in flight is cut short here, its files removed, before the loader goes away.
  StopFeedback();
  // Detached before destroyProcessor below, so no drain can reach a processor that is gone.
  loaderEventQueue().detach();
  UninitLanguage();
  ClearWinMsgEx();
  CloseUserConfig();
  loaderApi().uninitLoader();
  if (parts_.destroyProcessor) parts_.destroyProcessor();
  return shutdown();
}

bool CMainStation::ProcessPending() {
  const bool moreData = ProcessWinMsgEx();
  // The data message is taken in its own statement and the toolkit call stands left of the ||, so
  // both run on every turn. The other order would skip toolkit messages as long as data messages
  // keep coming.
  return xWorkStation::processOneMessage() || moreData;
}

void CMainStation::CreateMainWindow() {
  if (parts_.createMainWindow) parts_.createMainWindow();
}

bool CMainStation::GetResourceName(std::string& name, std::string& type) {
  // name is both the question and the answer; when nothing matches, both strings are left
  // unchanged.
  const auto resource = platform::resources::resourceNameFor(name);
  if (!resource) return false;
  name = resource->name;
  type = resource->type;
  return true;
}

void OnListItemRecycle(xListViewItem* item) { xViewRecycler::instance().release(item); }

void OnToolkitLog(int level, const char* format, va_list args) {
  char levelChar = 0;
  switch (level) {
    case 1: levelChar = 'E'; break;
    case 2: levelChar = 'W'; break;
    case 3: levelChar = 'I'; break;
    case 4: levelChar = 'D'; break;
    default: return;
  }
  char buffer[1024];
  va_list copy;
  // Formatting consumes a va_list, so it works on a copy and the caller's args stay usable.
  va_copy(copy, args);
  std::vsnprintf(buffer, sizeof buffer, format, copy);
  va_end(copy);
  loaderApi().trace(levelChar, "LOADERUI", buffer);
}
