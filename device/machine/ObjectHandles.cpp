#include "device/machine/ObjectHandles.h"

#include <unicorn/unicorn.h>

#include <cstring>
#include <string_view>

namespace device::machine {

namespace {

constexpr std::uint64_t kSlot = 0x1000;  // the window's bytes per handle
constexpr std::uint64_t kCapacity = (layout::kHandlesEnd - layout::kHandles) / kSlot;

std::uint64_t onLoad(uc_engine*, std::uint64_t offset, unsigned size, void* handles) {
    return static_cast<ObjectHandles*>(handles)->load(offset, size);
}

void onStore(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* handles) {
    static_cast<ObjectHandles*>(handles)->store(offset, size, value);
}

}  // namespace

ObjectHandles::ObjectHandles(uc_struct* engine, FaultReport report) : report_(std::move(report)) {
    if (uc_mmio_map(engine, layout::kHandles, layout::kHandlesEnd - layout::kHandles, onLoad, this,
                    onStore, this) != UC_ERR_OK)
        throw std::runtime_error("the CPU cannot map the object handles");
}

Address ObjectHandles::handleOf(const void* host, Kind kind, const void* tag) {
    if (host == nullptr) return 0;
    auto [found, added] = indexOf_.try_emplace(host, static_cast<std::uint32_t>(entries_.size()));
    if (added) {
        if (entries_.size() == kCapacity) {
            indexOf_.erase(found);
            throw std::runtime_error("the emulated code holds more objects than it can address");
        }
        entries_.push_back({const_cast<void*>(host), kind, tag});
    } else {
        // A pointer the host hands as an object, or a class, is one from then on.
        Entry& entry = entries_[found->second];
        if (kind == Kind::classObject || (kind == Kind::object && entry.kind == Kind::opaque))
            entry.kind = kind;
        if (entry.tag == nullptr) entry.tag = tag;
    }
    return layout::kHandles + found->second * kSlot;
}

void* ObjectHandles::hostOf(Address handle, Kind wanted, const void* tag) const {
    if (handle == 0) return nullptr;
    const std::uint64_t index = (handle - layout::kHandles) / kSlot;
    if (handle < layout::kHandles || handle % kSlot != 0 || index >= entries_.size())
        throw GuestFault(handle, "a pointer that is no object of the device's");
    const Entry& entry = entries_[index];
    const bool isObject = entry.kind != Kind::opaque;
    switch (wanted) {
        case Kind::object:
            if (!isObject) throw GuestFault(handle, "a pointer that is no object, passed as one");
            break;
        case Kind::classObject:
            if (entry.kind != Kind::classObject)
                throw GuestFault(handle, "a pointer that is no class, passed as one");
            break;
        case Kind::opaque:
            if (tag != nullptr && (isObject || entry.tag != tag))
                throw GuestFault(handle, "a pointer of another type than the one it is passed as");
            break;
    }
    return entry.host;
}

void ObjectHandles::allowStores(Class cls, const std::string& ivar) {
    storable_.emplace(cls, ivar);
}

// An object ivar holds a handle, which fits in its low word: the CPU may reach it whole, or a
// word at a time (Unicorn splits an 8-byte access to the window in two).
const ObjectHandles::IvarSpan* ObjectHandles::ivarAt(Address address, unsigned size, bool store,
                                                     void** object) {
    const std::uint64_t index = (address - layout::kHandles) / kSlot;
    const std::uint64_t within = (address - layout::kHandles) % kSlot;
    if (index < entries_.size() && entries_[index].kind != Kind::opaque) {
        *object = entries_[index].host;
        for (const IvarSpan& ivar : layoutOf(object_getClass(static_cast<id>(*object)))) {
            if (within < ivar.offset || within + size > ivar.offset + ivar.size) continue;
            if (store && !ivar.storable) break;
            const bool whole = within == ivar.offset && (size == 8 || size == 4);
            const bool highWord = within == ivar.offset + 4 && size == 4;
            if (ivar.isObject && !whole && !highWord) break;
            return &ivar;
        }
    }
    report_(address, store ? "write through an object handle outside the ivars it may set"
                           : "read through an object handle outside its instance variables");
    return nullptr;
}

std::uint64_t ObjectHandles::load(std::uint64_t offset, unsigned size) {
    const Address address = layout::kHandles + offset;
    void* object = nullptr;
    const IvarSpan* ivar = ivarAt(address, size, false, &object);
    if (ivar == nullptr) return 0;
    const std::uint64_t within = offset % kSlot;
    unsigned char* bytes = static_cast<unsigned char*>(object) + within;
    if (ivar->isObject) {
        void* held = nullptr;
        std::memcpy(&held, static_cast<unsigned char*>(object) + ivar->offset, sizeof held);
        return within == ivar->offset ? handleOf(held, Kind::object) : 0;
    }
    std::uint64_t value = 0;
    std::memcpy(&value, bytes, size);
    return value;
}

void ObjectHandles::store(std::uint64_t offset, unsigned size, std::uint64_t value) {
    const Address address = layout::kHandles + offset;
    void* object = nullptr;
    const IvarSpan* ivar = ivarAt(address, size, true, &object);
    if (ivar == nullptr) return;
    const std::uint64_t within = offset % kSlot;
    unsigned char* bytes = static_cast<unsigned char*>(object) + within;
    if (!ivar->isObject) {
        std::memcpy(bytes, &value, size);
        return;
    }
    if (within != ivar->offset) {
        // The high word of a handle is 0.
        if (value != 0) report_(address, "write of a pointer that is no object into an ivar");
        return;
    }
    try {
        void* held = hostOf(value, Kind::object);
        std::memcpy(bytes, &held, sizeof held);
    } catch (const GuestFault& fault) {
        report_(fault.address(), std::string("write of ") + fault.what() + " into an ivar");
    }
}

// The ivars of `cls` and its superclasses that hold an object or a number; the isa, pointers,
// strings, selectors and structures are not reached through a handle, and only the ivars that
// the emulated code declared itself may be set.
const std::vector<ObjectHandles::IvarSpan>& ObjectHandles::layoutOf(Class cls) {
    auto found = layouts_.find(cls);
    if (found != layouts_.end()) return found->second;
    std::vector<IvarSpan> spans;
    for (Class level = cls; level != Nil; level = class_getSuperclass(level)) {
        unsigned count = 0;
        Ivar* ivars = class_copyIvarList(level, &count);
        for (unsigned i = 0; i < count; ++i) {
            const char* type = ivar_getTypeEncoding(ivars[i]);
            const char code = type == nullptr ? '\0' : type[0];
            const char* name = ivar_getName(ivars[i]);
            if (name == nullptr || std::string_view(name) == "isa") continue;
            const bool isObject = code == '@' || code == '#';
            if (!isObject && std::string_view("cCBsSiIlLqQfd").find(code) == std::string_view::npos)
                continue;
            const auto offset = static_cast<std::uint64_t>(ivar_getOffset(ivars[i]));
            const auto size = static_cast<std::uint64_t>(objc_sizeof_type(type));
            if (offset + size <= kSlot)
                spans.push_back({offset, size, isObject, storable_.count({level, name}) > 0});
        }
        free(ivars);
    }
    return layouts_.emplace(cls, std::move(spans)).first->second;
}

}  // namespace device::machine
