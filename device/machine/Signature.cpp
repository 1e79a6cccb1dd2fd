#include "device/machine/Signature.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>
#include <utility>

namespace device::machine {

namespace {

// The integer codes, with their host sizes; 'l' and 'L' are the host's long, 64 bits, as on arm64.
struct IntegerCode {
    char code;
    std::size_t size;
    bool isSigned;
    ffi_type* ffi;
};
const IntegerCode kIntegerCodes[] = {
    {'c', 1, true, &ffi_type_sint8},   {'C', 1, false, &ffi_type_uint8},
    {'B', 1, false, &ffi_type_uint8},  {'s', 2, true, &ffi_type_sint16},
    {'S', 2, false, &ffi_type_uint16}, {'i', 4, true, &ffi_type_sint32},
    {'I', 4, false, &ffi_type_uint32}, {'l', 8, true, &ffi_type_sint64},
    {'q', 8, true, &ffi_type_sint64},  {'L', 8, false, &ffi_type_uint64},
    {'Q', 8, false, &ffi_type_uint64},
};

// The geometry structures, whose floating members are CGFloat on either side whatever the
// letter (the device writes 'd', the 32-bit code 'f').
bool isGeometry(std::string_view name) {
    return name == "CGRect" || name == "CGSize" || name == "CGPoint";
}

class EncodingReader {
  public:
    EncodingReader(std::string_view text, Signature& signature, EncodingOrigin origin,
                   const DataModel& guest)
        : text_(text), signature_(signature), origin_(origin), guest_(guest) {}

    bool atEnd() {
        skipOffsets();
        return position_ >= text_.size();
    }

    ValueType next() {
        skipQualifiers();
        if (position_ >= text_.size()) fail("a type is missing");
        ValueType type = scalar(text_[position_++]);
        skipOffsets();
        return type;
    }

  private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::invalid_argument("type encoding \"" + std::string(text_) + "\": " + what);
    }

    void skipQualifiers() {
        while (position_ < text_.size() &&
               std::string_view("rnNoORV").find(text_[position_]) != std::string_view::npos)
            ++position_;
    }
    void skipOffsets() {
        while (
            position_ < text_.size() &&
            (std::isdigit(static_cast<unsigned char>(text_[position_])) || text_[position_] == '-'))
            ++position_;
    }

    // A scalar of `size` bytes on the host and `guestSize` in the emulated code.
    ValueType sized(ValueType::Kind kind, std::size_t size, std::size_t guestSize,
                    ffi_type* ffi) const {
        ValueType type;
        type.kind = kind;
        type.size = type.alignment = size;
        type.guestSize = guestSize;
        type.guestAlignment = std::min(guestSize, guest_.wideAlignment);
        type.ffi = ffi;
        return type;
    }
    ValueType integer(const IntegerCode& known) const {
        std::size_t guestSize = known.size;
        if (known.code == 'l' || known.code == 'L') guestSize = guest_.longSize;
        if ((known.code == 'q' || known.code == 'Q') && origin_ == EncodingOrigin::device)
            guestSize = guest_.longSize;
        ValueType type = sized(ValueType::Kind::integer, known.size, guestSize, known.ffi);
        type.isSigned = known.isSigned;
        return type;
    }
    ValueType floating(char code) const {
        ValueType type = code == 'f' ? sized(ValueType::Kind::floating, 4, 4, &ffi_type_float)
                                     : sized(ValueType::Kind::floating, 8, 8, &ffi_type_double);
        static_assert(kHostDataModel.cgFloat == 8, "the host's CGFloat is a double");
        if (inGeometry_)
            type = sized(ValueType::Kind::floating, 8, guest_.cgFloat, &ffi_type_double);
        type.hfaCount = 1;
        type.hfaElementSize = type.guestSize;
        return type;
    }

    using Kind = ValueType::Kind;
    ValueType pointer(Kind kind) const {
        return sized(kind, kHostDataModel.pointer, guest_.pointer, &ffi_type_pointer);
    }

    ValueType scalar(char code) {
        for (const IntegerCode& known : kIntegerCodes) {
            if (known.code == code) return integer(known);
        }
        switch (code) {
            case 'v':
                return ValueType{};
            case 'f':
            case 'd':
                return floating(code);
            case '@':
                // A block's "@?" is an object pointer too.
                if (position_ < text_.size() && text_[position_] == '?') ++position_;
                return pointer(Kind::object);
            case '#':
                return pointer(Kind::classObject);
            case '*':
                return pointer(Kind::string);
            case ':':
                return pointer(Kind::selector);
            case '^': {
                const bool objects = position_ < text_.size() && text_[position_] == '@';
                skipPointee();
                return pointer(objects ? Kind::objectArray : Kind::pointer);
            }
            case '[':
                skipPast(']');
                return pointer(Kind::pointer);
            case '{':
                return aggregate();
            default:
                fail(std::string("no type '") + code + "'");
        }
    }

    void skipPointee() {
        if (position_ >= text_.size()) fail("a pointer without its type");
        const char code = text_[position_++];
        if (code == '{')
            skipPast('}');
        else if (code == '(')
            skipPast(')');
        else if (code == '[')
            skipPast(']');
        else if (code == '^')
            skipPointee();
    }

    // Past the bracket closing the one just read, nested brackets included.
    void skipPast(char close) {
        const char open = close == '}' ? '{' : close == ')' ? '(' : '[';
        for (int depth = 1; depth > 0; ++position_) {
            if (position_ >= text_.size()) fail("an unclosed '" + std::string(1, open) + "'");
            if (text_[position_] == open) ++depth;
            if (text_[position_] == close) --depth;
        }
    }

