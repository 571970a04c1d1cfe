// The widgets' redraw and relayout requests, served by the window layer: only a view on screen,
// in a shown window, is redrawn or laid out again; a request for any other view does nothing (it
// is drawn and laid out in full when its window is shown). The observer sees every request all
// the same, so that tests of views outside a window can tell which ones were made. UI thread only.
#pragma once

class xView;

// Redraws the view with the views above it (xView::invalidate).
void redrawView(xView* view);
// Lays the view (and a wrap_content parent) out again (xView::requestRelayout).
void relayoutView(xView* view);

// Sees every request: `relayout` false for a redraw. Null removes it.
using xViewRequestObserver = void (*)(xView* view, bool relayout);
void setViewRequestObserver(xViewRequestObserver observer);
