#include "device/machine/CallBridge.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/machine/Selectors.h"

namespace device::machine {

namespace {

using Kind = ValueType::Kind;
using Where = Placement::Where;

// The host's storage for one argument: scalars, aggregates in registers and floating-point
// aggregates all fit.
struct alignas(16) Slot {
    unsigned char bytes[32];
};

// The emulated side's bytes of one value as its call's words hold them.
struct GuestBytes {
    unsigned char bytes[std::size(CallRegisters{}.x) * 8]{};
};

// The `size` bytes at `value` as a 64-bit number, extended by their sign when `isSigned`.
std::uint64_t widened(const void* value, std::size_t size, bool isSigned) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, value, std::min<std::size_t>(size, sizeof bits));
    if (isSigned && size < 8) {
        const unsigned shift = 64 - 8 * static_cast<unsigned>(size);
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << shift) >> shift);
    }
    return bits;
}

std::uint64_t extended(const ValueType& type, const void* value) {
    return widened(value, type.size, type.isSigned);
}

// A number or an aggregate of numbers from the emulated side's layout to the host's: integers
// widened or narrowed, a CGFloat float made a double, member by member.
void guestToHost(const ValueType& type, const unsigned char* guest, unsigned char* host) {
    if (type.kind == Kind::aggregate) {
        for (const ValueType& member : type.members)
            guestToHost(member, guest + member.guestOffset, host + member.offset);
    } else if (type.kind == Kind::floating && type.guestSize != type.size) {
        float single = 0;
        std::memcpy(&single, guest, sizeof single);
        const double value = single;
        std::memcpy(host, &value, sizeof value);
    } else if (type.kind == Kind::integer) {
        const std::uint64_t value = widened(guest, type.guestSize, type.isSigned);
        std::memcpy(host, &value, type.size);
    } else {
        std::memcpy(host, guest, type.size);
    }
}

// The other way: a host double made the emulated code's float, an integer cut to its width.
void hostToGuest(const ValueType& type, const unsigned char* host, unsigned char* guest) {
    if (type.kind == Kind::aggregate) {
        for (const ValueType& member : type.members)
            hostToGuest(member, host + member.offset, guest + member.guestOffset);
    } else if (type.kind == Kind::floating && type.guestSize != type.size) {
        double value = 0;
        std::memcpy(&value, host, sizeof value);
        const auto single = static_cast<float>(value);
        std::memcpy(guest, &single, sizeof single);
    } else {
        std::memcpy(guest, host, type.guestSize);
    }
}

// The words (or vector registers) of `placement` -> the value's bytes as the emulated side
// lays it out, and back.
void readPlaced(const ValueType& type, const Placement& placement, const CallRegisters& registers,
                GuestBytes& guest) {
    if (placement.where == Where::vector) {
        for (std::size_t i = 0; i < type.hfaCount; ++i)
            std::memcpy(guest.bytes + i * type.hfaElementSize, &registers.d[placement.first + i],
                        type.hfaElementSize);
        return;
    }
    const std::size_t word = Cpu::shared().wordSize();
    for (int i = 0; i < placement.count; ++i)
        std::memcpy(guest.bytes + i * word, &registers.x[placement.first + i], word);
}

void writePlaced(const ValueType& type, const Placement& placement, const GuestBytes& guest,
                 CallRegisters& registers) {
    if (placement.where == Where::vector) {
        for (std::size_t i = 0; i < type.hfaCount; ++i) {
            registers.d[placement.first + i] = 0;
            std::memcpy(&registers.d[placement.first + i], guest.bytes + i * type.hfaElementSize,
                        type.hfaElementSize);
        }
        return;
    }
    const std::size_t word = Cpu::shared().wordSize();
    for (int i = 0; i < placement.count; ++i) {
        registers.x[placement.first + i] = 0;
        std::memcpy(&registers.x[placement.first + i], guest.bytes + i * word, word);
    }
}

