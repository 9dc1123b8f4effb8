/*
 * Gives each scheme its fixed lower-case word; a value outside the enum also comes out as
 * "no_preference".
 */
#include "shell/system_theme.hpp"

namespace norvane::shell {

std::string_view system_scheme_name(SystemScheme scheme) {
    switch (scheme) {
        case SystemScheme::light: return "light";
        case SystemScheme::dark: return "dark";
        case SystemScheme::no_preference: break;
    }
    return "no_preference";
}

}  // namespace norvane::shell
