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

// String keys in insertion order, with a hash index for lookups. Owns keys and values.
// A dictionary read from a file keeps the entries it has not been asked for in the file's tree
// and makes their objects on first use, so that a lookup of a few keys in a large file costs
// no more than the parse and the lookups: one index serves both, one hash lookup a key.
// Nested dictionaries share that tree.
struct DictionaryValue final : Payload {
    ~DictionaryValue() override;

    // Keeps the entries of `dictionary`, a node of `document`, unread.
    void keepUnread(std::shared_ptr<const PlistNode> document, const PlistNode* dictionary);
    id find(std::string_view key);
    void set(id key, id value);
    void remove(std::string_view key);
    // Every entry, the unread ones made now.
    const std::vector<std::pair<id, id>>& all();

  private:
    static constexpr std::size_t kUnread = static_cast<std::size_t>(-1);
    // Where a key's value is: an entry, or (kUnread) a child of the unread dictionary node.
    struct Slot {
        std::size_t entry = kUnread;
        const PlistNode* node = nullptr;
    };
    // Keyed by views of the entries' key texts, or of the unread tree's keys.
    using Index = std::unordered_map<std::string_view, Slot>;

    // Makes the entry of an unread slot (the slot is replaced) and gives its value.
    id read(Index::iterator slot);
    void add(Index::iterator slot, id key, id value);
    void dropUnread();

    std::vector<std::pair<id, id>> entries_;
    Index index_;
    std::shared_ptr<const PlistNode> document_;
    const PlistNode* unread_ = nullptr;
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
