#include "tools/sim/booted/EraseRoot.h"

namespace sim {

void eraseRoot(device::FileSystem& root) {
    root.removeAll("/var");
}

}  // namespace sim
