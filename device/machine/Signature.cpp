#include "device/machine/Signature.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

#include "device/machine/Arm64Convention.h"

namespace device::machine {

namespace {

// The integer codes; 'l' and 'L' are the host's long, 64 bits, as on arm64.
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

class EncodingReader {
  public:
    EncodingReader(std::string_view text, Signature& signature)
        : text_(text), signature_(signature) {}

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

    static ValueType integer(std::size_t size, bool isSigned, ffi_type* ffi,
                             ValueType::Kind kind = ValueType::Kind::integer) {
        ValueType type;
        type.kind = kind;
        type.size = type.alignment = size;
        type.isSigned = isSigned;
        type.ffi = ffi;
        return type;
    }
    static ValueType floating(std::size_t size, ffi_type* ffi) {
        ValueType type;
        type.kind = ValueType::Kind::floating;
        type.size = type.alignment = size;
        type.ffi = ffi;
        type.hfaCount = 1;
        type.hfaElementSize = size;
        return type;
    }

    using Kind = ValueType::Kind;
    static ValueType pointer(Kind kind) { return integer(8, false, &ffi_type_pointer, kind); }

    ValueType scalar(char code) {
        for (const IntegerCode& known : kIntegerCodes) {
            if (known.code == code) return integer(known.size, known.isSigned, known.ffi);
        }
        switch (code) {
            case 'v':
                return ValueType{};
            case 'f':
                return floating(4, &ffi_type_float);
            case 'd':
                return floating(8, &ffi_type_double);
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
        position_ = equals + 1;
        ValueType type;
        type.kind = ValueType::Kind::aggregate;
        while (position_ < text_.size() && text_[position_] != '}') {
            ValueType member = next();
            if (member.kind == ValueType::Kind::none) fail("a void member");
            type.holdsPointers = type.holdsPointers || member.holdsPointers ||
                                 (member.kind != ValueType::Kind::integer &&
                                  member.kind != ValueType::Kind::floating &&
                                  member.kind != ValueType::Kind::aggregate);
            type.alignment = std::max(type.alignment, member.alignment);
            type.size = (type.size + member.alignment - 1) / member.alignment * member.alignment;
            type.size += member.size;
            type.members.push_back(std::move(member));
        }
        if (position_ >= text_.size()) fail("an unclosed '{'");
        ++position_;
        type.size = (type.size + type.alignment - 1) / type.alignment * type.alignment;
        classifyHfa(type);
        type.ffi = ffiStruct(type);
        return type;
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
        if (count == 0 || count > 4 || count * element != type.size) return;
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
    std::size_t position_ = 0;
};

std::unique_ptr<Signature> readSignature(std::string_view encoding) {
    auto signature = std::make_unique<Signature>();
    signature->encoding = std::string(encoding);
    EncodingReader reader(signature->encoding, *signature);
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
    arm64Convention().place(*signature);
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

const Signature& signatureOf(std::string_view encoding) {
    static std::map<std::string, std::unique_ptr<Signature>, std::less<>> known;
    auto found = known.find(encoding);
    if (found != known.end()) return *found->second;
    std::unique_ptr<Signature> signature = readSignature(encoding);
    return *known.emplace(std::string(encoding), std::move(signature)).first->second;
}

}  // namespace device::machine
