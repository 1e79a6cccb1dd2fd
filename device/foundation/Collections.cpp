// NSArray, NSDictionary and NSMutableDictionary.
#include <cerrno>
#include <cstring>

#include "device/foundation/DictionaryValue.h"
#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "device/system/Caller.h"
#include "device/system/FileSystem.h"
#include "device/system/SpringBoardCrash.h"
#include "device/system/Trace.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
using namespace host::literals;

namespace {

id newArray(const std::vector<id>& elements) {
    auto payload = std::make_unique<ArrayValue>();
    for (id element : elements) payload->elements.push_back(host::send<id>(element, "retain"_sel));
    return newInstance("NSArray", std::move(payload));
}

const std::vector<id>& elements(id self) {
    return payloadAs<ArrayValue>(self)->elements;
}

id arrayWithObjects(id, SEL, const id* objects, unsigned long count) {
    return autoreleased(newArray(std::vector<id>(objects, objects + count)));
}
unsigned long arrayCount(id self, SEL) {
    return elements(self).size();
}
id objectAtIndex(id self, SEL selector, unsigned long index) {
    if (index >= elements(self).size()) {
        throw SpringBoardCrash(std::string("-[NSArray ") + sel_getName(selector) + "]: index " +
                               std::to_string(index) + " beyond bounds");
    }
    return elements(self)[index];
}
BOOL containsObject(id self, SEL, id object) {
    for (id element : elements(self)) {
        if (host::send<BOOL>(element, "isEqual:"_sel, object)) return YES;
    }
    return NO;
}
bool isMutableClass(id cls) {
    return inheritsFrom(reinterpret_cast<Class>(cls), classNamed("NSMutableDictionary"));
}

id newDictionary(bool mutableResult) {
    return newInstance(mutableResult ? "NSMutableDictionary" : "NSDictionary",
                       std::make_unique<DictionaryValue>());
}

// -init: an empty dictionary of the receiver's class.
id dictionaryInit(id self, SEL) {
    attachPayload(self, std::make_unique<DictionaryValue>());
    return self;
}
id dictionaryOfClass(id cls, SEL) {
    return autoreleased(newDictionary(isMutableClass(cls)));
}
id dictionaryWithObjects(id cls, SEL, const id* objects, const id* keys, unsigned long count) {
    id dictionary = newDictionary(isMutableClass(cls));
    for (unsigned long i = 0; i < count; ++i) dictionaryValue(dictionary).set(keys[i], objects[i]);
    return autoreleased(dictionary);
}
id dictionaryWithContentsOfFile(id cls, SEL, id path) {
    return readDictionaryFile(textOf(path), isMutableClass(cls));
}
// -initWithContentsOfFile: gives an owned dictionary in place of the receiver, or nil.
id initWithContentsOfFile(id self, SEL, id path) {
    bool mutableResult = isMutableClass(reinterpret_cast<id>(object_getClass(self)));
    host::send(self, "release"_sel);
    return host::send<id>(readDictionaryFile(textOf(path), mutableResult), "retain"_sel);
}
id objectForKey(id self, SEL, id key) {
    return dictionaryValue(self).find(textRefOf(key));
}
unsigned long dictionaryCount(id self, SEL) {
    return dictionaryValue(self).all().size();
}
id allKeys(id self, SEL) {
    std::vector<id> keys;
    for (const auto& entry : dictionaryValue(self).all()) keys.push_back(entry.first);
    return makeArray(keys);
}
id copyEntries(id self, bool mutableResult) {
    id copy = newDictionary(mutableResult);
    for (const auto& [key, value] : dictionaryValue(self).all()) {
        dictionaryValue(copy).set(key, value);
    }
    return copy;
}
id mutableCopy(id self, SEL) {
    return copyEntries(self, true);
}
id immutableCopy(id self, SEL) {
    return copyEntries(self, false);
}
BOOL writeToFile(id self, SEL, id path, BOOL atomically) {
    std::string devicePath = textOf(path);
    std::string refusal;
    std::optional<std::string> bytes = serializeDictionary(self, PlistFormat::xml, &refusal);
    if (!bytes) fileSystem().noteWriteFailure(devicePath, refusal);
    bool written = bytes && fileSystem().writeAtomically(devicePath, *bytes);
    if (bytes && !written) refusal = std::strerror(errno);
    (void)atomically;  // every write goes through a temporary file and a rename
    trace().record("settings-written", {{"path", devicePath},
                                        {"by", callerName(__builtin_return_address(0))},
                                        {"ok", written},
                                        {"garbage", false},
                                        {"reason", written ? FieldValue(nullptr) : refusal}});
    return written ? YES : NO;
}
void setObjectForKey(id self, SEL, id value, id key) {
    if (value == nil || key == nil) return;
    dictionaryValue(self).set(key, value);
}
// -setValue:forKey: with nil removes the entry, as key-value coding does for dictionaries.
void setValueForKey(id self, SEL, id value, id key) {
    if (value == nil) {
        dictionaryValue(self).remove(textRefOf(key));
    } else {
        setObjectForKey(self, nullptr, value, key);
    }
}
void removeObjectForKey(id self, SEL, id key) {
    dictionaryValue(self).remove(textRefOf(key));
}

}  // namespace

