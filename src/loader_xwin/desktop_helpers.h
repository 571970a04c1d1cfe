// The window's helpers for the desktop: web pages, files and folders handed to the session's own
// programs (platform::desktop), the file and folder choosers, and small formatting and scaling
// helpers. UI thread; the choosers are modal.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "xwindow/kernel/xgeometry.h"

class xView;
class xWindowManager;

// Bounds on a chooser's answer: more output, or more names, is taken as nothing chosen.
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

// The file chooser. `owner` (a native window id, 0: none) keeps it above that window. The
// chosen paths are appended to `result`; nothing when cancelled or when the chooser cannot run.
void OpenFileDialog(std::vector<std::string>& result, std::uintptr_t owner, const std::string& title,
                    const std::string& initialFolder, const std::string& filter, const std::string& initialFile,
                    bool multiple);
std::string OpenSingleFile(std::uintptr_t owner, const std::string& title, const std::string& initialFolder,
                           const std::string& filter, const std::string& initialFile);
std::vector<std::string> OpenFiles(std::uintptr_t owner, const std::string& title, const std::string& initialFolder,
                                   const std::string& filter, const std::string& initialFile);
// The folder chooser; "" when cancelled.
std::string BrowseForFolder(std::uintptr_t owner, const std::string& title);

// The pattern between the first '(' and the first ')' after it; "" without both.
std::string FilterPattern(const std::string& filter);
// The chooser's filter argument for a filter text: "description | *.a *.b" (';' in the pattern
// becomes a blank; carriage returns dropped); "" when the text has no pattern.
std::string BuildOpenFileFilter(const std::string& filter);
// The chooser's output as paths: names split at kChooserSeparator, the final line feed dropped,
// empty names skipped; false (and `result` untouched) past kChooserMaxNames names.
bool ParseMultiSelect(const std::string& output, std::vector<std::string>& result);

// The pointer's position in screen pixels; (0, 0) without a display.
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
