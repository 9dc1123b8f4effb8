// The detail pane's body as the window lays it out: each hostile body made safe by the core, then
// set on a Text item like the pane's own (the core's rich text with the theme's colours in place,
// word wrap, 600 px wide) and laid out. The time
// is what the UI thread spends from the core's call to a known content height.
//
// "pane/..." sets each body on a fresh Text item; a plain one is shown in pieces (feed::text_chunks)
// by a list that lays out the pieces on screen, here the first. "reused/..." sets it on one item that showed
// other bodies before, as a pane that keeps its Text does: Qt 6.4 then lays the document out again
// at every piece its importer inserts, which is quadratic in the pieces of a paragraph.
// The time includes writing the rich text from the safe form.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>

#include <chrono>
#include <memory>

#include "../feed/markdown_cases.hpp"
#include "feed/feed.hpp"
#include "feed/markdown.hpp"
#include "support/window_hooks.hpp"

namespace {

using namespace norvane;

// The window's colours in place of the rich text's placeholders, as the pane puts them.
QString with_colours(QString text) {
    for (auto name : feed::rich_text_placeholders) {
        const QString colour = name == "code_span" || name == "code_block" ? "background-color:#EEF0F3"
                               : name == "table_style"       ? "border-collapse:collapse; border-color:#DADDE2"
                               : name == "large_table_style" ? "border-style:solid; border-color:#DADDE2"
                                                             : "#EEF0F3";
        text.replace("\"@" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())) + "\"",
                     "\"" + colour + "\"");
    }
    return text;
}

// The pane's body texts: the rich one and the plain one shown instead of it.
struct Pane {
    QQmlEngine engine;
    std::unique_ptr<QQuickItem> markdown, plain;
    bool fresh = true;

    void make_items() {
        markdown.reset(make("Text { width: 600; wrapMode: Text.WordWrap; textFormat: Text.RichText }"));
        plain.reset(make("Text { width: 600; wrapMode: Text.WordWrap; textFormat: Text.PlainText }"));
    }
    QQuickItem* make(const char* qml) {
        QQmlComponent c(&engine);
        c.setData(QByteArray("import QtQuick\n") + qml, QUrl());
        auto* item = qobject_cast<QQuickItem*>(c.create());
        if (!item) qFatal("%s", qPrintable(c.errorString()));
        return item;
    }
    // Sets the texts as the pane does and returns the laid-out height.
    double show(const feed::PaneBody& body, const std::string& raw) {
        if (fresh || !markdown) make_items();
        markdown->setProperty("text", with_colours(QString::fromStdString(body.markdown)));
        // A plain body is shown as a list of pieces that lays out only those on screen: the first.
        const std::string_view first = body.markdown.empty() ? feed::text_chunks(raw).front() : std::string_view();
        plain->setProperty("text", QString::fromUtf8(first.data(), static_cast<qsizetype>(first.size())));
        return markdown->property("contentHeight").toDouble() + plain->property("contentHeight").toDouble();
    }
};

void pane(benchmark::State& state, const std::string& body, bool fresh) {
    window_hooks::init_offscreen_application();
    static Pane* p = new Pane;
    p->fresh = fresh;
    double height = 0;
    feed::PaneBody made;
    for (auto _ : state) {
        made = feed::pane_body(body, true);
        height = p->show(made, body);
        state.PauseTiming();
        p->show(feed::PaneBody{}, std::string());
        state.ResumeTiming();
    }
    state.counters["input_kb"] = static_cast<double>(body.size()) / 1024;
    state.counters["markdown_kb"] = static_cast<double>(made.safe_form.size()) / 1024;
    state.counters["rich_kb"] = static_cast<double>(made.markdown.size()) / 1024;
    state.counters["as_plain"] = made.plain_because_of_size ? 1 : 0;
    state.counters["height"] = height;
}

}  // namespace

// Within the bounds, the pieces the rich text draws as tables: quotes, code blocks and tables.
std::vector<std::pair<std::string, std::string>> styled_bodies() {
    // The largest table whose borders are collapsed (about 200 cells), and a far larger one.
    return {{"table_1500", bench::table(1500)},
            {"table_16k", bench::table(16 * 1024)},
            {"quotes_code_16k",
             bench::repeated("> quoted **words** and `code`\n\n```\nls -l /var/log\n```\n\n", 16 * 1024)}};
}

int main(int argc, char** argv) {
    for (auto& [name, body] : styled_bodies())
        benchmark::RegisterBenchmark(("pane/" + name).c_str(), pane, body, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (auto& [name, body] : bench::hostile_bodies())
        benchmark::RegisterBenchmark(("pane/" + name).c_str(), pane, body, true)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (auto& [name, body] : bench::hostile_bodies())
        if (name == "json_6k" || name == "report")
            benchmark::RegisterBenchmark(("reused/" + name).c_str(), pane, body, false)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
