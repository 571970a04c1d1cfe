// The widgets' redraw and relayout requests, served by the window layer: only a view on screen,
// in a shown window, is redrawn or laid out again; a request for any other view does nothing (it
// is laid out and drawn in full when its window is shown). UI thread only.
#pragma once

class xView;

// Redraws the view with the views above it (xView::invalidate).
void redrawView(xView* view);
// Lays the view (and a wrap_content parent) out again (xView::requestRelayout).
void relayoutView(xView* view);
