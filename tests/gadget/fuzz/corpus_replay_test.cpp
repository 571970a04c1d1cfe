// Under a compiler without libFuzzer: replays the seed corpus through the fuzz entry, and a
// fixed-seed sweep of byte mutations of each seed, so CI exercises the same code.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include <gtest/gtest.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

std::vector<std::vector<uint8_t>> seeds() {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(GADGET_CORPUS_DIR)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  std::vector<std::vector<uint8_t>> out;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

TEST(CombCorpus, SeedsRunClean) {
  const auto corpus = seeds();
  ASSERT_GE(corpus.size(), 6u);
  for (const auto& seed : corpus) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  LLVMFuzzerTestOneInput(nullptr, 0);
}

TEST(CombCorpus, MutatedSeedsRunClean) {
  std::mt19937 random(20261212);
  for (const auto& seed : seeds()) {
    for (int round = 0; round < 200; ++round) {
      std::vector<uint8_t> input = seed;
      const int edits = 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const size_t at = random() % input.size();
        switch (random() % 3) {
          case 0: input[at] = static_cast<uint8_t>(random()); break;
          case 1: input[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
          default: input.resize(at); break;
        }
      }
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
}

}  // namespace
