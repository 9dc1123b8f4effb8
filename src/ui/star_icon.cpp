#include "ui/star_icon.hpp"

#include <QPainter>
#include <QPolygonF>

namespace norvane::ui {

StarIcon::StarIcon(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
}

void StarIcon::set_color(const QColor& color) {
    if (color == color_) return;
    color_ = color;
    emit color_changed();
    update();
}

void StarIcon::paint(QPainter* painter) {
    // The star's points on a 48 x 48 grid: the tips at the edges' middles, the waist 4 units off
    // the centre lines.
    static const QPolygonF star{{24, 0}, {28, 20}, {48, 24}, {28, 28}, {24, 48}, {20, 28}, {0, 24}, {20, 20}};
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    painter->setBrush(color_);
    painter->scale(width() / 48.0, height() / 48.0);
    painter->drawPolygon(star);
}

}  // namespace norvane::ui
