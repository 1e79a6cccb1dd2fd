// Payloads behind the Foundation value objects (the dictionary's is in DictionaryValue.h), and
// the pieces that the Foundation units share to make them.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/foundation/PlistTree.h"
#include "device/runtime/RootObject.h"

namespace device {

struct StringValue final : Payload {
    std::string text;
};

struct NumberValue final : Payload {
    enum class Kind { boolean, integer, real } kind = Kind::integer;
    long long integer = 0;
    bool isUnsigned = false;  // an integer of 2^63 or more, held in `integer` as its bits
    double real = 0.0;
};

struct DataValue final : Payload {
    std::string bytes;
};

// As a binary property list holds it, so that a date is written back as it was read.
struct DateValue final : Payload {
    double seconds = 0.0;  // since the reference date, 1 January 2001, 00:00 UTC
};

// A keyed archive's object reference, which a binary property list may hold.
struct UidValue final : Payload {
    std::uint64_t value = 0;
};

// Owns (retains) its elements.
struct ArrayValue final : Payload {
    std::vector<id> elements;
    ~ArrayValue() override;
};

// A new autoreleased object for a value of the file's tree `document`.
id objectFromPlistNode(const std::shared_ptr<const PlistNode>& document, const PlistNode& node);

// The class definitions of each Foundation unit.
void defineStringClass();
void defineNumberClass();
void defineValueClasses();
void defineCollectionClasses();
void defineUrlClass();
void defineUserDefaultsClass();
void defineFileManagerClass();
void defineBundleClass();

// Constructors shared by the Foundation units. Class names are string literals, looked up once
// each.
Class classNamed(const char* className);
id newInstance(const char* className, std::unique_ptr<Payload> payload);
id autoreleased(id object);

}  // namespace device
