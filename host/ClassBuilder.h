// Defines runtime classes from C++: a class pair, its instance variables, its methods and the
// protocols it adopts. Used by the deliverables for their own classes and by the device for the
// platform's.
#pragma once

#include <cstddef>

#include "host/Message.h"
#include "host/TypeEncoding.h"

namespace host {

class ClassBuilder {
  public:
    // Starts a class named `name` derived from `superclass` (nullptr for a root class). When the
    // runtime has a class of that name already, nothing is defined: every step below does nothing
    // and finish() answers Nil.
    ClassBuilder(const char* name, const char* superclass);

    ClassBuilder& ivar(const char* name, std::size_t size, std::size_t alignment, const char* type);
    ClassBuilder& objectIvar(const char* name) { return ivar(name, sizeof(id), alignof(id), "@"); }
    ClassBuilder& method(const char* selector, IMP imp, const char* types);
    ClassBuilder& classMethod(const char* selector, IMP imp, const char* types);
    // The same, with the encoding derived from the function's own signature.
    template <auto Function>
    ClassBuilder& method(const char* selector);
    template <auto Function>
    ClassBuilder& classMethod(const char* selector);
    // Adopts the protocol of that name when the runtime knows one; GCC's runtime cannot make
    // protocols at run time, so on the simulated device this does nothing.
    ClassBuilder& adopt(const char* protocol);

    // Registers the class with the runtime; no instance variable may be added afterwards.
    Class finish();

  private:
    Class cls_;
};

template <class F>
IMP imp(F function) {
    return functionCast<IMP>(function);
}

template <auto Function>
ClassBuilder& ClassBuilder::method(const char* selector) {
    return method(selector, imp(Function), methodEncoding<Function>());
}
template <auto Function>
ClassBuilder& ClassBuilder::classMethod(const char* selector) {
    return classMethod(selector, imp(Function), methodEncoding<Function>());
}

// The instance variable `ivar` of `self`, in place.
template <class T>
T& ivarField(id self, Ivar ivar) {
    return *reinterpret_cast<T*>(reinterpret_cast<char*>(self) + ivar_getOffset(ivar));
}

}  // namespace host
