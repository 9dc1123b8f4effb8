#include <gtest/gtest.h>

#include "app/app_error.hpp"

using norvane::app::AppError;

// The debug text ends up on a terminal: no byte of the detail may act as a control there.
TEST(AppErrorDebug, EscapesEveryControlCharacter) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", R"(Ui("plain"))"},
        {"a \"q\" \\ b", R"(Ui("a \"q\" \\ b"))"},
        {"l1\nl2\r\t", R"(Ui("l1\nl2\r\t"))"},
        {std::string("nul\0end", 7), R"(Ui("nul\0end"))"},
        {"\x1b[2Jclear\x07\x7f", R"(Ui("\u{1b}[2Jclear\u{7}\u{7f}"))"},
        {"c1 \xc2\x9b"
         "31m",
         R"(Ui("c1 \u{9b}31m"))"},
        {"中文 \xc2\xa0ok", "Ui(\"中文 \xc2\xa0ok\")"},
    };
    for (const auto& [text, debug] : cases) EXPECT_EQ((AppError{AppError::Kind::Ui, text}.debug()), debug);
    EXPECT_EQ((AppError{AppError::Kind::Gotify, "ws thread spawn: x"}.debug()), R"(Gotify("ws thread spawn: x"))");
}
