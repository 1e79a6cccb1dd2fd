#include "host/ClassBuilder.h"

namespace host {

ClassBuilder::ClassBuilder(const char* name, const char* superclass)
    : cls_(objc_allocateClassPair(superclass ? objc_getClass(superclass) : Nil, name, 0)) {}

ClassBuilder& ClassBuilder::ivar(const char* name, std::size_t size, std::size_t alignment,
                                 const char* type) {
    // The runtime takes the alignment as its base-2 logarithm.
    if (cls_ != Nil) class_addIvar(cls_, name, size, __builtin_ctzl(alignment), type);
    return *this;
}

ClassBuilder& ClassBuilder::method(const char* selector, IMP imp, const char* types) {
    if (cls_ != Nil) class_addMethod(cls_, sel_registerName(selector), imp, types);
    return *this;
}

ClassBuilder& ClassBuilder::classMethod(const char* selector, IMP imp, const char* types) {
    if (cls_ != Nil) {
        class_addMethod(object_getClass(reinterpret_cast<id>(cls_)), sel_registerName(selector),
                        imp, types);
    }
    return *this;
}

ClassBuilder& ClassBuilder::adopt(const char* protocol) {
    Protocol* adopted = objc_getProtocol(protocol);
    if (cls_ != Nil && adopted != nullptr) class_addProtocol(cls_, adopted);
    return *this;
}

Class ClassBuilder::finish() {
    if (cls_ != Nil) objc_registerClassPair(cls_);
    return cls_;
}

}  // namespace host
