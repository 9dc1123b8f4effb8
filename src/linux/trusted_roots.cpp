/*
 * Supplies an empty list of system trusted roots on Linux.
 */
#include "shell/trusted_roots.hpp"

namespace norvane::shell {

std::vector<std::string> system_trusted_roots() {
    return {};
}

}  // namespace norvane::shell
