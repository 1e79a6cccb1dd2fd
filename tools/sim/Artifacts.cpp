#include "tools/sim/Artifacts.h"

namespace sim {

device::Artifacts builtArtifacts() {
    return device::Artifacts{FERROWICK_EXTENSION_PATH, FERROWICK_SWITCH_PATH,
                             FERROWICK_EXTENSION_FILTER, FERROWICK_SWITCH_INFO,
                             FERROWICK_ARTWORK_DIR};
}

}  // namespace sim
