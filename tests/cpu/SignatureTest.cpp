// Where each value of a call travels, read from its type encoding: by Apple's arm64 rules the
// general registers, the vector registers (floating values and homogeneous aggregates such as
// CGRect), or memory for a larger aggregate; by iOS's 32-bit ARM rules a sequence of words, r0 to
// r3 and then the stack, with a structure's result through a hidden pointer. Each value's layout
// on the host and in the emulated code, and the encodings that cannot be called.
#include <gtest/gtest.h>

#include <stdexcept>

#include "device/machine/Arm32Convention.h"
#include "device/machine/Arm64Convention.h"
#include "device/machine/Signature.h"

namespace {
using device::machine::EncodingOrigin;
using device::machine::Placement;
using device::machine::Signature;
using Where = Placement::Where;

const Signature& arm64(const char* encoding, EncodingOrigin origin = EncodingOrigin::device) {
    return device::machine::signatureOf(encoding, origin, device::machine::arm64Convention());
}
const Signature& arm32(const char* encoding, EncodingOrigin origin = EncodingOrigin::device) {
    return device::machine::signatureOf(encoding, origin, device::machine::arm32Convention());
}

struct PlacementCase {
    const char* encoding;
    Placement result;
    std::vector<Placement> arguments;
    EncodingOrigin origin = EncodingOrigin::device;
};

const PlacementCase kCases[] = {
    {"v@:", {}, {{Where::general, 0, 1}, {Where::general, 1, 1}}},
    // GNU's encodings carry offsets after each type.
    {"v24@0:8@16", {}, {{Where::general, 0, 1}, {Where::general, 1, 1}, {Where::general, 2, 1}}},
    {"v@:{CGRect={CGPoint=dd}{CGSize=dd}}B",
     {},
     {{Where::general, 0, 1},
      {Where::general, 1, 1},
      {Where::vector, 0, 4},
      {Where::general, 2, 1}}},
    {"{CGSize=dd}@:", {Where::vector, 0, 2}, {{Where::general, 0, 1}, {Where::general, 1, 1}}},
    {"B@:d@",
     {Where::general, 0, 1},
     {{Where::general, 0, 1},
      {Where::general, 1, 1},
      {Where::vector, 0, 1},
      {Where::general, 2, 1}}},
    // Mixed members: no homogeneous aggregate, so general registers, or memory past 16 bytes.
    {"{Pair=qd}@:", {Where::general, 0, 2}, {{Where::general, 0, 1}, {Where::general, 1, 1}}},
    {"v@:{Wide=qqq}",
     {},
     {{Where::general, 0, 1}, {Where::general, 1, 1}, {Where::indirect, 2, 1}}},
    {"{Wide=qqq}@:", {Where::indirect, 8, 1}, {{Where::general, 0, 1}, {Where::general, 1, 1}}},
};

// The same messages by the 32-bit rules, in words: a CGRect argument of floats is four of them,
// r2, r3 and two on the stack; a double two with no even alignment, split between r3 and the
// stack; the device's NSInteger ('q') one word where the emulated code's long long is two; a
// structure's result through r0 unless it is one integer-like word.
const PlacementCase kArm32Cases[] = {
    {"@@:{CGRect={CGPoint=dd}{CGSize=dd}}",
     {Where::general, 0, 1},
     {{Where::general, 0, 1}, {Where::general, 1, 1}, {Where::general, 2, 4}}},
    {"{CGRect={CGPoint=dd}{CGSize=dd}}@:",
     {Where::indirect, 0, 1},
     {{Where::general, 1, 1}, {Where::general, 2, 1}}},
    {"{CGSize=ff}@:",
     {Where::indirect, 0, 1},
     {{Where::general, 1, 1}, {Where::general, 2, 1}},
     EncodingOrigin::emulated},
    {"v@:@d",
     {},
     {{Where::general, 0, 1},
      {Where::general, 1, 1},
      {Where::general, 2, 1},
      {Where::general, 3, 2}}},
    {"d@:", {Where::general, 0, 2}, {{Where::general, 0, 1}, {Where::general, 1, 1}}},
    {"v@:qc",
     {},
     {{Where::general, 0, 1},
      {Where::general, 1, 1},
      {Where::general, 2, 1},
      {Where::general, 3, 1}}},
    {"q@:q",
     {Where::general, 0, 2},
     {{Where::general, 0, 1}, {Where::general, 1, 1}, {Where::general, 2, 2}},
     EncodingOrigin::emulated},
    {"v^v^v@^v@",
     {},
     {{Where::general, 0, 1},
      {Where::general, 1, 1},
      {Where::general, 2, 1},
      {Where::general, 3, 1},
      {Where::general, 4, 1}}},
    {"{Word=i}@:", {Where::general, 0, 1}, {{Where::general, 0, 1}, {Where::general, 1, 1}}},
    {"{Halves=ss}@:", {Where::indirect, 0, 1}, {{Where::general, 1, 1}, {Where::general, 2, 1}}},
    {"{Single=f}@:", {Where::indirect, 0, 1}, {{Where::general, 1, 1}, {Where::general, 2, 1}}},
};

bool operator==(const Placement& a, const Placement& b) {
    return a.where == b.where && a.first == b.first && a.count == b.count;
}

void expectPlacements(const PlacementCase& c, const Signature& signature) {
    EXPECT_TRUE(signature.resultPlacement == c.result) << c.encoding;
    ASSERT_EQ(signature.placements.size(), c.arguments.size()) << c.encoding;
    for (std::size_t i = 0; i < c.arguments.size(); ++i)
        EXPECT_TRUE(signature.placements[i] == c.arguments[i]) << c.encoding << " #" << i;
}

TEST(SignatureTest, EachValueTravelsWhereApplesRulesPutIt) {
    for (const PlacementCase& c : kCases) expectPlacements(c, arm64(c.encoding, c.origin));
    for (const PlacementCase& c : kArm32Cases) expectPlacements(c, arm32(c.encoding, c.origin));
}

// The device registers the 64-bit phone's types; the 32-bit code lays out the same values with
// 4-byte pointers and longs and a float CGFloat, and a scalar double stays a double. On arm64
// both sides are one.
TEST(SignatureTest, EachValueHasTheHostsLayoutAndTheEmulatedCodes) {
    struct LayoutCase {
        const Signature& signature;
        std::size_t argument, size, guestSize;
    };
    const LayoutCase cases[] = {
        {arm32("v@:{CGRect={CGPoint=dd}{CGSize=dd}}"), 2, 32, 16},
        {arm32("v@:{CGSize=ff}", EncodingOrigin::emulated), 2, 16, 8},
        {arm32("v@:@"), 2, 8, 4},
        {arm32("v@:d"), 2, 8, 8},
        {arm32("v@:f"), 2, 4, 4},
        {arm32("v@:Q"), 2, 8, 4},
        {arm32("v@:Q", EncodingOrigin::emulated), 2, 8, 8},
        {arm32("v@:l", EncodingOrigin::emulated), 2, 8, 4},
        {arm32("v@:c"), 2, 1, 1},
        {arm64("v@:{CGRect={CGPoint=dd}{CGSize=dd}}"), 2, 32, 32},
        {arm64("v@:q"), 2, 8, 8},
    };
    for (const LayoutCase& c : cases) {
        const auto& type = c.signature.arguments[c.argument];
        EXPECT_EQ(type.size, c.size) << c.signature.encoding;
        EXPECT_EQ(type.guestSize, c.guestSize) << c.signature.encoding;
    }
    // A CGRect's members: doubles on the host (libffi's description too), floats in the code.
    const auto& rect =
        arm32("v@:{CGRect={CGPoint=ff}{CGSize=ff}}", EncodingOrigin::emulated).arguments[2];
    ASSERT_EQ(rect.members.size(), 2u);
    EXPECT_EQ(rect.members[1].offset, 16u);
    EXPECT_EQ(rect.members[1].guestOffset, 8u);
    EXPECT_EQ(rect.members[1].members[0].ffi, &ffi_type_double);
    EXPECT_EQ(rect.members[1].members[1].guestOffset, 4u);
}

TEST(SignatureTest, EachPointerIsMarkedWithHowItCrossesBetweenTheSides) {
    using Kind = device::machine::ValueType::Kind;
    const auto& signature = arm64("*@:#^vr^@Q^{CGSize=dd}");
    const Kind kinds[] = {Kind::object,      Kind::selector, Kind::classObject, Kind::pointer,
                          Kind::objectArray, Kind::integer,  Kind::pointer};
    ASSERT_EQ(signature.arguments.size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(signature.arguments[i].kind, kinds[i]) << "#" << i;
    EXPECT_EQ(signature.result.kind, Kind::string);
    EXPECT_EQ(signature.objectCount, 5);
    EXPECT_TRUE(arm64("v@:{Pair=@q}").arguments[2].holdsPointers);
    EXPECT_FALSE(arm64("v@:{Pair=dq}").arguments[2].holdsPointers);
}

TEST(SignatureTest, WhatCannotBeCalledIsRefusedWithTheEncoding) {
    // Nine general arguments on arm64: the ninth would travel on the stack, where the bridge
    // carries none. A union, an unknown code, an unclosed struct, an array of objects with no
    // count after it. By the 32-bit rules, arguments past the twelve stack words a call carries
    // after r0..r3 (8 long longs of two words after self and _cmd: 18 words).
    const std::pair<const char*, const Signature& (*)(const char*, EncodingOrigin)> kBad[] = {
        {"v@:qqqqqqq", arm64}, {"v@:(U=iq)", arm64}, {"v@:%", arm64},
        {"v@:{S=dd", arm64},   {"v@:Q^@", arm64},    {"v@:qqqqqqqq", arm32},
    };
    for (const auto& [bad, sign] : kBad) {
        try {
            sign(bad, EncodingOrigin::emulated);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::invalid_argument& refused) {
            EXPECT_NE(std::string(refused.what()).find(bad), std::string::npos) << refused.what();
        }
    }
}

}  // namespace
