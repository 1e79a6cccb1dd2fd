// Where each value of a call travels by Apple's arm64 rules, read from its type encoding: the
// general registers, the vector registers (floating values and homogeneous aggregates such as
// CGRect), or memory for a larger aggregate; and the encodings that cannot be called.
#include <gtest/gtest.h>

#include <stdexcept>

#include "device/machine/Signature.h"

namespace {
using device::machine::Placement;
using device::machine::signatureOf;
using Where = Placement::Where;

struct PlacementCase {
    const char* encoding;
    Placement result;
    std::vector<Placement> arguments;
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

bool operator==(const Placement& a, const Placement& b) {
    return a.where == b.where && a.first == b.first && a.count == b.count;
}

TEST(SignatureTest, EachValueTravelsWhereApplesRulesPutIt) {
    for (const PlacementCase& c : kCases) {
        const auto& signature = signatureOf(c.encoding);
        EXPECT_TRUE(signature.resultPlacement == c.result) << c.encoding;
        ASSERT_EQ(signature.placements.size(), c.arguments.size()) << c.encoding;
        for (std::size_t i = 0; i < c.arguments.size(); ++i)
            EXPECT_TRUE(signature.placements[i] == c.arguments[i]) << c.encoding << " #" << i;
    }
}

TEST(SignatureTest, EachPointerIsMarkedWithHowItCrossesBetweenTheSides) {
    using Kind = device::machine::ValueType::Kind;
    const auto& signature = signatureOf("*@:#^vr^@Q^{CGSize=dd}");
    const Kind kinds[] = {Kind::object,      Kind::selector, Kind::classObject, Kind::pointer,
                          Kind::objectArray, Kind::integer,  Kind::pointer};
    ASSERT_EQ(signature.arguments.size(), std::size(kinds));
    for (std::size_t i = 0; i < std::size(kinds); ++i)
        EXPECT_EQ(signature.arguments[i].kind, kinds[i]) << "#" << i;
    EXPECT_EQ(signature.result.kind, Kind::string);
    EXPECT_EQ(signature.objectCount, 5);
    EXPECT_TRUE(signatureOf("v@:{Pair=@q}").arguments[2].holdsPointers);
    EXPECT_FALSE(signatureOf("v@:{Pair=dq}").arguments[2].holdsPointers);
}

TEST(SignatureTest, WhatCannotBeCalledIsRefusedWithTheEncoding) {
    // Nine general arguments: the ninth would travel on the stack. A union, an unknown code, an
    // unclosed struct, an array of objects with no count after it.
    for (const char* bad : {"v@:qqqqqqq", "v@:(U=iq)", "v@:%", "v@:{S=dd", "v@:Q^@"}) {
        try {
            signatureOf(bad);
            ADD_FAILURE() << bad << " was accepted";
        } catch (const std::invalid_argument& refused) {
            EXPECT_NE(std::string(refused.what()).find(bad), std::string::npos) << refused.what();
        }
    }
}

}  // namespace
