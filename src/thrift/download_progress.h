// The progress of the current download, one store per process: the download thread writes it,
// the user interface's thread polls it. Every call locks the store, so any thread may call any of
// them at any time.
#pragma once

class DownloadProgress {
 public:
  // Empties the store: get() reports nothing until the next set().
  static void reset();
  // Stores the expected bytes and the bytes received so far; the third counter stays as it is.
  static void set(int total, int received);
  // Copies the three counters, all under one lock (the third is always 0). False while the store
  // is empty, leaving the outputs untouched.
  static bool get(int& total, int& received, int& extra);
};

// The user interface's query: DownloadProgress::get.
bool getDownloadProgress(int& total, int& received, int& extra);
