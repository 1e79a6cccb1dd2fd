// Payloads behind the Foundation value objects.
#pragma once

#include <objc/runtime.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "device/runtime/RootObject.h"

namespace device {

struct StringValue final : Payload {
    std::string text;
};

struct NumberValue final : Payload {
    enum class Kind { boolean, integer, real } kind = Kind::integer;
    long long integer = 0;
    double real = 0.0;
};

struct DataValue final : Payload {
    std::string bytes;
};

// Kept in libplist's own terms, so that a date is written back as it was read.
struct DateValue final : Payload {
    int32_t seconds = 0;       // since the reference date, 1 January 2001
    int32_t microseconds = 0;  // 0 to 999,999
};

// Owns (retains) its elements.
struct ArrayValue final : Payload {
    std::vector<id> elements;
    ~ArrayValue() override;
};

// String keys in insertion order, with a hash index for lookups. Owns keys and values.
// A dictionary read from a file keeps the entries it has not been asked for in libplist's tree
// and makes their objects on first use, so that a lookup of a few keys in a large file costs
// no more than the parse and the lookups: one index serves both, one hash lookup a key.
struct DictionaryValue final : Payload {
    ~DictionaryValue() override;

    // Takes the parsed dictionary node (owned from now on) whose values lie at `depth`.
    void keepUnread(void* plistDictionary, int depth);
    id find(std::string_view key);
    void set(id key, id value);
    void remove(std::string_view key);
    // Every entry, the unread ones made now.
    const std::vector<std::pair<id, id>>& all();

  private:
    static constexpr std::size_t kUnread = static_cast<std::size_t>(-1);
    // Where a key's value is: an entry, or (kUnread) a node of the unread tree.
    struct Slot {
        std::size_t entry = kUnread;
        void* node = nullptr;
    };
    using Index = std::unordered_map<std::string_view, Slot>;

    // Makes the entry of an unread slot (the slot is replaced) and gives its value; nil when
    // the value has no object (too deep, or of no value kind).
    id read(Index::iterator slot);
    void add(Index::iterator slot, id key, id value);
    void dropUnread();

    std::vector<std::pair<id, id>> entries_;
    // Keyed by views of the entries' key texts, or of libplist's copies of the unread keys.
    Index index_;
    void* unread_ = nullptr;
    std::vector<std::unique_ptr<char, void (*)(void*)>> unreadKeys_;  // in the file's order
    int unreadDepth_ = 0;
};

// An object for a value of libplist's tree at that depth, or nil (too deep, or no value kind).
id objectFromPlistNode(void* node, int depth);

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
