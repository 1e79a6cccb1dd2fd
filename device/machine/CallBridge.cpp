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

std::uint64_t extended(const ValueType& type, const void* value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, value, type.size);
    if (type.isSigned && type.size < 8) {
        const unsigned shift = 64 - 8 * static_cast<unsigned>(type.size);
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(bits << shift) >> shift);
    }
    return bits;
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
    if (placement.where == Where::vector) {
        for (std::size_t i = 0; i < type.hfaCount; ++i)
            std::memcpy(bytes + i * type.hfaElementSize, &registers.d[placement.first + i],
                        type.hfaElementSize);
        return;
    }
    const std::uint64_t word = registers.x[placement.first];
    void* pointer = nullptr;
    if (type.kind == Kind::string) {
        pointer = word == 0 ? nullptr
                            : crossing.strings
                                  .emplace_back(Cpu::shared().memory().readString(word, 1 << 16))
                                  .data();
    } else if (isPointerKind(type.kind)) {
        pointer = hostPointer(type.kind, word);
    } else {
        refuseAggregateOfPointers(type);
        std::memcpy(bytes, &registers.x[placement.first], type.size);
        return;
    }
    std::memcpy(bytes, &pointer, sizeof pointer);
}

// The host's bytes of a value -> the registers of `placement`.
void scatter(const ValueType& type, const Placement& placement, const void* value,
             CallRegisters& registers) {
    const auto* bytes = static_cast<const unsigned char*>(value);
    if (placement.where == Where::vector) {
        for (std::size_t i = 0; i < type.hfaCount; ++i) {
            registers.d[placement.first + i] = 0;
            std::memcpy(&registers.d[placement.first + i], bytes + i * type.hfaElementSize,
                        type.hfaElementSize);
        }
        return;
    }
    if (isPointerKind(type.kind)) {
        void* pointer = nullptr;
        std::memcpy(&pointer, bytes, sizeof pointer);
        registers.x[placement.first] = guestWord(type.kind, pointer);
        return;
    }
    if (type.kind == Kind::integer) {
        registers.x[placement.first] = extended(type, bytes);
        return;
    }
    refuseAggregateOfPointers(type);
    for (int i = 0; i < placement.count; ++i) registers.x[placement.first + i] = 0;
    std::memcpy(&registers.x[placement.first], bytes, type.size);
}

// The objects of an array that the emulated code passes, `count` handles at `address`.
void** hostObjects(std::uint64_t address, std::uint64_t count, Crossing& crossing) {
    if (count > (std::uint64_t{1} << 28)) throw GuestFault(address, "an array of objects too long");
    Cpu& cpu = Cpu::shared();
    const unsigned char* handles = cpu.memory().span(address, count * 8, kRead);
    std::vector<void*>& objects = crossing.arrays.emplace_back(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t handle = 0;
        std::memcpy(&handle, handles + i * 8, sizeof handle);
        objects[i] = cpu.handles().hostOf(handle, ObjectHandles::Kind::object);
    }
    return objects.data();
}

// A structure that the emulated code passes by reference: a host copy of its bytes.
void* hostCopy(const ValueType& type, std::uint64_t address, Crossing& crossing) {
    refuseAggregateOfPointers(type);
    const unsigned char* bytes = Cpu::shared().memory().span(address, type.size, kRead);
    return crossing.buffers.emplace_back(bytes, bytes + type.size).data();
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

// A host call of an emulated function: its arguments into registers, the CPU's run, the
// result back where libffi expects it.
void enterEmulated(ffi_cif*, void* result, void** arguments, void* data) {
    const Closure& closure = *static_cast<Closure*>(data);
    const Signature& signature = *closure.signature;
    CallRegisters registers;
    const Placement& out = signature.resultPlacement;
    if (out.where == Where::indirect ||
        std::any_of(signature.placements.begin(), signature.placements.end(),
                    [](const Placement& placement) { return placement.where == Where::indirect; }))
        throw std::invalid_argument(
            "type encoding \"" + signature.encoding +
            "\": a structure over 16 bytes cannot cross into emulated code");
    for (std::size_t i = 0; i < signature.arguments.size(); ++i)
        scatter(signature.arguments[i], signature.placements[i], arguments[i], registers);
    const CallRegisters answer = Cpu::shared().call(closure.entry, registers);
    if (out.where == Where::none) return;
    Crossing crossing;
    if (signature.result.kind == Kind::string) {
        const std::uint64_t word = answer.x[0];
        const char* text =
            word == 0 ? nullptr : keptHostString(Cpu::shared().memory().readString(word, 1 << 16));
        std::memcpy(result, &text, sizeof text);
        return;
    }
    if (signature.result.kind == Kind::integer) {
        // libffi takes a small integer result widened to a full register.
        Slot slot{};
        gather(signature.result, out, answer, slot.bytes, crossing);
        const ffi_arg widened = extended(signature.result, slot.bytes);
        std::memcpy(result, &widened, sizeof widened);
        return;
    }
    gather(signature.result, out, answer, result, crossing);
}

}  // namespace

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
    Slot result{};
    void* resultValue = result.bytes;
    if (placement.where == Where::indirect) {
        // The emulated caller's memory for the result, which the host function fills.
        resultValue = Cpu::shared().memory().span(in.x[8], signature.result.size, kWrite);
        refuseAggregateOfPointers(signature.result);
    }
    ffi_call(const_cast<ffi_cif*>(&signature.cif), function, resultValue, values.data());
    if (placement.where == Where::general || placement.where == Where::vector)
        scatter(signature.result, placement, result.bytes, out);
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
