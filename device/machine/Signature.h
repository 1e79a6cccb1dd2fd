// A function's type, read from an Objective-C type encoding ("v@:", "v24@0:8@16",
// "{CGRect={CGPoint=dd}{CGSize=dd}}@:"), with where each value travels under Apple's arm64
// procedure-call rules and the libffi description of the same call on the host.
#pragma once

#include <ffi.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace device::machine {

struct ValueType {
    enum class Kind { none, integer, floating, aggregate };
    Kind kind = Kind::none;
    std::size_t size = 0, alignment = 1;
    bool isSigned = false;
    bool isSelector = false;  // ':' travels as Apple's C string on one side, GNU's SEL on the other
    std::vector<ValueType> members;
    ffi_type* ffi = &ffi_type_void;

    // A homogeneous floating-point aggregate: 1..4 members of one floating type, flattened.
    std::size_t hfaCount = 0, hfaElementSize = 0;
};

// Where one value lives at a call: registers x[first..], v[first..], or memory that x[first]
// points at (an aggregate over 16 bytes).
struct Placement {
    enum class Where { none, general, vector, indirect };
    Where where = Where::none;
    int first = 0, count = 0;
};

struct Signature {
    std::string encoding;
    ValueType result;
    std::vector<ValueType> arguments;
    Placement resultPlacement;
    std::vector<Placement> placements;
    ffi_cif cif{};
    std::vector<ffi_type*> ffiArguments;
    std::vector<std::unique_ptr<ffi_type>> ffiStructs;
    std::vector<std::unique_ptr<std::vector<ffi_type*>>> ffiElements;
};

// The signature of `encoding`, read once and kept; throws std::invalid_argument naming what it
// cannot read (a union, a bit field, an argument that would travel on the stack).
const Signature& signatureOf(std::string_view encoding);

}  // namespace device::machine
