#include "extension/ExtensionState.h"

namespace ferrowick {

ExtensionState state{};

}  // namespace ferrowick
