// The window's helpers for the desktop: web pages, files and folders handed to the session's own
// programs (platform::desktop), the file and folder choosers, and small formatting and scaling
// helpers. UI thread.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/desktop.h"
#include "xwindow/kernel/xgeometry.h"
#include "xwindow/kernel/xmessagehandler.h"
#include "xwindow/kernel/xthreadlocal.h"

class xView;
class xWindowManager;

// The desktop's file and folder chooser, and what the user is told when it is not installed (a
// translation key).
inline constexpr const char* kChooserProgram = "zenity";
inline constexpr const char* kChooserMissingText = "`?The chooser needs the program zenity, which is not installed.";
// Bounds on a chooser's answer: more output is taken as nothing chosen; of more names the first
// kChooserMaxNames are kept.
inline constexpr std::size_t kChooserOutputBytes = 1 << 20;
inline constexpr std::size_t kChooserMaxNames = 10000;
// Between the names of a multiple choice (a byte no file name of ours holds).
inline constexpr const char* kChooserSeparator = "\x1f";

// These three start the desktop's program and return at once; a program that cannot start is
// logged.
// Opens a web address, document or program with its default handler (one argument, never split).
void OpenWithShell(const std::string& target);
// The file manager with `path` selected, else (no dbus-send) its folder opened.
void ShowInExplorer(const std::string& path);
// Opens `parameters` (one path) in the file manager.
void OpenExplorer(const std::string& parameters);

// The chooser program's arguments: the file chooser (one file, or several with `multiple`) and
// the folder chooser. `owner` (a native window id, 0: none) keeps the chooser above that window;
// `filter` is a filter text as BuildOpenFileFilter takes it.
std::vector<std::string> FileChooserArguments(std::uintptr_t owner, const std::string& title,
                                              const std::string& initialFolder, const std::string& filter,
                                              const std::string& initialFile, bool multiple);
std::vector<std::string> FolderChooserArguments(std::uintptr_t owner, const std::string& title);

// A file or folder chooser that the user answers while the windows go on drawing and running their
// timers: the chooser program (kChooserProgram) runs as a child that the UI loop watches. While it
// is open the launcher's windows ignore the user's input (the chooser is modal to all of them); its
// answer arrives on the UI thread as a toolkit message. Destroying the object (its window closes,
// the program ends) ends the chooser, whose answer then never comes. UI thread only.
class CDesktopChooser : public xKernel::xMessageHandler {
 public:
  // The chosen paths in the chooser's order; empty when the user cancelled or the answer was not
  // usable (logged).
  using Answer = std::function<void(std::vector<std::string> chosen)>;
  static constexpr std::uint32_t kAnswerMessage = 1302;

  CDesktopChooser() = default;
  ~CDesktopChooser() override;

  // Starts the chooser with `argv` (FileChooserArguments, FolderChooserArguments). True when it
  // runs: `answer` follows once. False, with no answer to follow, when a chooser of this object is
  // open already, when the calling thread runs no UI loop, or when the program cannot start
  // ("<program> could not run", the program named in the log): the caller tells the user.
  bool Open(const std::vector<std::string>& argv, Answer answer);
  // Ends the open chooser without an answer.
  void Close();
  bool isOpen() const { return m_program != nullptr; }

 private:
  void onReady();
  void finish();
  int onAnswerMessage(xKernel::xThreadMessage* message);

  struct Delivery {
    Answer answer;
    std::vector<std::string> chosen;
  };

  std::unique_ptr<platform::desktop::WatchedProgram> m_program;
  Answer m_answer;
  std::deque<Delivery> m_deliveries;  // answers on their way as messages, oldest first
  xKernel::xThreadLocal* m_pLoop = nullptr;
  xWindowManager* m_pBlockedManager = nullptr;
  int m_outputWatch = 0;
  int m_endWatch = 0;
};

// The window's choosers. Each opens the chooser on `chooser` (CDesktopChooser::Open) and returns
// at once: true when it runs and `answer` follows once, on the UI thread; false, with no answer to
// follow, when that chooser is open already or the program cannot start (the caller tells the
// user). `owner` is the native window the chooser stays above (0: none); `initialFolder` and
// `initialFile` may be empty (the chooser's own start); `filter` is a filter text such as
// "Image (*.png;*.jpg;*.bmp)" (BuildOpenFileFilter).
using ChosenPath = std::function<void(std::string chosen)>;

// Files: several with `multiple`, else one. The answer holds the chosen paths in the chooser's
// order, nothing when cancelled.
bool OpenFileDialog(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title,
                    const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
                    bool multiple, CDesktopChooser::Answer answer);
// One file: its path, "" when cancelled.
bool OpenSingleFile(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title,
                    const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
                    ChosenPath answer);
// Several files (OpenFileDialog with `multiple`).
bool OpenFiles(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title,
               const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
               CDesktopChooser::Answer answer);
// A folder, opened at the chooser's default place: its path, "" when cancelled.
bool BrowseForFolder(CDesktopChooser& chooser, std::uintptr_t owner, const std::string& title, ChosenPath answer);

// The pattern between the first '(' and the first ')' after it; "" without both.
std::string FilterPattern(const std::string& filter);
// The chooser's filter argument for a filter text: "description | *.a *.b" (carriage returns
// dropped, ';' in the pattern becomes a blank, '|' in the description '/'). A text without a
// pattern keeps its description and shows every file ("description | *"); "" for an empty text.
std::string BuildOpenFileFilter(const std::string& filter);
// Appends the chooser's output as paths: names split at kChooserSeparator, the final line feed
// dropped, empty names skipped. Past kChooserMaxNames names the rest is dropped and "Dead loop
// break at <file> <line>" logged (toolkit log, information).
void ParseMultiSelect(const std::string& output, std::vector<std::string>& result);

// The pointer's position in screen pixels; (0, 0), logged, when it cannot be read (no display).
xPoint GetCursorScreenPos();
// The view's native window rectangle; empty when it has none.
xRect GetWindowRectOfView(xView* view);
// Moves and sizes the view's native window to `rect` (screen pixels). Through the geometry the
// root's logical rectangle follows, so a later layout or scale change keeps the place; false when
// the view or its native window is missing.
bool SetWindowRectOfView(xView* view, bool throughGeometry, const xRect& rect);
// The work area of the monitor holding most of `windowRect` (the manager's monitor table); empty
// when it is on no known monitor.
xRect GetMonitorWorkArea(const xWindowManager& manager, const xRect& windowRect);
// Makes the view's native window the foreground window unless it is already.
void BringToForeground(xView* view);

// `length` in pixels for the view's scale: unchanged without a view or at scale 0 or 1, else
// length * scale + 0.5, truncated.
int ScaleByDpi(xView* view, int length);
int ScaleByFactor(float scale, int length);

// printf into a string sized to fit; "" when the measured length is not positive.
std::string FormatString(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatStringV(const char* format, va_list args) __attribute__((format(printf, 1, 0)));
