#include "foundation/checksums.h"

#include <openssl/evp.h>
#include <sys/types.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "foundation/files.h"

namespace {

struct FileCloser {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Chunk sizes of the file functions. Each file function reads through a stack buffer of its size.
constexpr std::size_t kCrcChunk = 4096;
constexpr std::size_t kCombinedChunk = 2048;
constexpr std::size_t kMd5Chunk = 32;

// An MD5 computation in progress. ok() turns false for good when the crypto library refuses.
class Md5 {
 public:
  Md5() : context_(EVP_MD_CTX_new()) {
    ok_ = context_ && EVP_DigestInit_ex(context_.get(), EVP_md5(), nullptr) == 1;
  }

  void update(const void* data, std::size_t length) {
    if (ok_ && length > 0) ok_ = EVP_DigestUpdate(context_.get(), data, length) == 1;
  }

  // The upper-case hex text of the digest; "" when the library failed at any step.
  std::string finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (!ok_ || EVP_DigestFinal_ex(context_.get(), digest, &size) != 1) return {};
    ok_ = false;  // a context is finished only once
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
      text.push_back(kDigits[digest[i] >> 4]);
      text.push_back(kDigits[digest[i] & 0x0F]);
    }
    return text;
  }

 private:
  struct ContextFree {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, ContextFree> context_;
  bool ok_ = false;
};

char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

extern "C" std::uint32_t calc_crc32(std::uint32_t crc, const unsigned char* data, unsigned length) {
  // zlib answers its initial value, not `crc`, for null data.
  if (data == nullptr || length == 0) return crc;
  return static_cast<std::uint32_t>(::crc32(crc, data, length));
}

std::uint32_t getFileCRC32(const std::string& path) {
  if (!pathFileExist(path)) return 0;
  const std::uint32_t size = pathFileSize(path);
  FilePtr file(open_file(path, "rb"));
  if (!file) return 0;
  unsigned char buffer[kCrcChunk];
  std::uint32_t crc = 0;
  std::uint64_t count = 0;
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    crc = calc_crc32(crc, buffer, static_cast<unsigned>(n));
    count += n;
    if (n < sizeof buffer) break;
  }
  return count == size ? crc : 0;
}

bool calcFileCRC32AndMd5(const std::string& path, std::string& md5, unsigned& crc) {
  FilePtr file(open_file(path, "rb"));
  if (!file) return false;
  if (::fseeko(file.get(), 0, SEEK_END) != 0) return false;
  const off_t size = ::ftello(file.get());
  if (size < 0 || ::fseeko(file.get(), 0, SEEK_SET) != 0) return false;

  std::uint64_t remaining = static_cast<std::uint64_t>(size);
  std::uint32_t sum = 0;
  Md5 digest;
  unsigned char buffer[kCombinedChunk];
  // Never asks for more than the size taken at the start, so a file that grows meanwhile is
  // checked over its first `size` bytes.
  while (remaining > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, sizeof buffer));
    const std::size_t n = std::fread(buffer, 1, want, file.get());
    if (n == 0) break;
    digest.update(buffer, n);
    sum = calc_crc32(sum, buffer, static_cast<unsigned>(n));
    remaining -= n;
  }
  md5 = digest.finishHex();
  crc = sum;
  return remaining == 0 && !md5.empty();
}

std::string calcMd5Hex(const void* data, unsigned length) {
  Md5 digest;
  if (data != nullptr) digest.update(data, length);
  return digest.finishHex();
}

std::string getFileMd5(const std::string& path) {
  if (!pathFileExist(path)) return {};
  FilePtr file(open_file(path, "rb"));
  if (!file) return {};
  Md5 digest;
  unsigned char buffer[kMd5Chunk];
  for (;;) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
    if (n == 0) break;
    digest.update(buffer, n);
  }
  // A read error must not pass for the digest of a shorter file.
  if (std::ferror(file.get())) return {};
  return digest.finishHex();
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}
