/*
 * Hands work to the desktop's programs and wraps small window, scaling and formatting calls. The
 * choosers share one path: the arguments are built as a list, CDesktopChooser::Open starts the
 * program and watches its descriptors on the UI loop, onReady collects output until the program
 * ends, and finish parses it. The answer is then queued and a message posted, so the callback
 * normally runs from the message loop and not inside the descriptor watch. Input to the windows is
 * blocked from a successful Open until Close.
 */
#include "loader_xwin/desktop_helpers.h"

#include <string_view>
#include <utility>

#include "foundation/strings.h"
#include "loader_xwin/loader_api_seam.h"
#include "platform/desktop.h"
#include "xwindow/kernel/xlog.h"
#include "xwindow/platform/backend.h"
#include "xwindow/window/xView.h"
#include "xwindow/window/xWindowManager.h"
#include "xwindow/window/xWindowObject.h"

namespace {

constexpr const char* kTag = "LOADERUI";

// Each option is a single list element in the form name=value, so a title with blanks or quotes
// needs no escaping.
std::vector<std::string> chooserBase(std::uintptr_t owner, const std::string& title) {
  std::vector<std::string> argv{kChooserProgram, "--file-selection", "--modal"};
  if (owner != 0) argv.push_back("--attach=" + std::to_string(owner));
  if (!title.empty()) argv.push_back("--title=" + title);
  return argv;
}

// A folder name for the chooser's --filename: a trailing '/' opens the folder itself.
std::string folderArgument(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // "/tmp//" is cut to "/tmp" and becomes "/tmp/". The caller passes only a non-empty folder; an
  // empty one would turn into the root.
  return folder + "/";
}

}  // namespace

void OpenWithShell(const std::string& target) {
  if (!platform::desktop::openTarget(target)) loaderTrace('E', kTag, "xdg-open could not run");
}

void ShowInExplorer(const std::string& path) {
  if (!platform::desktop::showItem(path)) loaderTrace('E', kTag, "neither dbus-send nor xdg-open could run");
}

void OpenExplorer(const std::string& parameters) { OpenWithShell(parameters); }

std::vector<std::string> FileChooserArguments(std::uintptr_t owner, const std::string& title,
                                              const std::string& initialFolder, const std::string& filter,
                                              const std::string& initialFile, bool multiple) {
  std::vector<std::string> argv = chooserBase(owner, title);
  if (multiple) {
    argv.push_back("--multiple");
    argv.push_back(std::string("--separator=") + kChooserSeparator);
  }
  if (!initialFolder.empty() || !initialFile.empty()) {
    // Folder "/home/u" with file "a.png" gives "/home/u/a.png"; the folder alone gives "/home/u/",
    // and the file alone is passed unchanged.
    std::string name = initialFolder.empty() ? initialFile : folderArgument(initialFolder) + initialFile;
    argv.push_back("--filename=" + name);
  }
  const std::string filterArgument = BuildOpenFileFilter(filter);
  if (!filterArgument.empty()) argv.push_back("--file-filter=" + filterArgument);
  return argv;
}

std::vector<std::string> FolderChooserArguments(std::uintptr_t owner, const std::string& title) {
  std::vector<std::string> argv = chooserBase(owner, title);
  argv.push_back("--directory");
  return argv;
}

CDesktopChooser::~CDesktopChooser() { Close(); }

// Nothing is stored, watched or blocked until the program has started, so a false return leaves
// the object ready for another try. Once it runs, the watches capture this, which is why the
// destructor has to go through Close.
bool CDesktopChooser::Open(const std::vector<std::string>& argv, Answer answer) {
  // Only a running UI loop can hear the answer.
  if (m_program != nullptr || argv.empty() || xKernel::currentThread() == nullptr) return false;
  m_program = platform::desktop::backend().startWatched(argv, kChooserOutputBytes);
  if (m_program == nullptr) {
    loaderTrace('E', kTag, "%s could not run", argv[0].c_str());
    return false;
  }
  m_answer = std::move(answer);
  // Remembered so that Close removes the watches from the loop that holds them.
  m_pLoop = xKernel::currentThread();
  if (m_program->outputFd() >= 0) m_outputWatch = m_pLoop->watchDescriptor(m_program->outputFd(), [this] { onReady(); });
  if (m_program->endFd() >= 0) m_endWatch = m_pLoop->watchDescriptor(m_program->endFd(), [this] { onReady(); });
  // Kept for the same reason: the unblock must reach the manager that was blocked, even if another
  // is current by then.
  m_pBlockedManager = currentWindowManager();
  if (m_pBlockedManager != nullptr) m_pBlockedManager->blockInput();
  return true;
}

