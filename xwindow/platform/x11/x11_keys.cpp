/*
 * Turns an X key event into a virtual key and its state bits into modifier flags. virtualKeyOf
 * tries its sources in a fixed order: keypad digits, a keysym table, then the Latin letter or
 * digit the key carries in some group. It looks the key up by keycode instead of using the text
 * the press types, so Shift and Caps Lock do not change the result.
 */
#include "xwindow/platform/x11/x11_keys.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <map>

#include "xwindow/platform/native_window.h"
#include "xwindow/platform/virtual_keys.h"

namespace xPlatform {

namespace {

int latinVirtualKey(KeySym keysym) {
  // Both cases meet on the capital's code: XK_c gives 'A' + 2, which is 'C'. The digit keysyms
  // already equal their ASCII codes.
  if (keysym >= XK_a && keysym <= XK_z) return static_cast<int>('A' + (keysym - XK_a));
  if (keysym >= XK_A && keysym <= XK_Z) return static_cast<int>(keysym);
  if (keysym >= XK_0 && keysym <= XK_9) return static_cast<int>(keysym);
  return 0;
}

const std::map<KeySym, int>& keysymTable() {
  // Built on the first call and shared by later ones, so lookups only read it.
  static const std::map<KeySym, int> table = [] {
    std::map<KeySym, int> t = {
        {XK_BackSpace, VK_BACK},     {XK_Tab, VK_TAB},           {XK_ISO_Left_Tab, VK_TAB},
        {XK_Return, VK_RETURN},      {XK_KP_Enter, VK_RETURN},   {XK_Shift_L, VK_SHIFT},
        {XK_Shift_R, VK_SHIFT},      {XK_Control_L, VK_CONTROL}, {XK_Control_R, VK_CONTROL},
        {XK_Alt_L, VK_MENU},         {XK_Alt_R, VK_MENU},        {XK_Meta_L, VK_MENU},
        {XK_Meta_R, VK_MENU},        {XK_Pause, VK_PAUSE},       {XK_Caps_Lock, VK_CAPITAL},
        {XK_Escape, VK_ESCAPE},      {XK_space, VK_SPACE},       {XK_KP_Space, VK_SPACE},
        {XK_Prior, VK_PRIOR},        {XK_KP_Prior, VK_PRIOR},    {XK_Next, VK_NEXT},
        {XK_KP_Next, VK_NEXT},       {XK_End, VK_END},           {XK_KP_End, VK_END},
        {XK_Home, VK_HOME},          {XK_KP_Home, VK_HOME},      {XK_Left, VK_LEFT},
        {XK_KP_Left, VK_LEFT},       {XK_Up, VK_UP},             {XK_KP_Up, VK_UP},
        {XK_Right, VK_RIGHT},        {XK_KP_Right, VK_RIGHT},    {XK_Down, VK_DOWN},
        {XK_KP_Down, VK_DOWN},       {XK_Insert, VK_INSERT},     {XK_KP_Insert, VK_INSERT},
        {XK_Delete, VK_DELETE},      {XK_KP_Delete, VK_DELETE},  {XK_Super_L, VK_LWIN},
        {XK_Super_R, VK_RWIN},       {XK_Menu, VK_APPS},         {XK_KP_Multiply, VK_MULTIPLY},
        {XK_KP_Add, VK_ADD},         {XK_KP_Subtract, VK_SUBTRACT}, {XK_KP_Decimal, VK_DECIMAL},
        {XK_KP_Divide, VK_DIVIDE},   {XK_Num_Lock, VK_NUMLOCK},  {XK_Scroll_Lock, VK_SCROLL},
    };
    // Both keysym ranges are contiguous: XK_KP_7 becomes VK_NUMPAD0 + 7 and XK_F12 becomes VK_F1 +
    // 11.
    for (int i = 0; i < 10; ++i) t[XK_KP_0 + static_cast<KeySym>(i)] = VK_NUMPAD0 + i;
    for (int i = 0; i < 12; ++i) t[XK_F1 + static_cast<KeySym>(i)] = VK_F1 + i;
    return t;
  }();
  return table;
}

}  // namespace

int virtualKeyOf(Display* display, const XKeyEvent& event) {
  const auto keycode = static_cast<KeyCode>(event.keycode);
  // The keypad first: its digits are not the digit row's.
  const KeySym shifted = XkbKeycodeToKeysym(display, keycode, 0, 1);
  // Mod2 is conventionally Num Lock. Without it the same key falls through to the table by its
  // unshifted keysym, so XK_KP_Home gives VK_HOME.
  if ((event.state & Mod2Mask) != 0 && shifted >= XK_KP_0 && shifted <= XK_KP_9) {
    return VK_NUMPAD0 + static_cast<int>(shifted - XK_KP_0);
  }
  const KeySym base = XkbKeycodeToKeysym(display, keycode, 0, 0);
  const auto& table = keysymTable();
  if (const auto found = table.find(base); found != table.end()) return found->second;
  // On a Cyrillic first group the unshifted keysym is no Latin letter, so the search goes on until
  // a group holds one.
  for (int group = 0; group < XkbNumKbdGroups; ++group) {
    const int letter = latinVirtualKey(XkbKeycodeToKeysym(display, keycode, static_cast<unsigned>(group), 0));
    if (letter != 0) return letter;
  }
  return 0;
}

// Mod1 counts as Alt and Mod4 as the Windows key, the usual X mapping; the Lock and Mod2 bits are
// dropped.
unsigned keyModifiersOf(unsigned state) {
  unsigned modifiers = 0;
  if ((state & ShiftMask) != 0) modifiers |= kModShift;
  if ((state & ControlMask) != 0) modifiers |= kModControl;
  if ((state & Mod1Mask) != 0) modifiers |= kModAlt;
  if ((state & Mod4Mask) != 0) modifiers |= kModWin;
  return modifiers;
}

}  // namespace xPlatform