void refuseAggregateOfPointers(const ValueType& type) {
    if (type.holdsPointers)
        throw std::invalid_argument("a structure holding pointers cannot cross to emulated code");
}

// What one call's values need on the host for as long as it runs: the copies of the emulated
// side's strings, arrays and structures. Lists keep each element in place, and an empty one
// allocates nothing, as most calls need none.
struct Crossing {
    std::list<std::string> strings;
    std::list<std::vector<void*>> arrays;
    std::list<std::vector<unsigned char>> buffers;
};

// The strings that emulated code returns to the host, kept as the phone keeps a constant.
const char* keptHostString(std::string text) {
    static std::set<std::string>& kept = *new std::set<std::string>;
    return kept.insert(std::move(text)).first->c_str();
}

// The kind of handle that a value of a handle-carried kind crosses as.
std::optional<ObjectHandles::Kind> handleKindOf(ValueType::Kind kind) {
    switch (kind) {
        case Kind::object:
            return ObjectHandles::Kind::object;
        case Kind::classObject:
            return ObjectHandles::Kind::classObject;
        case Kind::pointer:
            return ObjectHandles::Kind::opaque;
        default:
            return std::nullopt;
    }
}

// The emulated side's word -> the host's value of a pointer kind.
void* hostPointer(ValueType::Kind kind, std::uint64_t word) {
    if (const auto handleKind = handleKindOf(kind))
        return Cpu::shared().handles().hostOf(word, *handleKind);
    if (kind == Kind::selector)
        return const_cast<void*>(static_cast<const void*>(gnuSelector(word)));
    return nullptr;
}

// The host's value of a pointer kind -> the emulated side's word.
std::uint64_t guestWord(ValueType::Kind kind, void* value) {
    Cpu& cpu = Cpu::shared();
    if (const auto handleKind = handleKindOf(kind))
        return cpu.handles().handleOf(value, *handleKind);
    switch (kind) {
        case Kind::selector:
            return appleSelector(static_cast<SEL>(value));
        case Kind::string:
            return value == nullptr ? 0 : cpu.memory().keepString(static_cast<const char*>(value));
        default:
            throw std::invalid_argument("an array of objects cannot cross into emulated code");
    }
}

bool isPointerKind(ValueType::Kind kind) {
    return kind != Kind::integer && kind != Kind::floating && kind != Kind::aggregate &&
           kind != Kind::none;
}

// Registers -> the host's bytes of a value placed by `placement`.
void gather(const ValueType& type, const Placement& placement, const CallRegisters& registers,
            void* value, Crossing& crossing) {
    auto* bytes = static_cast<unsigned char*>(value);
    GuestBytes guest;
    readPlaced(type, placement, registers, guest);
    if (!isPointerKind(type.kind)) {
        refuseAggregateOfPointers(type);
        guestToHost(type, guest.bytes, bytes);
        return;
    }
    const std::uint64_t word = widened(guest.bytes, type.guestSize, false);
    void* pointer = nullptr;
    if (type.kind == Kind::string) {
        pointer = word == 0 ? nullptr
                            : crossing.strings
                                  .emplace_back(Cpu::shared().memory().readString(word, 1 << 16))
                                  .data();
    } else {
        pointer = hostPointer(type.kind, word);
    }
    std::memcpy(bytes, &pointer, sizeof pointer);
}

// The host's bytes of a value -> the registers of `placement`. An integer fills its words
// extended by its sign, as a register holds a small one.
void scatter(const ValueType& type, const Placement& placement, const void* value,
             CallRegisters& registers) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    GuestBytes guest;
    if (isPointerKind(type.kind)) {
        void* pointer = nullptr;
        std::memcpy(&pointer, bytes, sizeof pointer);
        const std::uint64_t word = guestWord(type.kind, pointer);
        std::memcpy(guest.bytes, &word, type.guestSize);
    } else if (type.kind == Kind::integer) {
        const std::uint64_t number = extended(type, bytes);
        std::memcpy(guest.bytes, &number, sizeof number);
    } else {
        refuseAggregateOfPointers(type);
        hostToGuest(type, bytes, guest.bytes);
    }
    writePlaced(type, placement, guest, registers);
}

