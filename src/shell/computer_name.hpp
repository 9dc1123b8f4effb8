#pragma once
#include <string>

#include "common/result.hpp"

namespace norvane::shell {

// This computer's name as its user knows it, in UTF-8, for labels such as the name of a client made on
// the server for this computer. Windows: the DNS host name (GetComputerNameExW), else the NetBIOS name.
// Linux: gethostname; a name that is not UTF-8 is an error rather than a label with broken text.
Result<std::string> computer_name();

}  // namespace norvane::shell
