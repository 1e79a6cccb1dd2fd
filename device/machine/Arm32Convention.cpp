#include "device/machine/Arm32Convention.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

#include "device/machine/Signature.h"

namespace device::machine {

namespace {

constexpr int kArgumentRegisters = 4;
constexpr int kStackWords = 12;  // what a call of the bridge carries past r3
constexpr std::uint32_t kBxLr = 0xe12fff1e;
constexpr DataModel kIlp32{4, 4, 4, 4, 4};

int wordsOf(const ValueType& type) {
    return static_cast<int>((type.guestSize + 3) / 4);
}

// A structure that comes back in r0: one word or less, no floating value, and every member at
// offset 0 (so at most one), itself integer-like.
bool isIntegerLike(const ValueType& type) {
    if (type.guestSize > 4 || type.kind == ValueType::Kind::floating) return false;
    if (type.kind != ValueType::Kind::aggregate) return true;
    return type.members.size() <= 1 &&
           (type.members.empty() || isIntegerLike(type.members.front()));
}

class Arm32Convention final : public CallingConvention {
  public:
    std::uint32_t returnInstruction() const override { return kBxLr; }
    Address stackAlignment() const override { return 4; }
    const DataModel& dataModel() const override { return kIlp32; }
    int stackWords() const override { return kStackWords; }
    const char* breakpointName() const override { return "bkpt"; }

    void place(Signature& signature) const override {
        using Where = Placement::Where;
        const ValueType& result = signature.result;
        int next = 0;
        if (result.kind == ValueType::Kind::none) {
            signature.resultPlacement = {};
        } else if (result.kind == ValueType::Kind::aggregate && !isIntegerLike(result)) {
            signature.resultPlacement = {Where::indirect, next++, 1};
        } else {
            signature.resultPlacement = {Where::general, 0, wordsOf(result)};
        }
        for (const ValueType& argument : signature.arguments) {
            const int words = wordsOf(argument);
            if (next + words > kArgumentRegisters + kStackWords)
                throw std::invalid_argument("type encoding \"" + signature.encoding +
                                            "\": an argument would travel past the stack words "
                                            "that a call carries");
            signature.placements.push_back({Where::general, next, words});
            next += words;
        }
    }

    // A result is r0..r1; no value travels in a floating-point register.
    const CallRegisterIds& registers() const override {
        static const CallRegisterIds ids = {
            {UC_ARM_REG_R0, UC_ARM_REG_R1, UC_ARM_REG_R2, UC_ARM_REG_R3},
            kArgumentRegisters,
            {},
            0,
            2,
            0,
            UC_ARM_REG_PC,
            UC_ARM_REG_SP,
            UC_ARM_REG_LR,
            UC_ARM_REG_R7,
        };
        return ids;
    }
};

}  // namespace

const CallingConvention& arm32Convention() {
    static const Arm32Convention convention;
    return convention;
}

}  // namespace device::machine
