// A data sink for the download tests: keeps what it is given, can make each write take time on the
// fake clock (the time a transfer takes), and can refuse a chosen write.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "support/fake_clock.h"
#include "thrift/data_sinks.h"

namespace download_testing {

class RecordingSink : public IDataSource {
 public:
  // Each write moves `clock` (when given) forward by `msPerWrite` before it returns.
  explicit RecordingSink(testing_support::FakeClock* clock = nullptr, int msPerWrite = 0)
      : clock_(clock), msPerWrite_(msPerWrite) {}

  // The `n`-th write (from 1) and every later one return `result` without taking anything.
  void failFromWrite(int n, int result = 0) {
    failFrom_ = n;
    failResult_ = result;
  }

  int read(std::string&, int) override { return 0; }
  int readInto(void*, int) override { return 0; }
  int write(const void* bytes, int length) override {
    const int n = ++writes_;
    if (failFrom_ > 0 && n >= failFrom_) return failResult_;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bytes_.append(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
      writeSizes_.push_back(length);
    }
    if (clock_ != nullptr && msPerWrite_ > 0) clock_->advance(msPerWrite_);
    return length;
  }
  int size() override {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(bytes_.size());
  }
  bool close() override {
    ++closes_;
    return true;
  }
  bool seek(int, int) override { return false; }
  bool atEnd() override { return false; }
  int reservedValue() override { return 0; }
  void reset() override {}

  std::string bytes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_;
  }
  std::vector<int> writeSizes() {
    std::lock_guard<std::mutex> lock(mutex_);
    return writeSizes_;
  }
  int closes() const { return closes_; }

 private:
  testing_support::FakeClock* clock_;
  int msPerWrite_;
  int failFrom_ = 0;
  int failResult_ = 0;
  std::atomic<int> writes_{0};
  std::atomic<int> closes_{0};
  std::mutex mutex_;
  std::string bytes_;
  std::vector<int> writeSizes_;
};

}  // namespace download_testing
