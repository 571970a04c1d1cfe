// Replaying a fuzz entry's corpus as an ordinary test, for builds without libFuzzer: the seed
// files, and the same fixed-seed sweep of byte mutations for every fuzz entry.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

namespace testing_support {

using FuzzInput = std::vector<std::uint8_t>;

// The regular files of `folder`, sorted by name, each read whole.
std::vector<FuzzInput> readFuzzCorpus(const std::filesystem::path& folder);

// Calls `entry` with `rounds` mutations of each seed: 1 to 8 edits of a random byte set, a bit
// flipped or the input cut short, from a fixed random seed so that every run is the same.
void replayMutations(const std::vector<FuzzInput>& seeds, int rounds,
                     const std::function<void(const FuzzInput&)>& entry);

}  // namespace testing_support
