// A method of the emulated code whose structure result does not come back in registers (arm64's
// over 16 bytes, through x8; 32-bit ARM's through r0) is called by the host as any other: the
// bridge gives it room on the emulated stack and hands the host the structure it wrote there.
#include <gtest/gtest.h>
#include <objc/runtime.h>

#include "tests/cpu/PlantedLibrary.h"

namespace {

// A method of three long longs, added to NSObject by the library's initialiser.
const char* const kWideSource = R"(
extern "C" void* objc_getClass(const char*);
extern "C" void* sel_registerName(const char*);
extern "C" bool class_addMethod(void*, void*, void (*)(), const char*);
struct Wide { long long first, second, third; };
static Wide widen(void*, void*, long long base) { return {base, base * 2, base * 3}; }
__attribute__((constructor)) static void start() {
    class_addMethod(objc_getClass("NSObject"), sel_registerName("plantedWide:"),
                    reinterpret_cast<void (*)()>(widen), "{Wide=qqq}@:q");
}
)";

struct Wide {
    long long first, second, third;
};

class StructureResultTest : public cpu_tests::PlantedLibraryTest {};

TEST_F(StructureResultTest, TheHostGetsWhatTheEmulatedMethodWroteThroughItsHiddenPointer) {
    plant(kWideSource, "",
          {cpu_tests::platformStub("libobjc"), cpu_tests::platformStub("libSystem")});
    bootSwitcher();
    Class cls = objc_getClass("NSObject");
    IMP imp = class_getMethodImplementation(cls, sel_registerName("plantedWide:"));
    ASSERT_NE(imp, nullptr);
    const auto widen =
        reinterpret_cast<Wide (*)(id, SEL, long long)>(reinterpret_cast<void (*)()>(imp));
    // Twice: the room of the first call does not leak into the second.
    for (long long base : {-7LL, 1LL << 40}) {
        const Wide wide = widen(reinterpret_cast<id>(cls), sel_registerName("plantedWide:"), base);
        EXPECT_EQ(wide.first, base);
        EXPECT_EQ(wide.second, base * 2);
        EXPECT_EQ(wide.third, base * 3);
    }
}

}  // namespace