// Does nothing when no chooser is open, so finish, the destructor and callers can all use it. The
// watches go before the program because they refer to its descriptors. Answers already in
// m_deliveries are not touched.
void CDesktopChooser::Close() {
  if (m_program == nullptr) return;
  // A loop that has gone took its watches with it.
  if (m_pLoop != nullptr && xKernel::isAlive(m_pLoop)) {
    m_pLoop->unwatchDescriptor(m_outputWatch);
    m_pLoop->unwatchDescriptor(m_endWatch);
  }
  m_outputWatch = m_endWatch = 0;
  m_pLoop = nullptr;
  if (m_pBlockedManager != nullptr) m_pBlockedManager->unblockInput();
  m_pBlockedManager = nullptr;
  m_program.reset();  // ends the program when it still runs
  m_answer = nullptr;
}

// Serves both the output and the end watch, so it may run several times for one chooser. The first
// test covers a call that comes after Close.
void CDesktopChooser::onReady() {
  if (m_program == nullptr) return;
  // Must come before the descriptor test below, which looks at the state collect leaves behind.
  const bool ended = m_program->collect();
  // The output's end stays readable: its watch goes.
  if (m_outputWatch != 0 && m_program->outputFd() < 0 && m_pLoop != nullptr) {
    m_pLoop->unwatchDescriptor(m_outputWatch);
    m_outputWatch = 0;
  }
  if (ended) finish();
}

// The result is copied and the callback moved out first, because Close destroys the program and
// clears m_answer. Closing before delivery means that input is unblocked and isOpen is false when
// the callback runs, so it can open this chooser again.
void CDesktopChooser::finish() {
  const platform::desktop::RunResult result = m_program->result();
  Delivery delivery{std::move(m_answer), {}};
  Close();
  // Status 1 is a cancel; any other but 0 chose nothing either.
  if (result.exitStatus == 0 && result.truncated) {
    loaderTrace('W', kTag, "chooser answer longer than %zu bytes: ignored", kChooserOutputBytes);
  } else if (result.exitStatus == 0) {
    ParseMultiSelect(result.output, delivery.chosen);
  }
  // Queued before posting, since the message carries no data and its handler takes the oldest
  // entry. A cancelled or unusable answer is queued too, with an empty list, so the caller still
  // hears back.
  m_deliveries.push_back(std::move(delivery));
  xKernel::xThreadLocal* loop = xKernel::currentThread();
  if (loop == nullptr || !loop->postMessage(kAnswerMessage, 0, 0, this, &CDesktopChooser::onAnswerMessage)) {
    // Without a loop or a posted message the answer is delivered right here, before finish
    // returns.
    onAnswerMessage(nullptr);
  }
}

// Each call delivers one entry, matching the one message posted for it.
int CDesktopChooser::onAnswerMessage(xKernel::xThreadMessage*) {
  if (m_deliveries.empty()) return 1;
  Delivery delivery = std::move(m_deliveries.front());
  // The entry leaves the queue before its callback runs, so whatever the callback starts on this
  // chooser cannot meet it again.
  m_deliveries.pop_front();
  if (delivery.answer) delivery.answer(std::move(delivery.chosen));
  return 1;
}

bool OpenFileDialog(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title,
                    const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
                    bool multiple, CDesktopChooser::Answer answer) {
  return chooser.Open(FileChooserArguments(owner, title, initialFolder, filter, initialFile, multiple),
                      std::move(answer));
}

namespace {

// The first chosen path, "" for none.
CDesktopChooser::Answer firstOf(ChosenPath answer) {
  // Adapts a callback for one path to the list form Open takes; an empty list becomes an empty
  // string.
  return [answer = std::move(answer)](std::vector<std::string> chosen) {
    if (answer) answer(chosen.empty() ? std::string() : std::move(chosen.front()));
  };
}

}  // namespace

bool OpenSingleFile(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title,
                    const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
                    ChosenPath answer) {
  return OpenFileDialog(chooser, owner, title, initialFolder, filter, initialFile, false, firstOf(std::move(answer)));
}

bool OpenFiles(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title,
               const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
               CDesktopChooser::Answer answer) {
  return OpenFileDialog(chooser, owner, title, initialFolder, filter, initialFile, true, std::move(answer));
}

bool BrowseForFolder(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title, ChosenPath answer) {
  return chooser.Open(FolderChooserArguments(owner, title), firstOf(std::move(answer)));
}

std::string FilterPattern(const std::string& filter) {
  const std::size_t open = filter.find('(');
  if (open == std::string::npos) return std::string();
  const std::size_t close = filter.find(')', open);
  if (close == std::string::npos) return std::string();
  // In "Image (*.png)" the brackets stand at 6 and 12, so five characters from position 7 are
  // taken: "*.png".
  return filter.substr(open + 1, close - open - 1);
}

