#include "tools/sim/Artifacts.h"

namespace sim {

device::Artifacts builtArtifacts() {
    return device::Artifacts{FERROWICK_EXTENSION_PATH, FERROWICK_SWITCH_PATH,
                             FERROWICK_RESOURCES_DIR, FERROWICK_ARTWORK_DIR};
}

}  // namespace sim
