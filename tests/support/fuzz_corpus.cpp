/*
 * Loads a folder of seed inputs and feeds randomly altered copies of them to a callback. The
 * generator starts from a fixed number, so the same seeds in the same order give the same inputs
 * on each run.
 */
#include "support/fuzz_corpus.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace testing_support {

std::vector<FuzzInput> readFuzzCorpus(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back(entry.path());
  }
  // Directory order is unspecified, and all seeds draw from one random sequence, so the order
  // decides which edits each seed gets.
  std::sort(files.begin(), files.end());
  std::vector<FuzzInput> inputs;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return inputs;
}

void replayMutations(const std::vector<FuzzInput>& seeds, int rounds,
                     const std::function<void(const FuzzInput&)>& entry) {
  std::mt19937 random(20261212);
  for (const auto& seed : seeds) {
    for (int round = 0; round < rounds; ++round) {
      FuzzInput input = seed;
      // Between 1 and 8 edits, fewer if a cut empties the input.
      const int edits = 1 + static_cast<int>(random() % 8);
      for (int e = 0; e < edits && !input.empty(); ++e) {
        const std::size_t at = random() % input.size();
        switch (random() % 3) {
          case 0: input[at] = static_cast<std::uint8_t>(random()); break;
          case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
          // `at` is below the size, so this always shortens; 0 leaves nothing and ends the edits.
          default: input.resize(at); break;
        }
      }
      entry(input);
    }
  }
}

}  // namespace testing_support
