// Foundation figures, each beside a baseline measured in the same run:
// - the file checksum functions with their fixed chunk sizes on a 64 MiB file, beside one direct
//   zlib / OpenSSL pass over the same file with large reads;
// - log records per second from 8 writer threads, beside 8 threads formatting the same lines into
//   one mutex-guarded file themselves;
// - task-queue post-to-run latency (p50, p99), beside a bare condition-variable hand-off between
//   two threads;
// - one look of the daemon's process watch for the two sharing application names (CPU time, with
//   the number of processes on the machine): the watch that keeps the processes' name files open
//   between looks (with no process started in between, and after one started), and a single look
//   that opens them, beside one pass reading every process's executable link.
#include <dirent.h>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "foundation/checksums.h"
#include "foundation/files.h"
#include "foundation/log.h"
#include "foundation/process_control.h"
#include "foundation/task_queue.h"

namespace {

constexpr std::size_t kFileBytes = 64u << 20;

// A scratch folder and a 64 MiB file of pseudo-random bytes, made once per run; the folder goes
// at the end of the run.
const std::string& scratchDir() {
  static const bench::ScratchFolder folder;
  return folder.path();
}

const std::string& bigFile() {
  static const std::string path = [] {
    const std::string file = scratchDir() + "/big.bin";
    std::vector<char> bytes(kFileBytes);
    std::uint32_t x = 2463534242u;
    for (auto& b : bytes) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      b = static_cast<char>(x);
    }
    if (!writeFile(file, bytes.data(), static_cast<int>(bytes.size()))) bench::setupFailed("cannot write " + file);
    return file;
  }();
  return path;
}

void setFileBytes(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFileBytes));
}

void Checksum_getFileCRC32(benchmark::State& state) {
  const std::string& file = bigFile();
  for (auto _ : state) benchmark::DoNotOptimize(getFileCRC32(file));
  setFileBytes(state);
}

void Checksum_calcFileCRC32AndMd5(benchmark::State& state) {
  const std::string& file = bigFile();
  for (auto _ : state) {
    std::string md5;
    unsigned crc = 0;
    benchmark::DoNotOptimize(calcFileCRC32AndMd5(file, md5, crc));
  }
  setFileBytes(state);
}

void Checksum_getFileMd5(benchmark::State& state) {
  const std::string& file = bigFile();
  for (auto _ : state) benchmark::DoNotOptimize(getFileMd5(file));
  setFileBytes(state);
}

// Baseline: one pass with 1 MiB reads straight into zlib's crc32 and OpenSSL's MD5.
void Checksum_baseline_directCrc32AndMd5(benchmark::State& state) {
  const std::string& file = bigFile();
  std::vector<unsigned char> buffer(1u << 20);
  for (auto _ : state) {
    FILE* in = std::fopen(file.c_str(), "rb");
    EVP_MD_CTX* md5 = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md5, EVP_md5(), nullptr);
    uLong crc = crc32(0, nullptr, 0);
    for (std::size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0;) {
      crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
      EVP_DigestUpdate(md5, buffer.data(), n);
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    EVP_DigestFinal_ex(md5, digest, &length);
    EVP_MD_CTX_free(md5);
    std::fclose(in);
    benchmark::DoNotOptimize(crc);
    benchmark::DoNotOptimize(digest);
  }
  setFileBytes(state);
}

BENCHMARK(Checksum_getFileCRC32)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Checksum_calcFileCRC32AndMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Checksum_getFileMd5)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Checksum_baseline_directCrc32AndMd5)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kWriters = 8;
constexpr int kRecordsPerWriter = 20000;

// 8 threads log through the queue; the figure includes the storage thread writing every line
// (the storage is stopped at the end of each round, which waits until all is written).
void Log_8WritersToFile(benchmark::State& state) {
  openLogChannel(1, "bench", 1 << 30, 1, scratchDir());
  for (auto _ : state) {
    startLogStorage(scratchDir());
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
      writers.emplace_back([t] {
        for (int i = 0; i < kRecordsPerWriter; ++i) logWrite('D', "BENCH", "writer %d record %d", t, i);
      });
    }
    for (auto& writer : writers) writer.join();
    stopLogStorage();
  }
  state.SetItemsProcessed(state.iterations() * kWriters * kRecordsPerWriter);
}

// Baseline: the same lines formatted and written by the 8 threads themselves, one mutex.
void Log_baseline_8WritersFprintf(benchmark::State& state) {
  FILE* out = std::fopen((scratchDir() + "/baseline.log").c_str(), "ab");
  std::mutex mutex;
  for (auto _ : state) {
    std::vector<std::thread> writers;
    for (int t = 0; t < kWriters; ++t) {
      writers.emplace_back([&, t] {
        for (int i = 0; i < kRecordsPerWriter; ++i) {
          char line[128];
          const int n = std::snprintf(line, sizeof line, "00-00 00:00:00.000 D/BENCH(1:%d)[%.7d]: writer %d record %d\r\n", t, i, t, i);
          std::lock_guard<std::mutex> lock(mutex);
          std::fwrite(line, 1, n, out);
          std::fflush(out);
        }
      });
    }
    for (auto& writer : writers) writer.join();
  }
  std::fclose(out);
  state.SetItemsProcessed(state.iterations() * kWriters * kRecordsPerWriter);
}

