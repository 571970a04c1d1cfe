// The label: one text in one font and colour, placed by a gravity inside a text rectangle,
// optionally wrapped into lines, and handed to an over-length effect (overlength_effects.h) when
// it does not fit. Texts are UTF-8 at the interface; measuring and wrapping work on UTF-16 and
// every length counts UTF-16 units. The base of the button. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xwindow/kernel/text_renderer.h"
#include "xwindow/kernel/xsignal.h"
#include "xwindow/widget/src/overlength_effects.h"
#include "xwindow/widget/src/xTextTranslate.h"
#include "xwindow/window/xView.h"

class xTextView : public xView, public xKernel::xSlotHandler, public xTextTranslate {
 public:
  xTextView();
  ~xTextView() override;

  // ---- Text ----

  // Offers the text to the translation hooks as a key; when none binds it, shows it as it is.
  virtual void setText(const std::string& text);
  // The same here; the edit view replaces it.
  virtual void updateText(const std::string& text);
  // A different text is stored and onTextChanged runs.
  void setTranslatedText(const std::string& text) override;
  // Clears the sizes and the shown text, emits the text-changed signal, refreshes the effect
  // without redrawing and asks for a relayout.
  virtual void onTextChanged();
  // A spare notification for derived views: no widget calls it.
  virtual void onSpareNotify() {}
  const std::string& getText() const { return m_text; }

  // ---- Look ----

  virtual void setTextColor(xColor color) { m_textColor = color; }
  xColor getTextColor() const { return m_textColor; }
  virtual void setWrapLimited(int width) { m_wrapLimited = width; }
  virtual void setWrapLimitedHeight(int height) { m_wrapLimitedHeight = height; }
  int getWrapLimitedHeight() const { return m_wrapLimitedHeight; }
  virtual void setMultiline(bool multiline) { m_bMultiline = multiline; }
  bool isMultiline() const { return m_bMultiline; }
  const xFont& getFont() const { return m_font; }
  int getGravity() const { return m_gravity; }
  // Where the text sits in its rectangle (gravity.h bits); a change redraws.
  void setGravity(int gravity);
  int getAlign() const { return m_align; }
  // Where the text is placed (view-local); it follows the local content rectangle unless set.
  void setTextRect(const xRect& rect);
  const xRect& getTextRect() const { return m_rectText; }

  // ---- Over-length effects ----

  // False when the current effect has `id` already. Otherwise the current one is deactivated;
  // 0 leaves none; any other id takes the view's effect of that id or makes one (none when the
  // registry does not know it) and refreshes it. True.
  virtual bool setOverLengthStyle(int id);
  COverLengthEffectBase* getOverLengthEffect() const { return m_pEffect; }
  // The view's effect of `id` when it has made one; null otherwise.
  COverLengthEffectBase* findOverLengthEffect(int id) const;
  // Switches every marquee of the view on or off.
  void enableScrollEffect(bool enable);
  // The current effect is deactivated and activated again with whether the text overflows; a
  // false answer redraws when `redraw` is set.
  void refreshEffect(bool redraw);

  // ---- Measurement ----

  // The shown text: laid out (wrapped when multiline), then transformed by the effect when it
  // does not fit. Cached until a change.
  virtual std::string getDisplayText();
  virtual std::u16string getDisplayTextW();
  // The size of the raw text and of the shown text, cached.
  xPoint getTextSize();
  xPoint getDisplayTextSize();
  // The view's gravity and align, or the effect's hints while the text does not fit.
  int getEffectiveGravity();
  int getEffectiveAlign();
  // The local rectangle moved by the effect's draw offset.
  virtual xRect getTextOffsetRect();

  // Draws the shown text into the text rectangle in `color`.
  void paintText(xPainter& painter, xColor color);

  // ---- xView ----

  void loadAttributes(pugi::xml_node element) override;
  int wrapContentWidth() override;
  int wrapContentHeight() override;
  bool onScaleChanged(float newScale, float oldScale) override;
  bool paintContent(xPainter& painter) override;
  bool onRectChanged(const xRect& oldRect) override;

  // (0, null, 0, view) on every change of the text.
  xSignal m_signalTextChanged;

 protected:
  // Forgets every measured size and the shown text.
  void clearCaches();
  // The UTF-16 form of the text, cached.
  const std::u16string& getWideText();
  // The effect of `id` of this view, made when it has none; null when the registry has none.
  COverLengthEffectBase* effectOf(int id);
  int scaledLogical(int value);

  std::string m_text;
  xColor m_textColor{0xFF000000};
  int m_gravity = 0x11;
  int m_align = 1;
  int m_wrapLimitedHeight = -1;
  int m_wrapLimited = -1;
  int m_textSize = 20;
  float m_scale = 0;  // the last scale the view learnt; 0 before
  xFont m_font;
  bool m_bMultiline = false;
  bool m_bCheckCutable = true;

 private:
  int onAppearChanged(xSignal* signal, int appeared, void* p1, int v2, void* p2);
  std::u16string layoutText();

  xPoint m_textSizeCache{-1, -1};
  std::u16string m_displayText;
  bool m_bDisplayValid = false;
  std::u16string m_wideText;
  bool m_bWideValid = false;
  xRect m_rectText;
  xPoint m_displaySize{-1, -1};
  COverLengthEffectBase* m_pEffect = nullptr;
  std::vector<std::unique_ptr<COverLengthEffectBase>> m_effects;
};

xView* createTextView();