void defineCollectionClasses() {
    host::ClassBuilder("NSArray", "NSObject")
        .classMethod("arrayWithObjects:count:", host::imp(arrayWithObjects), "@@:r^@Q")
        .method("count", host::imp(arrayCount), "Q@:")
        .method("objectAtIndex:", host::imp(objectAtIndex), "@@:Q")
        .method("containsObject:", host::imp(containsObject), "c@:@")
        .method("copy", host::imp(retainSelf), "@@:")
        .finish();
    host::ClassBuilder("NSDictionary", "NSObject")
        .classMethod("dictionary", host::imp(dictionaryOfClass), "@@:")
        .classMethod("dictionaryWithObjects:forKeys:count:", host::imp(dictionaryWithObjects),
                     "@@:r^@r^@Q")
        .classMethod("dictionaryWithContentsOfFile:", host::imp(dictionaryWithContentsOfFile),
                     "@@:@")
        .method("init", host::imp(dictionaryInit), "@@:")
        .method("initWithContentsOfFile:", host::imp(initWithContentsOfFile), "@@:@")
        .method("objectForKey:", host::imp(objectForKey), "@@:@")
        .method("valueForKey:", host::imp(objectForKey), "@@:@")
        .method("count", host::imp(dictionaryCount), "Q@:")
        .method("allKeys", host::imp(allKeys), "@@:")
        .method("copy", host::imp(immutableCopy), "@@:")
        .method("mutableCopy", host::imp(mutableCopy), "@@:")
        .method("writeToFile:atomically:", host::imp(writeToFile), "c@:@c")
        .finish();
    host::ClassBuilder("NSMutableDictionary", "NSDictionary")
        .method("setObject:forKey:", host::imp(setObjectForKey), "v@:@@")
        .method("setValue:forKey:", host::imp(setValueForKey), "v@:@@")
        .method("removeObjectForKey:", host::imp(removeObjectForKey), "v@:@")
        .finish();
}

id makeArray(const std::vector<id>& contents) {
    return autoreleased(newArray(contents));
}

std::vector<id> elementsOf(id array) {
    const ArrayValue* value = payloadAs<ArrayValue>(array);
    return value ? value->elements : std::vector<id>();
}

std::vector<std::pair<id, id>> entriesOf(id dictionary) {
    if (payloadAs<DictionaryValue>(dictionary) == nullptr) return {};
    return dictionaryValue(dictionary).all();
}

id makeMutableDictionary() {
    return autoreleased(newDictionary(true));
}

}  // namespace device
