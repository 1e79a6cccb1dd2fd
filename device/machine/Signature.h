// A function's type, read from an Objective-C type encoding ("v@:", "v24@0:8@16",
// "{CGRect={CGPoint=dd}{CGSize=dd}}@:"), with each value's layout on both sides (the host's, the
// 64-bit phone's, and the emulated code's, 32-bit on an armv7 device), where each value travels
// under the emulated code's procedure-call rules, and the libffi description of the same call
// on the host.
#pragma once

#include <ffi.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "device/machine/CallingConvention.h"

namespace device::machine {

// Each kind crosses between the emulated code and the host in its own way: numbers as they are,
// an object ('@'), a class ('#') or another pointer ('^v') as a handle on the emulated side, a
// selector (':') as Apple's C string there and GNU's SEL here, a C string ('*') copied, and an
// array of objects ('^@', counted by the call's last integer argument) translated one by one.
// A value's size and alignment are the host's; its guest ones are the emulated code's, which
// differ on a 32-bit device for pointers, longs and the geometry structures' CGFloat.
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
    std::size_t guestSize = 0, guestAlignment = 1;
    std::size_t offset = 0, guestOffset = 0;  // a member's, within its aggregate
    bool isSigned = false;
    bool holdsPointers = false;  // an aggregate with a member that is no number
    std::vector<ValueType> members;
    ffi_type* ffi = &ffi_type_void;

    // A homogeneous floating-point aggregate: 1..4 members of one floating type, flattened, as
    // the emulated code lays it out.
    std::size_t hfaCount = 0, hfaElementSize = 0;
};

// Where one value lives at a call: the general words x[first..] (registers, then stack words on
// 32-bit ARM), v[first..], or memory that x[first] points at (an aggregate over 16 bytes on
// arm64, any result that does not come back in registers on 32-bit ARM).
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

// Whose encoding it is: the device's (registered as the 64-bit phone's, where 'q' and 'Q' are
// NSInteger and NSUInteger, a long on either side) or the emulated code's own (its
// class_addMethod types, where 'q' is a long long on both).
enum class EncodingOrigin { device, emulated };

// The signature of `encoding` under `convention`, read once and kept; throws
// std::invalid_argument naming what it cannot read (a union, a bit field, an argument that
// would travel where the convention does not carry it).
const Signature& signatureOf(std::string_view encoding, EncodingOrigin origin,
                             const CallingConvention& convention);

}  // namespace device::machine
