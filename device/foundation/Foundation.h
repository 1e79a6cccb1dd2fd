// The Foundation stand-ins: NSString, NSNumber, NSArray, NSDictionary, NSMutableDictionary,
// NSData, NSDate, NSURL, NSUserDefaults, NSFileManager and NSBundle, as runtime classes, plus the
// C++ helpers with which the rest of the device makes and reads them.
#pragma once

#include <objc/runtime.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "device/foundation/PlainValue.h"

namespace device {

void defineFoundationClasses();

// Each make* gives a new autoreleased object, as the platform's convenience constructors do.
id makeString(std::string_view text);
id makeBool(bool value);
id makeInteger(long long value);
id makeUnsignedInteger(unsigned long long value);
id makeReal(double value);
id makeArray(const std::vector<id>& elements);
id makeMutableDictionary();

// The text of an NSString; "" for nil or for an object that is no string.
std::string textOf(id string);
// The same text without a copy, valid while the string lives.
const std::string& textRefOf(id string);
bool isString(id object);
std::vector<id> elementsOf(id array);
// A dictionary's keys and values, in its order; none for nil or an object that is no dictionary.
std::vector<std::pair<id, id>> entriesOf(id dictionary);
// An NSNumber's boolean, integer or real, or an NSString's text; nothing for nil or any other
// object (data, a date, a collection).
std::optional<PlainValue> plainValueOf(id object);

// Property lists, XML or binary. A device file that is absent, unreadable, no property list,
// beyond the bounds of PlistTree.h, or whose root is no dictionary reads as nil (an autoreleased
// dictionary else). Writing XML gives the binary form for a dictionary that XML cannot hold
// exactly. Nothing is written that the reader would refuse: for a dictionary beyond those
// bounds, or whose file would be larger than a file may be, the answer is nothing, and
// `refusal`, when given, says why.
id readDictionaryFile(std::string_view devicePath, bool mutableResult);
enum class PlistFormat { xml, binary };
std::optional<std::string> serializeDictionary(id dictionary, PlistFormat format,
                                               std::string* refusal = nullptr);
id parseDictionary(std::string_view bytes, bool mutableResult);

// The store of a preferences domain: "<user preferences folder>/<domain>.plist".
std::string preferencesStorePath(std::string_view domain);
inline constexpr std::string_view kUserPreferencesFolder = "/var/mobile/Library/Preferences";

}  // namespace device