// The objects of an array that the emulated code passes, `count` handles at `address`.
void** hostObjects(std::uint64_t address, std::uint64_t count, Crossing& crossing) {
    if (count > (std::uint64_t{1} << 28)) throw GuestFault(address, "an array of objects too long");
    Cpu& cpu = Cpu::shared();
    const std::uint64_t word = cpu.wordSize();
    const unsigned char* handles = cpu.memory().span(address, count * word, kRead);
    std::vector<void*>& objects = crossing.arrays.emplace_back(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t handle = widened(handles + i * word, word, false);
        objects[i] = cpu.handles().hostOf(handle, ObjectHandles::Kind::object);
    }
    return objects.data();
}

// A structure that the emulated code passes by reference: a host copy of its bytes.
void* hostCopy(const ValueType& type, std::uint64_t address, Crossing& crossing) {
    refuseAggregateOfPointers(type);
    const unsigned char* bytes = Cpu::shared().memory().span(address, type.guestSize, kRead);
    std::vector<unsigned char>& copy = crossing.buffers.emplace_back(type.size);
    guestToHost(type, bytes, copy.data());
    return copy.data();
}

struct Closure {
    Address entry = 0;
    const Signature* signature = nullptr;
    ffi_closure* closure = nullptr;
    HostFunction function = nullptr;
};

struct Bridges {
    std::deque<Closure> owned;
    std::map<std::pair<Address, const Signature*>, Closure*> closures;
    std::unordered_map<HostFunction, Address> entries;
    std::map<std::pair<HostFunction, const Signature*>, Address> traps;
};

// Never destroyed: the runtime's method lists hold the closures for the life of the process.
Bridges& bridges() {
    static Bridges& kept = *new Bridges;
    return kept;
}

// An emulated function's result, from the registers it answered (or the memory it wrote
// through the hidden pointer) to where libffi expects it.
void takeResult(const Signature& signature, const CallRegisters& answer,
                const std::vector<unsigned char>& written, void* result) {
    const ValueType& type = signature.result;
    const Placement& out = signature.resultPlacement;
    if (out.where == Where::indirect) {
        refuseAggregateOfPointers(type);
        guestToHost(type, written.data(), static_cast<unsigned char*>(result));
        return;
    }
    Crossing crossing;
    if (type.kind == Kind::string) {
        const std::uint64_t word = answer.x[0];
        const char* text =
            word == 0 ? nullptr : keptHostString(Cpu::shared().memory().readString(word, 1 << 16));
        std::memcpy(result, &text, sizeof text);
        return;
    }
    if (type.kind == Kind::integer) {
        // libffi takes a small integer result widened to a full register.
        Slot slot{};
        gather(type, out, answer, slot.bytes, crossing);
        const ffi_arg widened = extended(type, slot.bytes);
        std::memcpy(result, &widened, sizeof widened);
        return;
    }
    gather(type, out, answer, result, crossing);
}

// A host call of an emulated function: its arguments into registers, the CPU's run, the
// result back where libffi expects it. A result that the function writes through a hidden
// pointer gets room on the emulated stack.
void enterEmulated(ffi_cif*, void* result, void** arguments, void* data) {
    const Closure& closure = *static_cast<Closure*>(data);
    const Signature& signature = *closure.signature;
    CallRegisters registers;
    const Placement& out = signature.resultPlacement;
    if (std::any_of(signature.placements.begin(), signature.placements.end(),
                    [](const Placement& placement) { return placement.where == Where::indirect; }))
        throw std::invalid_argument(
            "type encoding \"" + signature.encoding +
            "\": a structure over 16 bytes cannot cross into emulated code");
    for (std::size_t i = 0; i < signature.arguments.size(); ++i)
        scatter(signature.arguments[i], signature.placements[i], arguments[i], registers);
    IndirectResult indirect{out.first, std::vector<unsigned char>(signature.result.guestSize)};
    const bool throughMemory = out.where == Where::indirect;
    const CallRegisters answer =
        Cpu::shared().call(closure.entry, registers, throughMemory ? &indirect : nullptr);
    if (out.where != Where::none) takeResult(signature, answer, indirect.bytes, result);
}

}  // namespace

