// Where the download clients put what they receive: a sink they write into without knowing
// whether it is memory or a file. SimpleDataCache is a fixed-size memory buffer for small
// downloads the caller inspects at once; SimpleDataOuput is a file on disk that also publishes
// the download's progress (download_progress.h).
//
// A sink is used by one thread at a time (the one running the transfer). Sizes and lengths are
// bytes in an int; a negative length is refused like any other bad write.
#pragma once

#include <cstdio>
#include <cstdint>
#include <memory>
#include <string>

class IDataSource {
 public:
  virtual ~IDataSource() = default;

  // Appends up to `most` bytes to `destination`; the bytes appended (both sinks: 0).
  virtual int read(std::string& destination, int most) = 0;
  // Copies up to `length` bytes into `buffer`; the bytes copied (both sinks: 0).
  virtual int readInto(void* buffer, int length) = 0;
  // Takes up to `length` bytes; returns how many it took. 0 or less means the sink refused the
  // write (full, no file, disk error), which ends a download.
  virtual int write(const void* bytes, int length) = 0;
  // Bytes held (memory) or written (file).
  virtual int size() = 0;
  // Ends the sink's use by a transfer. False when there was nothing to close or the data did not
  // reach its place.
  virtual bool close() = 0;
  // Moves the write position: `whence` 0 from the start, 1 from the current position, 2 from the
  // end. False when the sink cannot seek at all.
  virtual bool seek(int offset, int whence) = 0;
  // Both sinks: false.
  virtual bool atEnd() = 0;
  // Both sinks: 0.
  virtual int reservedValue() = 0;
  // Starts the sink over where that means something (the file sink truncates its file).
  virtual void reset() = 0;
};

// A buffer of `capacity` bytes, zero-filled, that takes writes until it is full. The owner reads
// the bytes straight from buffer(); size() says how many are meaningful.
class SimpleDataCache : public IDataSource {
 public:
  // A negative capacity is taken as 0.
  explicit SimpleDataCache(int capacity);

  int read(std::string& destination, int most) override;
  int readInto(void* buffer, int length) override;
  // Copies at the write position, clamped to what still fits: a write that does not fit whole is
  // cut short, and once the position reaches the capacity every write returns 0.
  int write(const void* bytes, int length) override;
  int size() override { return size_; }
  // Always true; the bytes stay readable.
  bool close() override { return true; }
  // Whence 2 moves to size() whatever the offset; the position always ends within 0..size().
  // Always true.
  bool seek(int offset, int whence) override;
  bool atEnd() override { return false; }
  int reservedValue() override { return 0; }
  // Does nothing: a cache is filled once.
  void reset() override {}

  int capacity() const { return capacity_; }
  // capacity() bytes, shared so the owner may keep them after the sink is gone.
  const std::shared_ptr<unsigned char[]>& buffer() const { return buffer_; }

 private:
  int size_ = 0;
  int capacity_;
  int position_ = 0;
  std::shared_ptr<unsigned char[]> buffer_;
};

// A file written from its start (created 0600, or truncated), the download's expected size
// `total` passed on to the progress store after every write. A file that cannot be opened leaves
// the sink without one: writes return 0, close and seek return false.
// The class name is spelled so on purpose: callers know it by this name.
class SimpleDataOuput : public IDataSource {
 public:
  SimpleDataOuput(std::string path, int total);
  // Closes the file when close() has not.
  ~SimpleDataOuput() override;
  SimpleDataOuput(const SimpleDataOuput&) = delete;
  SimpleDataOuput& operator=(const SimpleDataOuput&) = delete;

  int read(std::string& destination, int most) override;
  int readInto(void* buffer, int length) override;
  // One buffered write; a short count is returned as it is (0 or less refuses the write). Every
  // count above 0 updates the progress store with (total, bytes written so far).
  int write(const void* bytes, int length) override;
  int size() override { return written_; }
  // Flushes and closes the file; later calls find no file and return false. False also when the
  // flush or close failed, so buffered bytes did not reach the disk.
  bool close() override;
  // Moves the file position; true whenever a file is open (the move itself is not checked).
  bool seek(int offset, int whence) override;
  bool atEnd() override { return false; }
  int reservedValue() override { return 0; }
  // Reopens the file empty and counts from 0; the progress store keeps its values.
  void reset() override;

  const std::string& path() const { return path_; }

 private:
  std::FILE* file_ = nullptr;
  int written_ = 0;
  int total_;
  std::string path_;
};
