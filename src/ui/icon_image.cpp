/*
 * Turns picture bytes into a small PNG in three steps: the header is checked for format and size,
 * then the pixels are decoded, then they are encoded again. A step that fails gives an empty
 * string.
 */
#include "ui/icon_image.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

namespace norvane::ui {

std::string icon_png(std::string_view bytes, int side) {
    if (bytes.empty() || side <= 0) return {};
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer in(&data);
    in.open(QIODevice::ReadOnly);
    QImageReader reader(&in);
    // Only the three kinds the server accepts for pictures: no other reader sees the bytes.
    const QByteArray format = reader.format();
    if (format != "png" && format != "jpeg" && format != "gif") return {};
    const QSize full = reader.size();
    if (!full.isValid() || full.isEmpty() || full.width() > max_icon_source_side ||
        full.height() > max_icon_source_side)
        return {};
    // Scaling 400 by 2 to a side of 64 gives 64 by 0, which expandedTo lifts to 64 by 1. A picture
    // that already fits keeps its size.
    if (full.width() > side || full.height() > side)
        reader.setScaledSize(full.scaled(side, side, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    const QImage image = reader.read();
    if (image.isNull()) return {};
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    if (!writer.write(image)) return {};
    return std::string(out.constData(), static_cast<std::size_t>(out.size()));
}

}  // namespace norvane::ui
