#include "json/writer.hpp"

namespace norvane::json {

std::string write_pretty(const Ordered& value) {
    // `strict` refuses invalid UTF-8 instead of writing a file that would not read back.
    return value.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
}

}  // namespace norvane::json
