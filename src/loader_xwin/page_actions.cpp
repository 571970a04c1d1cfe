#include "loader_xwin/page_actions.h"

#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/help_addresses.h"
#include "loader_xwin/translation.h"

// The loader message processor takes these over once it is part of the window.
void PageRequestRomUpdate(bool /*accept*/) {}
void PageRetryDownload() {}
void PageRetryUpdate() {}
void PageUpdateDownloadProgress() {}

std::string HelpCenterAddress(int language) { return language == 2 ? kHelpCenterChinese : kHelpCenterEnglish; }

void OpenHelpCenter() { OpenWithShell(HelpCenterAddress(ChooseLanguage())); }
