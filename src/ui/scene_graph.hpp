#pragma once
// Which renderer Qt Quick draws the window with.

namespace norvane::ui {

// Before the first window: Qt Quick's software renderer, unless the user asked for another one
// through QT_QUICK_BACKEND or QSG_RHI_BACKEND. The window is flat colours, text and a few small
// pictures; the raster renderer draws them on the UI thread with partial updates, starts without
// loading a GPU driver (or, without a GPU, a GPU emulator such as llvmpipe) and keeps the
// driver's memory out of the process.
void choose_scene_graph();

}  // namespace norvane::ui
