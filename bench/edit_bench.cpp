// Edit figures, each beside a baseline measured in the same run:
// - one unit typed and deleted again in the middle of a 5,000-line multi-line field (the text,
//   its display lines and the caret brought up to date each time), beside one measure of the
//   whole text with the same measurer (the toolkit's renderer);
// - the field's hit test of a point in the middle of a 5,000-unit line, beside the same hit
//   measured prefix by prefix, as the hit test did before it halved.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "foundation/strings.h"
#include "support/prefix_hit_test.h"
#include "xwindow/imeedit/src/xEditTextView.h"
#include "xwindow/widget/src/text_fit.h"
#include "xwindow/window/xWindowManager.h"

namespace {

constexpr int kLines = 5000;

std::string fieldText() {
  std::string text;
  for (int line = 0; line < kLines; ++line) {
    if (line > 0) text += '\n';
    text += "line " + std::to_string(line) + ": 设备无法连接，请检查网络";
  }
  return text;
}

// A current window manager and the field, 800 x 600 pixels.
struct Ground {
  Ground() {
    setCurrentWindowManager(&manager);
    edit = std::make_unique<xEditTextView>();
    edit->setMultiline(true);
    edit->m_width = 800;
    edit->m_height = 600;
    manager.layoutViewInBoundRect(edit.get(), xRect{0, 0, 800, 600});
    edit->setText(fieldText());
  }
  xWindowManager manager;
  std::unique_ptr<xEditTextView> edit;
};

Ground& ground() {
  static Ground instance;
  return instance;
}

constexpr int kLineUnits = 5000;

// A single-line field holding one line of kLineUnits units of Chinese and Latin text, and the x of
// the middle of that line.
struct LongLine {
  LongLine() {
    setCurrentWindowManager(&ground().manager);
    std::u16string text;
    for (int i = 0; text.size() < static_cast<std::size_t>(kLineUnits); ++i) {
      text += utf8ToWide("item " + std::to_string(i) + " 设备无法连接，请检查网络 ");
    }
    text.resize(kLineUnits);
    edit = std::make_unique<xEditTextView>();
    edit->m_width = 800;
    edit->m_height = 30;
    ground().manager.layoutViewInBoundRect(edit.get(), xRect{0, 0, 800, 30});
    edit->setText(wideToUtf8(text));
    middle = measureWide(text, edit->getFont()).x / 2;
  }
  std::unique_ptr<xEditTextView> edit;
  int middle = 0;
};

LongLine& longLine() {
  static LongLine instance;
  return instance;
}

void Edit_InsertAndDeleteMidText_5000Lines(benchmark::State& state) {
  xEditTextView& edit = *ground().edit;
  edit.setCursor(edit.getTextLength(true) / 2);
  for (auto _ : state) {
    benchmark::DoNotOptimize(edit.insertText(u"x"));
    benchmark::DoNotOptimize(edit.deleteChar(true, true));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 2);
}

void Edit_InsertAndDeleteMidText_5000Lines_baseline_measureWholeText(benchmark::State& state) {
  xEditTextView& edit = *ground().edit;
  const std::u16string text = edit.getWideEditText();
  for (auto _ : state) benchmark::DoNotOptimize(measureWide(text, edit.getFont()));
}

void Edit_HitTestLine_5000Units(benchmark::State& state) {
  LongLine& line = longLine();
  CTextDocument& document = line.edit->document();
  for (auto _ : state) benchmark::DoNotOptimize(document.hitTestLine(0, kLineUnits, line.middle, 0, 0));
}

void Edit_HitTestLine_5000Units_baseline_prefixByPrefix(benchmark::State& state) {
  LongLine& line = longLine();
  const std::u16string text = line.edit->getWideEditText();
  const xFont& font = line.edit->getFont();
  for (auto _ : state) {
    benchmark::DoNotOptimize(testing_support::prefixByPrefixHit(kLineUnits, line.middle, 0, [&](int k) {
      return measureWide(text.substr(0, static_cast<std::size_t>(k)), font).x;
    }));
  }
}

}  // namespace

BENCHMARK(Edit_InsertAndDeleteMidText_5000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(Edit_InsertAndDeleteMidText_5000Lines_baseline_measureWholeText)->Unit(benchmark::kMillisecond);
BENCHMARK(Edit_HitTestLine_5000Units)->Unit(benchmark::kMillisecond);
BENCHMARK(Edit_HitTestLine_5000Units_baseline_prefixByPrefix)->Unit(benchmark::kMillisecond);
