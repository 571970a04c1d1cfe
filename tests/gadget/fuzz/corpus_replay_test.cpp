// Under a compiler without libFuzzer: replays the seed corpus through the fuzz entry, and a
// fixed-seed sweep of byte mutations of each seed, so CI exercises the same code.
#include <cstdint>

#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using testing_support::FuzzInput;

TEST(CombCorpus, SeedsRunClean) {
  const auto corpus = testing_support::readFuzzCorpus(GADGET_CORPUS_DIR);
  ASSERT_GE(corpus.size(), 6u);
  for (const auto& seed : corpus) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  LLVMFuzzerTestOneInput(nullptr, 0);
}

TEST(CombCorpus, MutatedSeedsRunClean) {
  testing_support::replayMutations(
      testing_support::readFuzzCorpus(GADGET_CORPUS_DIR), 200,
      [](const FuzzInput& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); });
}

}  // namespace
