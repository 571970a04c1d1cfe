// Putting right, at the start of the upgrade process, what an earlier run left when it was killed,
// lost its device or its machine stopped: an install cut short is finished or undone first (so
// that nothing checks, installs or starts a folder of mixed versions), then the leftovers are
// removed before any download:
//   - in the work folder: the package "client.data", its second name "client.data.kept", an empty
//     "version_zrb20.json" (a device copy cut short) and an empty "app" folder;
//   - in the temporary folder: the decompressed archive "zbzipfile_tmp.zip";
//   - beside the application folder and the work folder's "app": the staging and replaced-files
//     folders of an install (staged_install.h) whose journal is gone;
//   - in the new application's folder: the swap helpers of a version folder ("<version>.backup" is
//     swapped in, "<version>.delete" removed, as the folder swap does) and "<version>.staging";
//   - in the application folders' trees: the temporary files ".zbpart-<pid>-<n>" of an extraction
//     whose process no longer runs.
// Only these names, only in these folders; links are never followed (a link bearing one of the
// names is removed itself); the current version, the launcher, "config" and every other file stay.
// Old version folders of the new application go once the session knows the current one (after the
// host's or the device's answer), as after an install. Each removal is logged (tag "INSTALL").
//
// The caller holds the "install" mutex, so no other upgrade process is writing there.
#pragma once

void cleanUpAfterEarlierRuns();