// "Image (*.png;*.jpg)" becomes "Image (*.png;*.jpg) | *.png *.jpg"; the description keeps its
// brackets. "All ()" has an empty pattern and ends in " | *".
std::string BuildOpenFileFilter(const std::string& filter) {
  std::string description;
  for (char c : filter) {
    if (c != '\r') description += c;
  }
  // Tested after the carriage returns are dropped, so a text made only of them counts as empty.
  if (description.empty()) return std::string();
  std::string patterns;
  for (char c : FilterPattern(description)) patterns += c == ';' ? ' ' : c;
  // Without a pattern of its own the filter hides nothing.
  if (patterns.find_first_not_of(' ') == std::string::npos) patterns = "*";
  // The chooser splits its argument at '|'.
  for (char& c : description) {
    if (c == '|') c = '/';
  }
  return description + " | " + patterns;
}

void ParseMultiSelect(const std::string& output, std::vector<std::string>& result) {
  std::string_view text = output;
  // Removes one line feed at most, the one ending the output; line feeds within a name are kept.
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  const std::string_view separator = kChooserSeparator;
  // Counts the names added by this call, not those the caller's list already held.
  std::size_t names = 0;
  std::size_t start = 0;
  // With "a", separator, "b" the size is 3: the names start at 0 and 2, then start becomes 4 and
  // the loop ends. An empty text takes one pass and adds nothing.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) {
      // Tested before adding, so exactly kChooserMaxNames names are accepted and the next
      // non-empty one ends the parse.
      if (names == kChooserMaxNames) {
        xLog(xLogInfo, "Dead loop break at %s %d", __FILE__, __LINE__);
        return;
      }
      result.emplace_back(text.substr(start, end - start));
      ++names;
    }
    start = end + separator.size();
  }
}

namespace {

// Null when the view, its host window or the native window is missing, so callers need a single
// test.
xPlatform::NativeWindow* nativeOf(xView* view) {
  if (view == nullptr) return nullptr;
  xWindowObject* window = view->getHostWindow();
  return window ? window->native() : nullptr;
}

}  // namespace

xPoint GetCursorScreenPos() {
  xPoint point;
  xPlatform::Backend* backend = xPlatform::currentBackend();
  // The window system gives no error code here: 0 stands for it.
  if (backend == nullptr || !backend->cursorPosition(point)) xLog(xLogInfo, "GetCursorInfo failed:%d", 0);
  return point;
}

xRect GetWindowRectOfView(xView* view) {
  xPlatform::NativeWindow* native = nativeOf(view);
  return native ? native->rect() : xRect();
}

bool SetWindowRectOfView(xView* view, bool throughGeometry, const xRect& rect) {
  xPlatform::NativeWindow* native = nativeOf(view);
  // A handle of 0 is treated like a missing window, as in BringToForeground.
  if (native == nullptr || native->nativeHandle() == 0) return false;
  if (throughGeometry) {
    view->setGeometry(rect);
  } else {
    // The host window needs no test here: nativeOf has already gone through it.
    view->getHostWindow()->setWindowRect(rect);
  }
  return true;
}

xRect GetMonitorWorkArea(const xWindowManager& manager, const xRect& windowRect) {
  std::string name;
  if (!manager.getMonitorNameOfRect(windowRect, name)) return xRect();
  return manager.getMonitorWorkArea(name);
}

void BringToForeground(xView* view) {
  xPlatform::NativeWindow* native = nativeOf(view);
  xPlatform::Backend* backend = xPlatform::currentBackend();
  // The handle is tested before the comparison, so a window without one is never activated.
  if (native == nullptr || backend == nullptr || native->nativeHandle() == 0) return;
  if (backend->foregroundWindow() != native->nativeHandle()) native->activate();
}

int ScaleByFactor(float scale, int length) {
  if (scale == 0.0f || scale == 1.0f) return length;
  // Adding a half before the cast rounds lengths of zero or more to the nearest pixel: 15 at scale
  // 1.5 is 22.5, which gives 23.
  return static_cast<int>(static_cast<float>(length) * scale + 0.5f);
}

int ScaleByDpi(xView* view, int length) {
  if (view == nullptr) return length;
  return ScaleByFactor(view->getScale(1.0f), length);
}

std::string FormatStringV(const char* format, va_list args) { return formatToStringV(format, args); }

std::string FormatString(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // After this call args may only be passed to va_end, so a second use of the arguments would need
  // a va_copy made beforehand.
  std::string text = FormatStringV(format, args);
  va_end(args);
  return text;
}
