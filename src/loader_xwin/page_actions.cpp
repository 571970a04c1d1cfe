/*
 * Forwards the pages' requests to the loader message processor, which is looked up on every call
 * and not kept, so a request made while there is none finds null and is dropped. The help centre
 * does not depend on it: its address follows the chosen language and goes to the desktop shell.
 */
#include "loader_xwin/page_actions.h"

#include "loader_xwin/desktop_helpers.h"
#include "loader_xwin/help_addresses.h"
#include "loader_xwin/loader_msg_processor.h"
#include "loader_xwin/translation.h"

// Without the processor (before the station made it, after its exit) a page asks nothing.

void PageRequestRomUpdate(bool accept) {
  if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->RequestRomUpdate(accept);
}

void PageRetryDownload() {
  if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->RetryDownload();
}

void PageRetryUpdate() {
  if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->RetryUpdate();
}

void PageUpdateDownloadProgress() {
  if (CLoaderMsgProcessor* processor = CLoaderMsgProcessor::FindInstance()) processor->UpdateDownloadProgress();
}

std::string HelpCenterAddress(int language) { return language == 2 ? kHelpCenterChinese : kHelpCenterEnglish; }

void OpenHelpCenter() { OpenWithShell(HelpCenterAddress(ChooseLanguage())); }
