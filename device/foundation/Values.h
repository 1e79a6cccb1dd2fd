// Payloads behind the Foundation value objects.
#pragma once

#include <objc/runtime.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "device/runtime/RootObject.h"

namespace device {

struct StringValue : Payload {
    std::string text;
};

struct NumberValue : Payload {
    enum class Kind { boolean, integer, real } kind = Kind::integer;
    long long integer = 0;
    double real = 0.0;
};

struct DataValue : Payload {
    std::string bytes;
};

struct DateValue : Payload {
    double secondsSinceReferenceDate = 0.0;
};

// Owns (retains) its elements.
struct ArrayValue : Payload {
    std::vector<id> elements;
    ~ArrayValue() override;
};

// String keys in insertion order, with a hash index for lookups. Owns keys and values.
struct DictionaryValue : Payload {
    std::vector<std::pair<id, id>> entries;
    std::unordered_map<std::string, std::size_t> index;
    ~DictionaryValue() override;

    id find(const std::string& key) const;
    void set(id key, id value);
    void remove(const std::string& key);
};

DictionaryValue& dictionaryValue(id dictionary);

// The class definitions of each Foundation unit.
void defineStringClass();
void defineNumberClass();
void defineValueClasses();
void defineCollectionClasses();
void defineUrlClass();
void defineUserDefaultsClass();
void defineFileManagerClass();

// The text of an NSString without a copy; an empty text for nil or a non-string.
const std::string& textRefOf(id string);

// Constructors shared by the Foundation units.
id newInstance(const char* className, std::unique_ptr<Payload> payload);
id autoreleased(id object);

}  // namespace device
