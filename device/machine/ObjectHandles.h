// Host objects as the emulated code holds them: opaque handles, one page of the handle range
// each, which it hands back through the bridge and never dereferences. A load or store through
// a handle reaches the host object only inside one of its instance variables (as the code's own
// classes read their ivars at self + ivar_getOffset), with object ivars translated between
// handle and host pointer; anything else there is EXC_BAD_ACCESS, as a wild pointer is.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/machine/GuestMemory.h"

namespace device::machine {

class ObjectHandles {
  public:
    // What a handle stands for: an object (id), a class (one the host handed as a Class; an
    // object too), whose ivars the window reaches, or any other host pointer (an Ivar, a
    // notification center, an observer's context), opaque and of one C++ type, its tag, when
    // the host said which.
    enum class Kind { opaque, object, classObject };
    // Told of an access through the window that faults, while the CPU runs.
    using FaultReport = std::function<void(Address address, const std::string& what)>;

    ObjectHandles(uc_struct* engine, FaultReport report);

    // The handle of `host` (0 for null); an opaque one becomes an object, or takes a tag, once
    // the host says so.
    Address handleOf(const void* host, Kind kind, const void* tag = nullptr);
    // The host pointer of `handle` (nullptr for 0); throws GuestFault when it is none the device
    // gave, or not of the kind wanted: an object, a class, or an opaque pointer of the type
    // `tag` (any pointer when `tag` is null).
    void* hostOf(Address handle, Kind wanted, const void* tag = nullptr) const;

    // Lets the emulated code set the ivar `ivar` of instances of `cls`: one it declared itself.
    void allowStores(Class cls, const std::string& ivar);

    // The window's accesses, by their offset in the handle range.
    std::uint64_t load(std::uint64_t offset, unsigned size);
    void store(std::uint64_t offset, unsigned size, std::uint64_t value);

  private:
    struct Entry {
        void* host;
        Kind kind;
        const void* tag;
    };
    // One instance variable that the window reaches: its place, and whether it holds an object.
    struct IvarSpan {
        std::uint64_t offset, size;
        bool isObject, storable;
    };
    // The ivar that an access of `size` bytes at `address` in the window reaches, and the
    // object it belongs to; nullptr after reporting the fault when it may reach none.
    const IvarSpan* ivarAt(Address address, unsigned size, bool store, void** object);
    const std::vector<IvarSpan>& layoutOf(Class cls);

    FaultReport report_;
    std::vector<Entry> entries_;
    std::unordered_map<const void*, std::uint32_t> indexOf_;
    std::unordered_map<Class, std::vector<IvarSpan>> layouts_;
    std::set<std::pair<Class, std::string>> storable_;
};

}  // namespace device::machine
