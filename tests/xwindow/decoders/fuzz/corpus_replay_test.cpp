// Under a compiler without libFuzzer: replays the corpus and the decoder tests' own pictures
// through the fuzz entry, and a fixed-seed sweep of byte mutations of each, so CI exercises the
// same code. A crash or a broken promise aborts the test.
#include <cstdint>

#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using testing_support::FuzzInput;

std::vector<FuzzInput> seeds() {
  std::vector<FuzzInput> all = testing_support::readFuzzCorpus(IMAGE_CORPUS_DIR);
  for (FuzzInput& picture : testing_support::readFuzzCorpus(IMAGE_FIXTURE_DIR)) {
    all.push_back(std::move(picture));
  }
  return all;
}

TEST(ImageCorpus, SeedsRunClean) {
  const auto corpus = seeds();
  ASSERT_GE(corpus.size(), 20u);
  for (const auto& seed : corpus) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  LLVMFuzzerTestOneInput(nullptr, 0);
}

TEST(ImageCorpus, MutatedSeedsRunClean) {
  testing_support::replayMutations(seeds(), 200, [](const FuzzInput& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
  });
}

}  // namespace
