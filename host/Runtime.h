// The object runtime as the deliverables reach it: its types, the functions that define and look
// up classes, and the backend that sends messages. Each build takes its own backend: GCC's runtime
// on the simulated device, Apple's on the phone. Nothing outside host/ names either one.
#pragma once

namespace host {

// Converts between function pointer types through the generic one, as IMP calls need.
template <class To, class From>
inline To functionCast(From function) {
    return reinterpret_cast<To>(reinterpret_cast<void (*)()>(function));
}

}  // namespace host

#if defined(__APPLE__)
#include "host/AppleRuntime.h"
#else
#include "host/GnuRuntime.h"
#endif
