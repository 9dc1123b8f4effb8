/*
 * Collects the compiled-in PNGs of one picture into a QIcon, skipping sizes the picture lacks; a
 * name with no files yields an icon without pictures.
 */
#include "icons/icons.hpp"

#include <QFile>
#include <QString>

namespace norvane::icons {

QIcon icon(std::string_view name, int largest) {
    QIcon out;
    const QString base =
        QStringLiteral(":/icons/") + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    for (int size : {16, 20, 22, 24, 32, 40, 48, 64, 128, 256, 512}) {
        // Sizes ascend, so the first one too large ends the search.
        if (size > largest) break;
        const QString file = base + QLatin1Char('-') + QString::number(size) + QStringLiteral(".png");
        if (QFile::exists(file)) out.addFile(file, QSize(size, size));
    }
    return out;
}

}  // namespace norvane::icons
