#pragma once
// Times in the words the window shows them, for QML: the cards' "3 分钟前", the exact local date
// and time of the detail pane and a card's tip. Pure functions of their arguments; what "now" is
// comes from FeedState's clock, so that a binding on it is evaluated again at each tick.
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <cstdint>

namespace norvane::ui {

// Milliseconds from the instant `ms` (since 1970) to the start of the next minute, never 0: a
// tick at a minute's very start waits for the next one.
inline std::int64_t ms_to_next_minute(std::int64_t ms) {
    const std::int64_t into = ((ms % 60'000) + 60'000) % 60'000;
    return 60'000 - into;
}

class TimeWords : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;
    // Timestamps arrive as JavaScript numbers: exact for any instant a date can name.
    Q_INVOKABLE QString label(double timestamp, double now) const;
    Q_INVOKABLE QString exact(double timestamp) const;
};

}  // namespace norvane::ui