BENCHMARK(Log_8WritersToFile)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(Log_baseline_8WritersFprintf)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
  std::sort(micros.begin(), micros.end());
  state.counters["p50_us"] = micros[micros.size() / 2];
  state.counters["p99_us"] = micros[micros.size() * 99 / 100];
}

void TaskQueue_postToRunLatency(benchmark::State& state) {
  auto queue = createTaskQueue(true, "bench");
  std::vector<double> micros;
  std::mutex mutex;
  std::condition_variable ran;
  for (auto _ : state) {
    bool done = false;
    const auto posted = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point started;
    queue->post([&] {
      started = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      done = true;
      ran.notify_one();
    });
    std::unique_lock<std::mutex> lock(mutex);
    ran.wait(lock, [&] { return done; });
    micros.push_back(std::chrono::duration<double, std::micro>(started - posted).count());
  }
  reportPercentiles(state, micros);
}

// Baseline: a bare hand-off to a waiting thread through a condition variable.
void TaskQueue_baseline_conditionHandOff(benchmark::State& state) {
  std::mutex mutex;
  std::condition_variable wake, ran;
  bool pending = false, done = false, quit = false;
  std::chrono::steady_clock::time_point started;
  std::thread worker([&] {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      wake.wait(lock, [&] { return pending || quit; });
      if (quit) return;
      pending = false;
      started = std::chrono::steady_clock::now();
      done = true;
      ran.notify_one();
    }
  });
  std::vector<double> micros;
  for (auto _ : state) {
    std::unique_lock<std::mutex> lock(mutex);
    done = false;
    pending = true;
    const auto posted = std::chrono::steady_clock::now();
    wake.notify_one();
    ran.wait(lock, [&] { return done; });
    micros.push_back(std::chrono::duration<double, std::micro>(started - posted).count());
  }
  {
    std::lock_guard<std::mutex> lock(mutex);
    quit = true;
  }
  wake.notify_one();
  worker.join();
  reportPercentiles(state, micros);
}

BENCHMARK(TaskQueue_postToRunLatency)->Iterations(20000);
BENCHMARK(TaskQueue_baseline_conditionHandOff)->Iterations(20000);

const std::vector<std::string> kAppNames = {"Quorvane Zorbelle.exe", "Quorvane Zub.exe"};

// As the daemon looks, once a second: the name files kept open by the previous look.
void ProcessLook_sharingAppNames(benchmark::State& state) {
  ProcessNameWatch watch;
  benchmark::DoNotOptimize(watch.find(kAppNames, true));
  for (auto _ : state) benchmark::DoNotOptimize(watch.find(kAppNames, true));
}

// The same, when some process started since the previous look (here a thread of this one, which
// takes an id too): the look lists /proc again.
void ProcessLook_sharingAppNamesAfterAStart(benchmark::State& state) {
  ProcessNameWatch watch;
  benchmark::DoNotOptimize(watch.find(kAppNames, true));
  for (auto _ : state) {
    state.PauseTiming();
    std::thread([] {}).join();
    state.ResumeTiming();
    benchmark::DoNotOptimize(watch.find(kAppNames, true));
  }
}

void ProcessLook_sharingAppNamesSingleLook(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(findProcessesByNames(kAppNames, true));
}

// Baseline: every process's executable link read and its file name compared with both names.
void ProcessLook_baseline_everyExecutableLink(benchmark::State& state) {
  std::size_t processes = 0;
  for (auto _ : state) {
    std::vector<pid_t> found;
    processes = 0;
    DIR* proc = ::opendir("/proc");
    while (const dirent* entry = proc != nullptr ? ::readdir(proc) : nullptr) {
      if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
      ++processes;
      char target[4096];
      const ssize_t length = ::readlink(("/proc/" + std::string(entry->d_name) + "/exe").c_str(), target, sizeof target);
      if (length <= 0) continue;
      std::string file(target, static_cast<std::size_t>(length));
      if (file.ends_with(" (deleted)")) file.resize(file.size() - 10);
      file = file.substr(file.rfind('/') + 1);
      if (std::find(kAppNames.begin(), kAppNames.end(), file) != kAppNames.end()) found.push_back(std::atoi(entry->d_name));
    }
    if (proc != nullptr) ::closedir(proc);
    benchmark::DoNotOptimize(found);
  }
  state.counters["processes"] = static_cast<double>(processes);
}

BENCHMARK(ProcessLook_sharingAppNames)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(ProcessLook_sharingAppNamesAfterAStart)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(ProcessLook_sharingAppNamesSingleLook)->Unit(benchmark::kMicrosecond)->MinTime(2);
BENCHMARK(ProcessLook_baseline_everyExecutableLink)->Unit(benchmark::kMicrosecond)->MinTime(2);

}  // namespace
