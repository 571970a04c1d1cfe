/*
 * Receives the bytes of a download into either a fixed memory block or a file. For a transfer both
 * sinks only take data: the read calls return 0, and write returns the count it took, so a count
 * below the one asked tells the caller that bytes were lost. The memory sink keeps its position
 * within the bytes held, while the file sink hands its running total to DownloadProgress after a
 * write that took something. In the file sink a null handle means "no file", and every call tests
 * for it before touching the stream.
 */
#include "thrift/data_sinks.h"

#include <algorithm>
#include <cstring>

#include "foundation/files.h"
#include "thrift/download_progress.h"

SimpleDataCache::SimpleDataCache(int capacity)
    : capacity_(std::max(capacity, 0)), buffer_(new unsigned char[static_cast<std::size_t>(std::max(capacity, 0))]()) {}

int SimpleDataCache::read(std::string&, int) { return 0; }

int SimpleDataCache::readInto(void*, int) { return 0; }

int SimpleDataCache::write(const void* bytes, int length) {
  if (position_ >= capacity_ || position_ < 0) return 0;
  if (bytes == nullptr || length <= 0) return 0;
  // In 64 bits: size + length may pass INT_MAX.
  int taken = length;
  // With capacity 100, size 90 and a length of 20, the sum 110 passes 100, so 10 bytes are taken.
  if (static_cast<std::int64_t>(size_) + length > capacity_) taken = capacity_ - size_;
  // The position never passes the size (seek clamps it), so this is only a guard.
  taken = std::min(taken, capacity_ - position_);
  if (taken <= 0) return 0;
  std::memcpy(buffer_.get() + position_, bytes, static_cast<std::size_t>(taken));
  position_ += taken;
  size_ += taken;
  return taken;
}

bool SimpleDataCache::seek(int offset, int whence) {
  std::int64_t target = position_;
  if (whence == 0) {
    target = offset;
  } else if (whence == 1) {
    target = static_cast<std::int64_t>(position_) + offset;
  } else if (whence == 2) {
    target = size_;
  }
  // With 40 bytes held, position 30 and offset 20 under whence 1 give 50, cut to 40. An unknown
  // whence keeps the position.
  position_ = static_cast<int>(std::clamp<std::int64_t>(target, 0, size_));
  return true;
}

SimpleDataOuput::SimpleDataOuput(std::string path, int total)
    : file_(open_file(path, "wb")), total_(total), path_(std::move(path)) {}

SimpleDataOuput::~SimpleDataOuput() {
  if (file_ != nullptr) std::fclose(file_);
}

int SimpleDataOuput::read(std::string&, int) { return 0; }

int SimpleDataOuput::readInto(void*, int) { return 0; }

int SimpleDataOuput::write(const void* bytes, int length) {
  if (file_ == nullptr || bytes == nullptr || length <= 0) return 0;
  const int count = static_cast<int>(std::fwrite(bytes, 1, static_cast<std::size_t>(length), file_));
  if (count > 0) {
    written_ += count;
    DownloadProgress::set(total_, written_);
  }
  return count;
}

bool SimpleDataOuput::close() {
  if (file_ == nullptr) return false;
  const bool flushed = std::fflush(file_) == 0;
  const bool closed = std::fclose(file_) == 0;
  // Cleared even after a failure, because fclose ends the stream either way and the destructor
  // would otherwise close it again.
  file_ = nullptr;
  return flushed && closed;
}

bool SimpleDataOuput::seek(int offset, int whence) {
  if (file_ == nullptr) return false;
  const int origin = whence == 1 ? SEEK_CUR : whence == 2 ? SEEK_END : SEEK_SET;
  std::fseek(file_, offset, origin);
  return true;
}

void SimpleDataOuput::reset() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = open_file(path_, "wb");
    if (file_ != nullptr) std::fflush(file_);
  }
  written_ = 0;
}
