/*
 * Turns a live Qt Quick window into the text of a standalone QML file. write_scene_copy() has a
 * Copier walk the item tree in painting order and append to out_, then writes the result. For each
 * item painted() supplies an opened body without its closing brace, and walk() adds place, size,
 * clip and opacity, nests the children and closes it. Pictures are saved during the walk, so they
 * are on disk before the QML file is opened.
 */
#include "ui/scene_copy.hpp"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QQmlEngine>
#include <QQmlFile>
#include <QQuickImageProvider>
#include <QQuickItem>
#include <QQuickWindow>
#include <QUrl>
#include <algorithm>

namespace norvane::ui {
namespace {

// A JavaScript string literal.
QString quoted(const QString& text) {
    // A JSON document has an array or object at its top, so the text goes in as a one-element
    // array and the brackets are cut off: a"b becomes ["a\"b"] and then "a\"b".
    const QByteArray json = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(json.mid(1, json.size() - 2));
}

QString colour(const QVariant& v) {
    // Alpha comes first, as QML reads eight-digit colours: half-transparent red is "#80ff0000".
    return quoted(v.value<QColor>().name(QColor::HexArgb));
}

QString number(double v) {
    // Ten significant digits, with a point as the decimal sign in every locale, as QML source
    // needs.
    return QString::number(v, 'g', 10);
}

// Makes one copy of one window. It keeps references to the window and the engine, so both must
// outlive it, and it reads live items, so it belongs on the GUI thread.
class Copier {
public:
    Copier(QQuickWindow& window, QQmlEngine& engine, const QString& path)
        : window_(window),
          engine_(engine),
          folder_(QFileInfo(path).absolutePath()),
          stem_(QFileInfo(path).completeBaseName()) {}

    QString copy() {
        out_ = QStringLiteral("import QtQuick\nimport QtQuick.Window\n\n");
        out_ += QStringLiteral("Window {\n    title: \"norvane-scene-copy\"\n    visible: true\n");
        out_ += QStringLiteral("    width: %1\n    height: %2\n    color: %3\n")
                    .arg(window_.width())
                    .arg(window_.height())
                    .arg(quoted(window_.color().name(QColor::HexArgb)));
        // The content item itself isn't written; the Window block takes its place, and positions
        // at the top level are relative to it.
        for (QQuickItem* child : painted_order(window_.contentItem())) walk(child, window_.contentItem(), 1, 1.0);
        out_ += QStringLiteral("}\n");
        return out_;
    }

private:
    // Children in the order they are painted: by z, then as declared.
    static QList<QQuickItem*> painted_order(QQuickItem* item) {
        QList<QQuickItem*> children = item->childItems();
        // The sort must be stable to keep declaration order among equal z. Since z isn't copied,
        // the order in which items are written is what stacks them in the copy.
        std::stable_sort(children.begin(), children.end(),
                         [](QQuickItem* a, QQuickItem* b) { return a->z() < b->z(); });
        return children;
    }

    // An enumeration property as QML names it: Text.ElideRight, Image.PreserveAspectFit.
    static QString enum_value(const QObject& o, const char* property, const char* type) {
        const QMetaObject* meta = o.metaObject();
        const QMetaProperty p = meta->property(meta->indexOfProperty(property));
        // A property that is no enumeration, or a value without a name of its own, has no key and
        // is written as a plain number.
        const char* key = p.isEnumType() ? p.enumerator().valueToKey(o.property(property).toInt()) : nullptr;
        return key ? QString::fromLatin1(type) + u'.' + QString::fromLatin1(key)
                   : QString::number(o.property(property).toInt());
    }

    static QString font_of(const QObject& o) {
        const QFont f = o.property("font").value<QFont>();
        QString s = QStringLiteral("font.family: %1; font.weight: %2").arg(quoted(f.family())).arg(f.weight());
        // Qt reports a pixel size of -1 for a font sized in points, so just the unit that was used
        // is written.
        if (f.pixelSize() > 0)
            s += QStringLiteral("; font.pixelSize: %1").arg(f.pixelSize());
        else
            s += QStringLiteral("; font.pointSize: %1").arg(number(f.pointSizeF()));
        if (f.italic()) s += QStringLiteral("; font.italic: true");
        if (f.letterSpacing() != 0) s += QStringLiteral("; font.letterSpacing: %1").arg(number(f.letterSpacing()));
        return s;
    }

