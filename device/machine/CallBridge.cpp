#include "device/machine/CallBridge.h"

#include <cstring>
#include <deque>
#include <map>
#include <stdexcept>
#include <unordered_map>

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

// Registers -> the host's bytes of a value placed by `placement`.
void gather(const ValueType& type, const Placement& placement, const CallRegisters& registers,
            void* value) {
    auto* bytes = static_cast<unsigned char*>(value);
    if (placement.where == Where::vector) {
        for (std::size_t i = 0; i < type.hfaCount; ++i)
            std::memcpy(bytes + i * type.hfaElementSize, &registers.d[placement.first + i],
                        type.hfaElementSize);
        return;
    }
    if (type.isSelector) {
        SEL selector = gnuSelector(registers.x[placement.first]);
        std::memcpy(bytes, &selector, sizeof selector);
        return;
    }
    std::memcpy(bytes, &registers.x[placement.first], type.size);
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
    if (type.isSelector) {
        SEL selector;
        std::memcpy(&selector, bytes, sizeof selector);
        registers.x[placement.first] = appleSelector(selector);
        return;
    }
    if (type.kind == Kind::integer) {
        registers.x[placement.first] = extended(type, bytes);
        return;
    }
    for (int i = 0; i < placement.count; ++i) registers.x[placement.first + i] = 0;
    std::memcpy(&registers.x[placement.first], bytes, type.size);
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
    for (std::size_t i = 0; i < signature.arguments.size(); ++i) {
        const Placement& placement = signature.placements[i];
        if (placement.where == Where::indirect) {
            registers.x[placement.first] = reinterpret_cast<std::uint64_t>(arguments[i]);
        } else {
            scatter(signature.arguments[i], placement, arguments[i], registers);
        }
    }
    const Placement& out = signature.resultPlacement;
    if (out.where == Where::indirect) registers.x[8] = reinterpret_cast<std::uint64_t>(result);
    const CallRegisters answer = Cpu::shared().call(closure.entry, registers);
    if (out.where == Where::none || out.where == Where::indirect) return;
    if (signature.result.kind == Kind::integer) {
        // libffi takes a small integer result widened to a full register.
        Slot slot{};
        gather(signature.result, out, answer, slot.bytes);
        const ffi_arg widened = extended(signature.result, slot.bytes);
        std::memcpy(result, &widened, sizeof widened);
        return;
    }
    gather(signature.result, out, answer, result);
}

}  // namespace

CallRegisters callHost(HostFunction function, const Signature& signature, const CallRegisters& in) {
    const std::size_t count = signature.arguments.size();
    std::vector<Slot> slots(count);
    std::vector<void*> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Placement& placement = signature.placements[i];
        if (placement.where == Where::indirect) {
            values[i] = reinterpret_cast<void*>(in.x[placement.first]);
        } else {
            gather(signature.arguments[i], placement, in, slots[i].bytes);
            values[i] = slots[i].bytes;
        }
    }
    CallRegisters out;
    const Placement& placement = signature.resultPlacement;
    Slot result{};
    void* resultValue =
        placement.where == Where::indirect ? reinterpret_cast<void*>(in.x[8]) : result.bytes;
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
