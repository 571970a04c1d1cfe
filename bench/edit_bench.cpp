// Edit figures, each beside a baseline measured in the same run:
// - one unit typed and deleted again in the middle of a 5,000-line multi-line field (the text,
//   its display lines and the caret brought up to date each time), beside one measure of the
//   whole text with the same measurer (the toolkit's renderer).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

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

}  // namespace

BENCHMARK(Edit_InsertAndDeleteMidText_5000Lines)->Unit(benchmark::kMillisecond);
BENCHMARK(Edit_InsertAndDeleteMidText_5000Lines_baseline_measureWholeText)->Unit(benchmark::kMillisecond);
