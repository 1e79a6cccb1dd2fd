// The procedure-call rules of one architecture, as the CPU and the bridge use them: which
// registers (and, where they run out, which stack words) carry a call's values and where each
// value of a signature travels, the sizes of the code's own types, how a trap page returns to
// its caller, and the stack's alignment at a call. arm64's rules are Arm64Convention, 32-bit
// ARM's Arm32Convention.
#pragma once

#include <cstddef>
#include <cstdint>

namespace device::machine {

using Address = std::uint64_t;
struct Signature;

// The general words of a call, numbered as the convention numbers them: its general registers
// (x0..x7 and x8 for an indirect result on arm64; r0..r3 on 32-bit ARM) and then, on 32-bit
// ARM, the stack's words at sp, sp + 4, ...; and the floating-point registers (the low 64 bits
// of v0..v7 on arm64).
struct CallRegisters {
    std::uint64_t x[16]{};
    std::uint64_t d[8]{};
};

// The engine's numbers of the registers that a call uses.
struct CallRegisterIds {
    int general[9];                     // the arguments, in order; CallRegisters::x
    int generalCount;                   // how many of `general` there are
    int floating[8];                    // CallRegisters::d
    int floatingCount;                  // how many of `floating` there are
    int resultGeneral, resultFloating;  // how many of each a result may use
    int pc, sp, returnAddress, frame;
};

// The sizes in bytes of what the code under a convention holds: a general register or stack
// word, a pointer, a long (NSInteger), CGFloat; and the alignment of an 8-byte scalar.
struct DataModel {
    std::size_t word, pointer, longSize, cgFloat, wideAlignment;
};

// The host's: the device's own classes are registered as the 64-bit phone's.
inline constexpr DataModel kHostDataModel{8, 8, 8, 8, 8};

class CallingConvention {
  public:
    virtual ~CallingConvention() = default;

    // The instruction that fills a trap page: it returns to the caller once the trap has run.
    virtual std::uint32_t returnInstruction() const = 0;
    // The alignment that the stack pointer keeps at every call.
    virtual Address stackAlignment() const = 0;
    // Where each argument and the result of `signature` travel; throws std::invalid_argument
    // naming the encoding when a value would travel where the bridge does not carry it.
    virtual void place(Signature& signature) const = 0;
    virtual const CallRegisterIds& registers() const = 0;
    virtual const DataModel& dataModel() const = 0;
    // How many of CallRegisters::x past the registers are stack words (0: none travel there).
    virtual int stackWords() const = 0;
    // The name a crash report gives the breakpoint instruction.
    virtual const char* breakpointName() const = 0;
};

}  // namespace device::machine
