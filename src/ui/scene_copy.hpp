#pragma once
// A flat copy of what the window shows: every rectangle, text, text field and picture on the
// screen, at its place, with its colours and fonts, as one QML file with no bindings, models or
// program behind it. Loaded in a bare Qt Quick window it draws the same frame, so it measures what
// the design itself costs to start and to paint, apart from the program that makes it.
#include <QString>

#include "common/result.hpp"

class QQmlEngine;
class QQuickWindow;

namespace norvane::ui {

// Writes the copy of the window as it stands to `path` (pictures beside it, as `name-N.png`).
// The list's rows lie in one item whose y moves down one row and back as a `counter.count`, if the
// loading window gives one, turns odd and even: a window that repaints its whole list as often.
Status write_scene_copy(QQuickWindow& window, QQmlEngine& engine, const QString& path);

}  // namespace norvane::ui
