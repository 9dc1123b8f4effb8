/*
 * Selects Qt Quick's software renderer unless either environment variable is set, even to an empty
 * value.
 */
#include "ui/scene_graph.hpp"

#include <QQuickWindow>
#include <QSGRendererInterface>

namespace norvane::ui {

void choose_scene_graph() {
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND")) return;
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

}  // namespace norvane::ui
