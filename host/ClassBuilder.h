// Defines runtime classes from C++: a class pair, its instance variables and its methods.
// Used by the deliverables for their own classes and by the device for the platform's.
#pragma once

#include <objc/runtime.h>

#include <cstddef>

#include "host/Message.h"

namespace host {

class ClassBuilder {
  public:
    // Starts a class named `name` derived from `superclass` (nullptr for a root class).
    ClassBuilder(const char* name, const char* superclass);

    ClassBuilder& ivar(const char* name, std::size_t size, std::size_t alignment, const char* type);
    ClassBuilder& objectIvar(const char* name) { return ivar(name, sizeof(id), alignof(id), "@"); }
    ClassBuilder& method(const char* selector, IMP imp, const char* types);
    ClassBuilder& classMethod(const char* selector, IMP imp, const char* types);

    // Registers the class with the runtime; no instance variable may be added afterwards.
    Class finish();

  private:
    Class cls_;
};

template <class F>
IMP imp(F function) {
    return functionCast<IMP>(function);
}

}  // namespace host
