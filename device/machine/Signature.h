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

// Each kind crosses between the emulated code and the host in its own way: numbers as they are,
// an object ('@'), a class ('#') or another pointer ('^v') as a handle on the emulated side, a
// selector (':') as Apple's C string there and GNU's SEL here, a C string ('*') copied, and an
// array of objects ('^@', counted by the call's last integer argument) translated one by one.
struct ValueType {
    enum class Kind {
        none,
        integer,
        floating,
        aggregate,
        object,
        classObject,
        pointer,
        selector,
        string,
        objectArray
    };
    Kind kind = Kind::none;
    std::size_t size = 0, alignment = 1;
    bool isSigned = false;
    bool holdsPointers = false;  // an aggregate with a member that is no number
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
    int objectCount = -1;  // the argument that counts an objectArray's elements
    ffi_cif cif{};
    std::vector<ffi_type*> ffiArguments;
    std::vector<std::unique_ptr<ffi_type>> ffiStructs;
    std::vector<std::unique_ptr<std::vector<ffi_type*>>> ffiElements;
};

// The signature of `encoding`, read once and kept; throws std::invalid_argument naming what it
// cannot read (a union, a bit field, an argument that would travel on the stack).
const Signature& signatureOf(std::string_view encoding);

}  // namespace device::machine
