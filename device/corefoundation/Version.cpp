// The running system's Core Foundation version, set from the device profile at boot.
#include "host/Platform.h"

extern "C" {
double kCFCoreFoundationVersionNumber = 0.0;
}
