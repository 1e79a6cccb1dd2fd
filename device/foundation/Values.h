// Payloads behind the Foundation value objects.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device/foundation/PlistTree.h"
#include "device/runtime/RootObject.h"

namespace device {

struct StringValue : Payload {
    std::string text;
};

struct NumberValue : Payload {
    enum class Kind { boolean, integer, real } kind = Kind::integer;
    long long integer = 0;
    bool isUnsigned = false;  // an integer of 2^63 or more, held in `integer` as its bits
    double real = 0.0;
};

struct DataValue : Payload {
    std::string bytes;
};

// As a binary property list holds it, so that a date is written back as it was read.
struct DateValue : Payload {
    double seconds = 0.0;  // since the reference date, 1 January 2001, 00:00 UTC
};

// A keyed archive's object reference, which a binary property list may hold.
struct UidValue : Payload {
    std::uint64_t value = 0;
};

// Owns (retains) its elements.
struct ArrayValue : Payload {
    std::vector<id> elements;
    ~ArrayValue() override;
};

// String keys in insertion order, with a hash index for lookups. Owns keys and values.
// A dictionary read from a file keeps the entries it has not been asked for in the file's tree
// and makes their objects on first use, so that a lookup of a few keys in a large file costs
// no more than the parse and the lookups. Nested dictionaries share that tree.
struct DictionaryValue : Payload {
    ~DictionaryValue() override;

    // Keeps the entries of `dictionary`, a node of `document`, unread.
    void keepUnread(std::shared_ptr<const PlistNode> document, const PlistNode* dictionary);
    id find(const std::string& key);
    void set(id key, id value);
    void remove(const std::string& key);
    // Every entry, the unread ones made now.
    const std::vector<std::pair<id, id>>& all();

  private:
    void add(id key, id value);
    std::vector<std::pair<id, id>> entries_;
    std::unordered_map<std::string, std::size_t> index_;
    std::shared_ptr<const PlistNode> document_;
    const PlistNode* unread_ = nullptr;
    std::unordered_map<std::string_view, std::size_t> unreadIndex_;  // key -> entry of unread_
};

// A new autoreleased object for a value of the file's tree `document`.
id objectFromPlistNode(const std::shared_ptr<const PlistNode>& document, const PlistNode& node);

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
