// The `help platform` page: what the simulated platform gives a file of the phone build to link
// against, read from the machine's own import table so that it cannot drift from what loads.
#pragma once

#include <string>

namespace sim {

// One line a library: its install name, then every symbol it exports, in order. Throws
// std::runtime_error when the machine cannot be opened (a tree built without the phone build).
std::string platformExportsList();

// The page: what the list means, and the list.
std::string platformHelpText();

}  // namespace sim
