/*
 * Decodes an xz file into an output file in 64 KiB steps through liblzma. decodeFile sets up the
 * decoder, opens the input and then the output, and loops: it refills the input buffer once that
 * is used up, decodes, and writes the output buffer when it is full or the data ends. Scoped
 * objects own the decoder and both files, so an early return releases them and removes the partial
 * output. Only a successful finish() keeps the file, and errno carries the cause of a failed write
 * or close back to decodeFile.
 */
#include "loader/xz_decode.h"

#include <fcntl.h>
#include <lzma.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "foundation/files.h"

namespace xz_decode {
namespace {

// 64 KiB buffers, not 512 bytes: each full output buffer is one write; the output is the same.
constexpr std::size_t kChunk = 64 * 1024;

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};

class Decoder {
 public:
  // lzma_end accepts a stream that still holds LZMA_STREAM_INIT, so this also works after a failed
  // setup.
  ~Decoder() { lzma_end(&stream_); }
  lzma_stream& stream() { return stream_; }

 private:
  lzma_stream stream_ = LZMA_STREAM_INIT;
};

// The output file; removed on destruction unless kept.
class OutputFile {
 public:
  explicit OutputFile(const std::string& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  }
  ~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    // A failed open leaves fd_ at -1, so whatever already stands at the path, such as a symbolic
    // link, is not removed.
    if (fd_ >= 0 && !keep_) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  bool writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      data += n;
      size -= static_cast<std::size_t>(n);
    }
    return true;
  }
  // Closes the file and keeps it; false (file removed) when closing reports an error.
  bool finish() {
    const int fd = fd_;
    // Given up before the close, so the destructor neither closes the descriptor a second time nor
    // removes the file.
    fd_ = -1;
    if (::close(fd) != 0) {
      // unlink can overwrite errno, which decodeFile reads to tell noSpace from writeFailed.
      const int reason = errno;
      ::unlink(path_.c_str());
      errno = reason;
      return false;
    }
    keep_ = true;
    return true;
  }

 private:
  std::string path_;
  int fd_ = -1;
  bool keep_ = false;
};

bool isNoSpace(int reason) { return reason == ENOSPC || reason == EDQUOT; }

std::uint64_t freeSpace(int fd) {
  struct statvfs info {};
  if (::fstatvfs(fd, &info) != 0) return 0;
  return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
}

const char* initErrorText(lzma_ret ret) {
  switch (ret) {
    case LZMA_MEM_ERROR: return "Memory allocation failed";
    case LZMA_OPTIONS_ERROR: return "Unsupported decompressor flags";
    default: return "Unknown error, possibly a bug";
  }
}

Result decodeResult(lzma_ret ret) {
  switch (ret) {
    case LZMA_FORMAT_ERROR: return Result::notXz;
    case LZMA_MEMLIMIT_ERROR: return Result::memoryLimit;
    case LZMA_MEM_ERROR: return Result::decoderFailed;
    // Truncated input lands here too: after LZMA_FINISH the decoder can make no progress and
    // returns LZMA_BUF_ERROR.
    default: return Result::corrupt;
  }
}

}  // namespace

Result decodeFile(const std::string& inPath, const std::string& outPath, const Limits& limits) {
  Decoder decoder;
  lzma_stream& stream = decoder.stream();
  const lzma_ret init = lzma_stream_decoder(&stream, limits.memoryBytes, LZMA_CONCATENATED);
  if (init != LZMA_OK) {
    std::fprintf(stderr, "Error initializing the decoder: %s (error code %u)\n", initErrorText(init),
                 static_cast<unsigned>(init));
    return Result::decoderFailed;
  }

  std::unique_ptr<FILE, FileCloser> input(open_file(inPath, "rb"));
  if (!input) return Result::inputOpenFailed;
  // Opened after the input, so an input that cannot be opened leaves an existing output file
  // untouched.
  OutputFile output(outPath);
  if (output.fd() < 0) return Result::outputOpenFailed;
  const std::uint64_t free = freeSpace(output.fd());
  const std::uint64_t outputLimit = std::min(limits.maxOutputBytes, free);

  std::vector<std::uint8_t> in(kChunk), out(kChunk);
  std::uint64_t written = 0;
  lzma_action action = LZMA_RUN;
  stream.next_out = out.data();
  stream.avail_out = out.size();
  for (;;) {
    if (stream.avail_in == 0 && action == LZMA_RUN) {
      const std::size_t n = std::fread(in.data(), 1, in.size(), input.get());
      if (std::ferror(input.get())) return Result::readFailed;
      stream.next_in = in.data();
      stream.avail_in = n;
      // A short read is not the end, only a read of 0 bytes is. With LZMA_CONCATENATED another
      // stream could follow, so the decoder reports LZMA_STREAM_END only after LZMA_FINISH.
      if (n == 0) action = LZMA_FINISH;
    }
    const lzma_ret ret = lzma_code(&stream, action);
    if (stream.avail_out == 0 || ret == LZMA_STREAM_END) {
      const std::size_t produced = out.size() - stream.avail_out;
      // written never exceeds outputLimit, so the subtraction cannot wrap. With a limit of 100000,
      // the first 65536 bytes are written and 34464 remain; a second full buffer is refused before
      // any of it is written.
      if (produced > outputLimit - written) {
        std::fprintf(stderr, "xz: output of %s exceeds %llu bytes\n", inPath.c_str(),
                     static_cast<unsigned long long>(outputLimit));
        return free < limits.maxOutputBytes ? Result::noSpace : Result::outputLimit;
      }
      if (!output.writeAll(out.data(), produced)) {
        const int reason = errno;
        std::fprintf(stderr, "Write error: %s\n", std::strerror(reason));
        return isNoSpace(reason) ? Result::noSpace : Result::writeFailed;
      }
      written += produced;
      stream.next_out = out.data();
      stream.avail_out = out.size();
    }
    if (ret == LZMA_STREAM_END) break;
    if (ret != LZMA_OK) {
      const Result result = decodeResult(ret);
      if (result == Result::memoryLimit) {
        std::fprintf(stderr, "xz: %s needs more than %llu bytes of memory\n", inPath.c_str(),
                     static_cast<unsigned long long>(limits.memoryBytes));
      } else if (result != Result::notXz) {
        std::fprintf(stderr, "xz: %s is damaged (error code %u)\n", inPath.c_str(), static_cast<unsigned>(ret));
      }
      return result;
    }
  }
  if (!output.finish()) {
    const int reason = errno;
    std::fprintf(stderr, "Write error: %s\n", std::strerror(reason));
    return isNoSpace(reason) ? Result::noSpace : Result::writeFailed;
  }
  return Result::ok;
}

}  // namespace xz_decode