    // What the item itself paints, as the body of its copy; empty when it paints nothing.
    QString painted(QQuickItem& item) {
        // The classes are matched by name because Qt keeps them in private headers; inherits()
        // also matches QML types built on them.
        if (item.inherits("QQuickRectangle")) {
            // A border never set reads as 1 pixel of opaque black but is not drawn; the window's
            // palette has no black borders.
            const QObject* border = item.property("border").value<QObject*>();
            const bool unset = border && border->property("width").toDouble() == 1 &&
                               border->property("color").value<QColor>() == QColor(Qt::black);
            const double border_width = border && !unset ? border->property("width").toDouble() : 0;
            const QColor fill = item.property("color").value<QColor>();
            // A rectangle that shows neither fill nor border counts as painting nothing, so walk()
            // drops it and attaches its children further up.
            if (fill.alpha() == 0 && border_width <= 0) return {};
            QString s = QStringLiteral("Rectangle { color: %1; radius: %2")
                            .arg(colour(item.property("color")))
                            .arg(number(item.property("radius").toDouble()));
            if (border_width > 0)
                s += QStringLiteral("; border.width: %1; border.color: %2")
                         .arg(number(border_width))
                         .arg(colour(border->property("color")));
            if (!item.antialiasing()) s += QStringLiteral("; antialiasing: false");
            return s;
        }
        if (item.inherits("QQuickText")) {
            // All values go in through one arg() call: with chained calls, a "%2" inside the
            // message text would be taken for a place to fill.
            QString s = QStringLiteral("Text { text: %1; textFormat: %2; color: %3; %4; elide: %5; wrapMode: %6")
                            .arg(quoted(item.property("text").toString()), enum_value(item, "textFormat", "Text"),
                                 colour(item.property("color")), font_of(item), enum_value(item, "elide", "Text"),
                                 enum_value(item, "wrapMode", "Text"));
            s += QStringLiteral("; horizontalAlignment: %1; verticalAlignment: %2")
                     .arg(enum_value(item, "horizontalAlignment", "Text"),
                          enum_value(item, "verticalAlignment", "Text"));
            // An unset limit reads as a huge number, so anything from a million up is left out.
            if (const int lines = item.property("maximumLineCount").toInt(); lines < 1'000'000)
                s += QStringLiteral("; maximumLineCount: %1").arg(lines);
            // 1.0 is Text's default, for which neither property is written.
            if (const double h = item.property("lineHeight").toDouble(); h != 1.0)
                s += QStringLiteral("; lineHeight: %1; lineHeightMode: %2")
                         .arg(number(h), enum_value(item, "lineHeightMode", "Text"));
            return s;
        }
        if (item.inherits("QQuickTextInput")) {
            return QStringLiteral("TextInput { text: %1; color: %2; %3")
                .arg(quoted(item.property("text").toString()), colour(item.property("color")), font_of(item));
        }
        if (item.inherits("QQuickImage")) return picture(item);
        // Other types are treated as painting nothing; walk() still goes through their children.
        return {};
    }

    // A picture is saved beside the copy, as the window's own image provider or file gives it.
    QString picture(QQuickItem& item) {
        const QUrl source = item.property("source").toUrl();
        const QSize wanted = item.property("sourceSize").toSize();
        QImage image;
        if (source.scheme() == QLatin1String("image")) {
            auto* provider = dynamic_cast<QQuickImageProvider*>(engine_.imageProvider(source.host()));
            QSize size;
            if (provider) image = provider->requestImage(source.path().mid(1), &size, wanted);
        } else {
            image.load(QQmlFile::urlToLocalFileOrQrc(source));
        }
        if (image.isNull()) return {};
        // The number is used up even if saving fails, so no name comes twice in one copy. The bare
        // name works as a source because QML resolves it against the folder of the file it stands
        // in.
        const QString name = QStringLiteral("%1-%2.png").arg(stem_).arg(pictures_++);
        if (!image.save(QDir(folder_).filePath(name))) return {};
        QString s =
            QStringLiteral("Image { source: %1; fillMode: %2").arg(quoted(name), enum_value(item, "fillMode", "Image"));
        if (wanted.isValid())
            s += QStringLiteral("; sourceSize.width: %1; sourceSize.height: %2")
                     .arg(wanted.width())
                     .arg(wanted.height());
        return s;
    }