const Signature& signatureOf(std::string_view encoding, EncodingOrigin origin) {
    return signatureOf(encoding, origin, Cpu::shared().convention());
}

CallRegisters callHost(HostFunction function, const Signature& signature, const CallRegisters& in) {
    const std::size_t count = signature.arguments.size();
    std::vector<Slot> slots(count);
    std::vector<void*> values(count);
    Crossing crossing;
    for (std::size_t i = 0; i < count; ++i) {
        const ValueType& type = signature.arguments[i];
        const Placement& placement = signature.placements[i];
        if (placement.where == Where::indirect) {
            values[i] = hostCopy(type, in.x[placement.first], crossing);
            continue;
        }
        if (type.kind == Kind::objectArray) {
            const std::uint64_t counted = in.x[signature.placements[signature.objectCount].first];
            void** objects = hostObjects(in.x[placement.first], counted, crossing);
            std::memcpy(slots[i].bytes, &objects, sizeof objects);
        } else {
            gather(type, placement, in, slots[i].bytes, crossing);
        }
        values[i] = slots[i].bytes;
    }
    CallRegisters out;
    const Placement& placement = signature.resultPlacement;
    unsigned char* resultMemory = nullptr;
    if (placement.where == Where::indirect) {
        // The emulated caller's memory for the result, filled in its own layout.
        refuseAggregateOfPointers(signature.result);
        resultMemory =
            Cpu::shared().memory().span(in.x[placement.first], signature.result.guestSize, kWrite);
    }
    std::vector<unsigned char>& result =
        crossing.buffers.emplace_back(std::max<std::size_t>(signature.result.size, sizeof(Slot)));
    ffi_call(const_cast<ffi_cif*>(&signature.cif), function, result.data(), values.data());
    if (resultMemory != nullptr) {
        hostToGuest(signature.result, result.data(), resultMemory);
    } else if (placement.where != Where::none) {
        scatter(signature.result, placement, result.data(), out);
    }
    return out;
}

HostFunction hostCallable(Address entry, const Signature& signature) {
    Closure*& kept = bridges().closures[{entry, &signature}];
    if (kept != nullptr) return kept->function;
    Closure* closure = &bridges().owned.emplace_back(Closure{entry, &signature, nullptr, nullptr});
    void* code = nullptr;
    closure->closure = static_cast<ffi_closure*>(ffi_closure_alloc(sizeof(ffi_closure), &code));
    if (closure->closure == nullptr ||
        ffi_prep_closure_loc(closure->closure, const_cast<ffi_cif*>(&signature.cif), enterEmulated,
                             closure, code) != FFI_OK)
        throw std::runtime_error("libffi cannot make a closure for \"" + signature.encoding + "\"");
    closure->function = reinterpret_cast<HostFunction>(code);
    bridges().entries[closure->function] = entry;
    kept = closure;
    return closure->function;
}

Address emulatedEntryOf(HostFunction function) {
    auto found = bridges().entries.find(function);
    return found == bridges().entries.end() ? 0 : found->second;
}

Address emulatedCallable(HostFunction function, const Signature& signature) {
    if (function == nullptr) return 0;
    if (Address entry = emulatedEntryOf(function)) return entry;
    Address& trap = bridges().traps[{function, &signature}];
    if (trap == 0) {
        trap = Cpu::shared().trap("a host implementation", [function, &signature](Cpu& cpu) {
            cpu.setResult(callHost(function, signature, cpu.arguments()));
        });
    }
    return trap;
}

}  // namespace device::machine
