// The widgets' redraw and relayout requests. Only a view on screen, in a window, is redrawn or laid
// out again; the window layer serves the requests (xView::invalidate, xView::requestRelayout) and
// until a view can reach its window they go to the observer, which tests install to see them.
// UI thread only.
#pragma once

class xView;

// Redraws the view alone.
void redrawView(xView* view);
// Lays the view (and a wrap_content parent) out again.
void relayoutView(xView* view);

// Sees every request: `relayout` false for a redraw. Null removes it.
using xViewRequestObserver = void (*)(xView* view, bool relayout);
void setViewRequestObserver(xViewRequestObserver observer);
