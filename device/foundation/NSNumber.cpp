// NSNumber: a boolean, an integer or a real, answering each reading as the platform does.
#include <cmath>
#include <cstdio>

#include "device/foundation/Foundation.h"
#include "device/foundation/Values.h"
#include "host/ClassBuilder.h"
#include "host/Message.h"

namespace device {
namespace {

using Kind = NumberValue::Kind;

const NumberValue& number(id self) {
    return *payloadAs<NumberValue>(self);
}

double asDouble(const NumberValue& n) {
    if (n.kind == Kind::real) return n.real;
    return n.isUnsigned ? static_cast<double>(static_cast<unsigned long long>(n.integer))
                        : static_cast<double>(n.integer);
}

long long asInteger(const NumberValue& n) {
    if (n.kind != Kind::real) return n.integer;
    if (!std::isfinite(n.real)) return 0;
    return static_cast<long long>(std::fmax(std::fmin(n.real, 9.2e18), -9.2e18));
}

id newNumber(Kind kind, long long integer, double real) {
    auto payload = std::make_unique<NumberValue>();
    payload->kind = kind;
    payload->integer = integer;
    payload->real = real;
    return newInstance("NSNumber", std::move(payload));
}

// The two booleans are shared objects that live as long as the process, as on the platform.
id numberWithBool(id, SEL, BOOL value) {
    static id const yes = newNumber(Kind::boolean, 1, 0);
    static id const no = newNumber(Kind::boolean, 0, 0);
    return value ? yes : no;
}
id numberWithInt(id, SEL, int value) {
    return autoreleased(newNumber(Kind::integer, value, 0));
}
id numberWithLongLong(id, SEL, long long value) {
    return autoreleased(newNumber(Kind::integer, value, 0));
}
id numberWithUnsignedLongLong(id, SEL, unsigned long long value) {
    id number = newNumber(Kind::integer, static_cast<long long>(value), 0);
    payloadAs<NumberValue>(number)->isUnsigned = static_cast<long long>(value) < 0;
    return autoreleased(number);
}
id numberWithDouble(id, SEL, double value) {
    return autoreleased(newNumber(Kind::real, 0, value));
}
id numberWithFloat(id, SEL, float value) {
    return autoreleased(newNumber(Kind::real, 0, value));
}

BOOL boolValue(id self, SEL) {
    const NumberValue& n = number(self);
    return n.kind == Kind::real ? (n.real != 0.0) : (n.integer != 0);
}
float floatValue(id self, SEL) {
    return static_cast<float>(asDouble(number(self)));
}
double doubleValue(id self, SEL) {
    return asDouble(number(self));
}
int intValue(id self, SEL) {
    return static_cast<int>(asInteger(number(self)));
}
long long longLongValue(id self, SEL) {
    return asInteger(number(self));
}
BOOL isEqual(id self, SEL, id other) {
    const NumberValue* theirs = payloadAs<NumberValue>(other);
    return theirs != nullptr && asDouble(*theirs) == asDouble(number(self)) &&
           asInteger(*theirs) == asInteger(number(self));
}
id description(id self, SEL) {
    const NumberValue& n = number(self);
    if (n.isUnsigned) return makeString(std::to_string(static_cast<unsigned long long>(n.integer)));
    if (n.kind != Kind::real) return makeString(std::to_string(n.integer));
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", n.real);
    return makeString(text);
}

}  // namespace

void defineNumberClass() {
    host::ClassBuilder("NSNumber", "NSObject")
        .classMethod("numberWithBool:", host::imp(numberWithBool), "@@:c")
        .classMethod("numberWithInt:", host::imp(numberWithInt), "@@:i")
        .classMethod("numberWithInteger:", host::imp(numberWithLongLong), "@@:q")
        .classMethod("numberWithLongLong:", host::imp(numberWithLongLong), "@@:q")
        .classMethod("numberWithUnsignedLongLong:", host::imp(numberWithUnsignedLongLong), "@@:Q")
        .classMethod("numberWithDouble:", host::imp(numberWithDouble), "@@:d")
        .classMethod("numberWithFloat:", host::imp(numberWithFloat), "@@:f")
        .method("boolValue", host::imp(boolValue), "c@:")
        .method("floatValue", host::imp(floatValue), "f@:")
        .method("doubleValue", host::imp(doubleValue), "d@:")
        .method("intValue", host::imp(intValue), "i@:")
        .method("integerValue", host::imp(longLongValue), "q@:")
        .method("longLongValue", host::imp(longLongValue), "q@:")
        .method("copy", host::imp(retainSelf), "@@:")
        .method("isEqual:", host::imp(isEqual), "c@:@")
        .method("isEqualToNumber:", host::imp(isEqual), "c@:@")
        .method("description", host::imp(description), "@@:")
        .finish();
}

id makeBool(bool value) {
    return numberWithBool(nil, nullptr, value ? YES : NO);
}
id makeInteger(long long value) {
    return numberWithLongLong(nil, nullptr, value);
}
id makeUnsignedInteger(unsigned long long value) {
    return numberWithUnsignedLongLong(nil, nullptr, value);
}
id makeReal(double value) {
    return numberWithDouble(nil, nullptr, value);
}

}  // namespace device
