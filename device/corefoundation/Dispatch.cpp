// dispatch_once_f: the device runs everything on one thread, so the token alone decides.
#include "host/Platform.h"

extern "C" void dispatch_once_f(dispatch_once_t* predicate, void* context,
                                void (*function)(void*)) {
    if (*predicate != 0) return;
    *predicate = -1;
    function(context);
}