    ValueType aggregate() {
        const std::size_t equals = text_.find('=', position_);
        const std::size_t close = text_.find('}', position_);
        if (equals == std::string_view::npos || equals > close) fail("a struct without members");
        const bool outerGeometry = inGeometry_;
        inGeometry_ = isGeometry(text_.substr(position_, equals - position_));
        position_ = equals + 1;
        ValueType type;
        type.kind = ValueType::Kind::aggregate;
        while (position_ < text_.size() && text_[position_] != '}') addMember(type, next());
        if (position_ >= text_.size()) fail("an unclosed '{'");
        ++position_;
        inGeometry_ = outerGeometry;
        type.size = roundUp(type.size, type.alignment);
        type.guestSize = roundUp(type.guestSize, type.guestAlignment);
        classifyHfa(type);
        type.ffi = ffiStruct(type);
        return type;
    }

    static std::size_t roundUp(std::size_t size, std::size_t alignment) {
        return (size + alignment - 1) / alignment * alignment;
    }

    // Lays `member` out after the members before it, on both sides.
    void addMember(ValueType& type, ValueType member) const {
        if (member.kind == ValueType::Kind::none) fail("a void member");
        type.holdsPointers =
            type.holdsPointers || member.holdsPointers ||
            (member.kind != ValueType::Kind::integer && member.kind != ValueType::Kind::floating &&
             member.kind != ValueType::Kind::aggregate);
        type.alignment = std::max(type.alignment, member.alignment);
        type.guestAlignment = std::max(type.guestAlignment, member.guestAlignment);
        member.offset = roundUp(type.size, member.alignment);
        member.guestOffset = roundUp(type.guestSize, member.guestAlignment);
        type.size = member.offset + member.size;
        type.guestSize = member.guestOffset + member.guestSize;
        type.members.push_back(std::move(member));
    }

    static void classifyHfa(ValueType& type) {
        std::size_t count = 0, element = 0;
        for (const ValueType& member : type.members) {
            if (member.hfaCount == 0 || (element != 0 && member.hfaElementSize != element)) {
                return;
            }
            element = member.hfaElementSize;
            count += member.hfaCount;
        }
        if (count == 0 || count > 4 || count * element != type.guestSize) return;
        type.hfaCount = count;
        type.hfaElementSize = element;
    }

    ffi_type* ffiStruct(const ValueType& type) {
        auto elements = std::make_unique<std::vector<ffi_type*>>();
        for (const ValueType& member : type.members) elements->push_back(member.ffi);
        elements->push_back(nullptr);
        auto ffi = std::make_unique<ffi_type>();
        ffi->size = 0;
        ffi->alignment = 0;
        ffi->type = FFI_TYPE_STRUCT;
        ffi->elements = elements->data();
        signature_.ffiElements.push_back(std::move(elements));
        signature_.ffiStructs.push_back(std::move(ffi));
        return signature_.ffiStructs.back().get();
    }

    std::string_view text_;
    Signature& signature_;
    EncodingOrigin origin_;
    const DataModel& guest_;
    std::size_t position_ = 0;
    bool inGeometry_ = false;
};

std::unique_ptr<Signature> readSignature(std::string_view encoding, EncodingOrigin origin,
                                         const CallingConvention& convention) {
    auto signature = std::make_unique<Signature>();
    signature->encoding = std::string(encoding);
    EncodingReader reader(signature->encoding, *signature, origin, convention.dataModel());
    signature->result = reader.next();
    while (!reader.atEnd()) {
        ValueType argument = reader.next();
        if (argument.kind == ValueType::Kind::none) throw std::invalid_argument("a void argument");
        signature->arguments.push_back(std::move(argument));
    }
    for (std::size_t i = 0; i < signature->arguments.size(); ++i) {
        const ValueType::Kind kind = signature->arguments[i].kind;
        if (kind == ValueType::Kind::integer) signature->objectCount = static_cast<int>(i);
        if (kind == ValueType::Kind::objectArray) signature->objectCount = -1;
    }
    const bool hasArray = std::any_of(
        signature->arguments.begin(), signature->arguments.end(),
        [](const ValueType& type) { return type.kind == ValueType::Kind::objectArray; });
    // A returned array of objects has no count: it crosses as any other pointer.
    if (signature->result.kind == ValueType::Kind::objectArray)
        signature->result.kind = ValueType::Kind::pointer;
    if (hasArray && signature->objectCount < 0)
        throw std::invalid_argument("type encoding \"" + signature->encoding +
                                    "\": an array of objects without its count after it");
    convention.place(*signature);
    for (const ValueType& argument : signature->arguments)
        signature->ffiArguments.push_back(argument.ffi);
    if (ffi_prep_cif(&signature->cif, FFI_DEFAULT_ABI,
                     static_cast<unsigned>(signature->ffiArguments.size()), signature->result.ffi,
                     signature->ffiArguments.data()) != FFI_OK)
        throw std::invalid_argument("type encoding \"" + signature->encoding +
                                    "\": libffi cannot describe the call");
    return signature;
}

}  // namespace

// The signatures read so far, one map per origin and convention, each looked up by the
// encoding's text without a copy of it.
using KnownSignatures = std::map<std::string, std::unique_ptr<Signature>, std::less<>>;

const Signature& signatureOf(std::string_view encoding, EncodingOrigin origin,
                             const CallingConvention& convention) {
    static std::map<std::pair<EncodingOrigin, const CallingConvention*>, KnownSignatures> known;
    KnownSignatures& kept = known[{origin, &convention}];
    auto found = kept.find(encoding);
    if (found != kept.end()) return *found->second;
    std::unique_ptr<Signature> signature = readSignature(encoding, origin, convention);
    return *kept.emplace(std::string(encoding), std::move(signature)).first->second;
}

}  // namespace device::machine
