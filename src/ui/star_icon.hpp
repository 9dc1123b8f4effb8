#pragma once
// The empty list's four-pointed star, painted by the program: a shape module of its own would be
// loaded at start for this one picture (measured: 5 to 12 ms more to the first frame and 0.1 MiB).
#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace norvane::ui {

class StarIcon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE set_color NOTIFY color_changed)

public:
    explicit StarIcon(QQuickItem* parent = nullptr);
    QColor color() const { return color_; }
    void set_color(const QColor& color);
    void paint(QPainter* painter) override;

signals:
    void color_changed();

private:
    QColor color_;
};

}  // namespace norvane::ui
