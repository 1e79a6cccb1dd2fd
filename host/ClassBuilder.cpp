#include "host/ClassBuilder.h"

#include <bit>
#include <stdexcept>
#include <string>

namespace host {

ClassBuilder::ClassBuilder(const char* name, const char* superclass)
    : cls_(objc_allocateClassPair(superclass ? objc_getClass(superclass) : Nil, name, 0)) {
    if (cls_ == Nil) throw std::logic_error(std::string("cannot define class ") + name);
}

ClassBuilder& ClassBuilder::ivar(const char* name, std::size_t size, std::size_t alignment,
                                 const char* type) {
    class_addIvar(cls_, name, size, static_cast<unsigned char>(std::countr_zero(alignment)), type);
    return *this;
}

ClassBuilder& ClassBuilder::method(const char* selector, IMP imp, const char* types) {
    class_addMethod(cls_, sel_registerName(selector), imp, types);
    return *this;
}

ClassBuilder& ClassBuilder::classMethod(const char* selector, IMP imp, const char* types) {
    class_addMethod(object_getClass(reinterpret_cast<id>(cls_)), sel_registerName(selector), imp,
                    types);
    return *this;
}

Class ClassBuilder::finish() {
    objc_registerClassPair(cls_);
    return cls_;
}

}  // namespace host