    // The list's rows, as one item that moves down one row and back with the loading window's count.
    static QString rows_shift(QQuickItem& list) {
        QList<QQuickItem*> rows;
        for (QQuickItem* r : list.property("contentItem").value<QQuickItem*>()->childItems())
            if (r->isVisible() && r->height() > 0) rows.append(r);
        // A list view's child items needn't be in the order of their places, so they are sorted
        // from top to bottom.
        std::sort(rows.begin(), rows.end(), [](QQuickItem* a, QQuickItem* b) { return a->y() < b->y(); });
        // The distance between the first two tops includes any spacing: rows at 0 and 96 give 96.
        // A single row gives its own height, an empty list 0.
        const double pitch = rows.size() > 1 ? rows[1]->y() - rows[0]->y() : rows.isEmpty() ? 0 : rows[0]->height();
        // The typeof test lets the file load where no `counter` exists, since a bare unknown name
        // would throw. The "% 2" is JavaScript's remainder; with the space after the sign, arg()
        // doesn't take it for a place.
        return QStringLiteral(" + (typeof counter === \"undefined\" ? 0 : counter.count % 2) * %1").arg(number(pitch));
    }

    // Copies `item` and what it holds into the nearest copied ancestor, `anchor`. Items that paint
    // nothing and clip nothing are left out; their opacity goes on to what they hold.
    void walk(QQuickItem* item, QQuickItem* anchor, int depth, double opacity) {
        // Either condition hides everything below the item too, so the whole branch ends here.
        if (!item->isVisible() || item->opacity() <= 0) return;
        // Off the screen: left out, unless what it holds may reach beyond it.
        const QRectF on_screen = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // A clipping item can't show its children outside itself, so its own rectangle decides for
        // the branch.
        const bool may_hold_beyond = !item->clip() && !item->childItems().isEmpty();
        // An empty rectangle intersects nothing, so a childless item without a size is dropped
        // here as well.
        if (!may_hold_beyond && !on_screen.intersects(QRectF(0, 0, window_.width(), window_.height()))) return;
        // Gathers the opacity of ancestors left out of the copy: 0.5 in a left-out parent of 0.5
        // is written as 0.25.
        opacity *= item->opacity();
        // Set only when `item` is the content item of a list view, the one that holds the rows and
        // moves when scrolling.
        QQuickItem* list = item->parentItem() && item->parentItem()->inherits("QQuickListView") &&
                                   item == item->parentItem()->property("contentItem").value<QQuickItem*>()
                               ? item->parentItem()
                               : nullptr;
        QString body = painted(*item);
        // An item that only clips or moves what it holds is copied as a plain one (its body, like
        // every other, opens with a property of its own before the place and size).
        if (body.isEmpty() && (item->clip() || list)) body = QStringLiteral("Item { z: 0");
        if (body.isEmpty()) {
            // Same anchor and depth, as no block was opened for this item; its opacity goes along
            // in the product.
            for (QQuickItem* child : painted_order(item)) walk(child, anchor, depth, opacity);
            return;
        }
        // Mapped rather than read from x and y, because left-out items may lie between: x 10
        // inside a left-out item at x 20 becomes 30. A list's scroll position is included in the
        // same way.
        const QPointF at = item->mapToItem(anchor, QPointF(0, 0));
        const QString indent(depth * 4, u' ');
        out_ += indent + body;
        out_ += QStringLiteral("; x: %1; y: %2%3; width: %4; height: %5")
                    .arg(number(at.x()), number(at.y()), list ? rows_shift(*list) : QString(), number(item->width()),
                         number(item->height()));
        if (item->clip()) out_ += QStringLiteral("; clip: true");
        if (opacity < 1) out_ += QStringLiteral("; opacity: %1").arg(number(opacity));
        const QList<QQuickItem*> children = painted_order(item);
        if (children.isEmpty()) {
            out_ += QStringLiteral(" }\n");
            return;
        }
        out_ += u'\n';
        // This item is now the anchor. Its block already carries the opacity, which QML applies to
        // nested items, so theirs starts again at 1.
        for (QQuickItem* child : children) walk(child, item, depth + 1, 1.0);
        out_ += indent + QStringLiteral("}\n");
    }

    QQuickWindow& window_;
    QQmlEngine& engine_;
    QString folder_, stem_, out_;
    int pictures_ = 0;
};

}  // namespace

Status write_scene_copy(QQuickWindow& window, QQmlEngine& engine, const QString& path) {
    const QString text = Copier(window, engine, path).copy();
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return Err(file.errorString().toStdString());
    // flush() brings out errors of buffered data, such as a full disk, which closing the file in
    // the destructor would not report.
    if (file.write(text.toUtf8()) < 0 || !file.flush()) return Err(file.errorString().toStdString());
    return ok_status();
}

}  // namespace norvane::ui
