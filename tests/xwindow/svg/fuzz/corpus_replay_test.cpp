// Under a compiler without libFuzzer: replays the corpus (../../corpus/svg) and the fixture icons
// through the SVG fuzz entry, a fixed-seed sweep of byte mutations of each, and the large hostile
// inputs that are made here rather than kept as files. A crash, a hang (the test's time-out) or a
// broken promise fails the test.
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "support/fuzz_corpus.h"
#include "support/xlog_capture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using testing_support::FuzzInput;

std::vector<FuzzInput> seeds() {
  std::vector<FuzzInput> all = testing_support::readFuzzCorpus(SVG_CORPUS_DIR);
  for (FuzzInput& icon : testing_support::readFuzzCorpus(SVG_ICON_DIR)) all.push_back(std::move(icon));
  return all;
}

void run(const std::string& text) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string repeated(const std::string& piece, int times) {
  std::string text;
  text.reserve(piece.size() * times);
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

TEST(SvgCorpus, SeedsRunClean) {
  testing_support::ToolkitLogCapture log;  // keeps the warnings off the output
  const auto corpus = seeds();
  ASSERT_GE(corpus.size(), 12u);
  for (const auto& seed : corpus) LLVMFuzzerTestOneInput(seed.data(), seed.size());
  LLVMFuzzerTestOneInput(nullptr, 0);
}

TEST(SvgCorpus, MutatedSeedsRunClean) {
  testing_support::ToolkitLogCapture log;
  testing_support::replayMutations(seeds(), 40, [](const FuzzInput& input) {
    LLVMFuzzerTestOneInput(input.data(), input.size());
  });
}

TEST(SvgCorpus, ElementsNested100000DeepEndCleanly) {
  testing_support::ToolkitLogCapture log;
  run("<svg width=\"8\" height=\"8\">" + repeated("<g>", 100000) + "<rect width=\"4\" height=\"4\" fill=\"#000000\"/>" +
      repeated("</g>", 100000) + "</svg>");
  EXPECT_TRUE(log.contains("deeper than 64 levels"));
}

TEST(SvgCorpus, OneMebibyteAndOneByteIsRefused) {
  testing_support::ToolkitLogCapture log;
  const std::string head = "<svg width=\"8\" height=\"8\"><rect width=\"4\" height=\"4\" fill=\"#000000\"/>";
  run(head + std::string(1024 * 1024 + 1 - head.size() - 6, ' ') + "</svg>");
  EXPECT_TRUE(log.contains("over the limit of 1048576"));
}

TEST(SvgCorpus, APathOf200000PointsEndsCleanly) {
  run("<svg width=\"100\" height=\"100\"><path stroke=\"#000000\" fill=\"#FF0000\" d=\"M0 0" +
      repeated(" 9 99 99 9", 100000) + "\"/></svg>");
}

// Thousands of references that find nothing, and thousands that do: each is looked up in the
// document's index, not by a walk over every node parsed so far.
TEST(SvgCorpus, ManyReferencesAreLookedUpQuickly) {
  run("<svg width=\"8\" height=\"8\">" + repeated("<rect id=\"r\" width=\"1\" height=\"1\"/>", 15000) +
      repeated("<use xlink:href=\"#missing\"/>", 15000) + repeated("<rect fill=\"url(#nothing)\"/>", 5000) + "</svg>");
  run("<svg width=\"8\" height=\"8\"><path id=\"p\" d=\"M0 0 L1 1\"/>" + repeated("<use xlink:href=\"#p\"/>", 30000) +
      "</svg>");
}

// One gradient of 60,000 stops filling 12,000 rectangles: each fill hands Cairo the stops again,
// and Cairo takes each in time linear in those before it. Without the bound on stops this draw
// runs for many minutes.
TEST(SvgCorpus, AGradientOfManyStopsFillingManyShapesEnds) {
  testing_support::ToolkitLogCapture log;
  run("<svg width=\"8\" height=\"8\"><linearGradient id=\"g\">" + repeated("<stop/>", 60000) + "</linearGradient>" +
      repeated("<rect width=\"60\" height=\"60\" fill=\"url(#g)\"/>", 12000) + "</svg>");
  EXPECT_TRUE(log.contains("lineargradient element keeps its first 64 stops"));
}

}  // namespace
