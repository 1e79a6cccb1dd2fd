// The procedure-call rules of one architecture, as the CPU and the bridge use them: which
// registers carry a call's values and where each value of a signature travels, how a trap page
// returns to its caller, and the stack's alignment at a call. arm64's rules are Arm64Convention;
// 32-bit ARM's implement the same interface.
#pragma once

#include <cstdint>

namespace device::machine {

using Address = std::uint64_t;
struct Signature;

// The argument and result registers of a call, numbered as the convention numbers them: the
// general ones (x0..x7 and x8 for an indirect result on arm64) and the floating-point ones (the
// low 64 bits of v0..v7).
struct CallRegisters {
    std::uint64_t x[9]{};
    std::uint64_t d[8]{};
};

// The engine's numbers of the registers that a call uses.
struct CallRegisterIds {
    int general[9];                     // the arguments, in order; CallRegisters::x
    int floating[8];                    // CallRegisters::d
    int resultGeneral, resultFloating;  // how many of each a result may use
    int pc, sp, returnAddress, frame;
};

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
};

}  // namespace device::machine
