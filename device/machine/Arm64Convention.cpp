#include "device/machine/Arm64Convention.h"

#include <unicorn/unicorn.h>

#include <stdexcept>
#include <string>

#include "device/machine/Signature.h"

namespace device::machine {

namespace {

constexpr int kArgumentRegisters = 8;
constexpr std::uint32_t kRet = 0xd65f03c0;  // ret x30
constexpr DataModel kLp64{8, 8, 8, 8, 8};

// Where the values of one call go, in order. Nothing our messages send needs the stack, so a
// value that would is refused.
class RegisterAllocator {
  public:
    explicit RegisterAllocator(const std::string& encoding) : encoding_(encoding) {}

    Placement argument(const ValueType& type) {
        using Where = Placement::Where;
        if (type.hfaCount > 0) return take(vector_, static_cast<int>(type.hfaCount), Where::vector);
        if (type.kind == ValueType::Kind::aggregate && type.guestSize > 16)
            return take(general_, 1, Where::indirect);
        return take(general_, static_cast<int>((type.guestSize + 7) / 8), Where::general);
    }

    static Placement result(const ValueType& type) {
        using Where = Placement::Where;
        if (type.kind == ValueType::Kind::none) return {};
        if (type.hfaCount > 0) return {Where::vector, 0, static_cast<int>(type.hfaCount)};
        if (type.kind == ValueType::Kind::aggregate && type.guestSize > 16)
            return {Where::indirect, 8, 1};
        return {Where::general, 0, static_cast<int>((type.guestSize + 7) / 8)};
    }

  private:
    Placement take(int& next, int count, Placement::Where where) {
        if (next + count > kArgumentRegisters)
            throw std::invalid_argument("type encoding \"" + encoding_ +
                                        "\": an argument would travel on the stack");
        Placement placement{where, next, count};
        next += count;
        return placement;
    }

    const std::string& encoding_;
    int general_ = 0, vector_ = 0;
};

class Arm64Convention final : public CallingConvention {
  public:
    std::uint32_t returnInstruction() const override { return kRet; }
    Address stackAlignment() const override { return 16; }
    const DataModel& dataModel() const override { return kLp64; }
    int stackWords() const override { return 0; }
    const char* breakpointName() const override { return "brk"; }

    void place(Signature& signature) const override {
        RegisterAllocator allocator(signature.encoding);
        signature.resultPlacement = RegisterAllocator::result(signature.result);
        for (const ValueType& argument : signature.arguments)
            signature.placements.push_back(allocator.argument(argument));
    }

    // A result is x0..x1, or v0..v3 for a homogeneous aggregate of four.
    const CallRegisterIds& registers() const override {
        static const CallRegisterIds ids = {
            {UC_ARM64_REG_X0, UC_ARM64_REG_X1, UC_ARM64_REG_X2, UC_ARM64_REG_X3, UC_ARM64_REG_X4,
             UC_ARM64_REG_X5, UC_ARM64_REG_X6, UC_ARM64_REG_X7, UC_ARM64_REG_X8},
            9,
            {UC_ARM64_REG_D0, UC_ARM64_REG_D1, UC_ARM64_REG_D2, UC_ARM64_REG_D3, UC_ARM64_REG_D4,
             UC_ARM64_REG_D5, UC_ARM64_REG_D6, UC_ARM64_REG_D7},
            8,
            2,
            4,
            UC_ARM64_REG_PC,
            UC_ARM64_REG_SP,
            UC_ARM64_REG_LR,
            UC_ARM64_REG_FP,
        };
        return ids;
    }
};

}  // namespace

const CallingConvention& arm64Convention() {
    static const Arm64Convention convention;
    return convention;
}

}  // namespace device::machine
