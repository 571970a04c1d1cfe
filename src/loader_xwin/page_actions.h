// What the pages ask of the loader message processor (the firmware answer, the retries, the
// download progress) and of the desktop (the help centre), in one place. Without a processor
// the processor's four do nothing.
#pragma once

#include <string>

void PageRequestRomUpdate(bool accept);
void PageRetryDownload();
void PageRetryUpdate();
void PageUpdateDownloadProgress();

// The help centre's page for the chosen language (2: Chinese, else English), opened in the
// default browser.
void OpenHelpCenter();
std::string HelpCenterAddress(int language);
