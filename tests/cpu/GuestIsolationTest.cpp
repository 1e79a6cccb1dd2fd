// The emulated code sees only its own memory: a planted library that reads, writes or runs the
// host's memory at an address handed to it, dereferences an object handle, or hands an import a
// bad pointer stops SpringBoard with EXC_BAD_ACCESS naming the address, and the host is
// untouched.
#include <gtest/gtest.h>
#include <objc/runtime.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/Platform.h"
#include "tests/cpu/PlantedLibrary.h"

namespace {

// Each attempt as the library's initialiser makes it, after one call of notify_post.
const char* const kAttemptSource = R"(
extern "C" unsigned notify_post(const char*);
extern "C" void* objc_getClass(const char*);
extern "C" void* sel_registerName(const char*);
extern "C" void objc_msgSend();
extern "C" void CFRelease(const void*);
extern "C" void* class_getSuperclass(void*);
extern "C" long ivar_getOffset(void*);
extern "C" void* CFNotificationCenterGetDarwinNotifyCenter();
extern "C" const unsigned long __stack_chk_guard;
using Send = void* (*)(void*, void*);
static volatile unsigned long sink;
static void dive(int depth) {
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    dive(depth + 1);
    sink = frame[0];
}
extern "C" __attribute__((visibility("default"), noinline)) void plantedAttempt() {
    notify_post("planted");
    auto* target = reinterpret_cast<volatile unsigned long*>(TARGET);
#if ATTEMPT == 1
    sink = *target;
#elif ATTEMPT == 2
    *target = 0;
#elif ATTEMPT == 3
    reinterpret_cast<void (*)()>(TARGET)();
#elif ATTEMPT == 4
    sink = *static_cast<volatile unsigned long*>(objc_getClass("NSObject"));
#elif ATTEMPT == 5
    void* object = reinterpret_cast<Send>(objc_msgSend)(objc_getClass("NSObject"),
                                                        sel_registerName("new"));
    static_cast<volatile unsigned long*>(object)[1] = 0;
#elif ATTEMPT == 6
    *const_cast<volatile unsigned long*>(&__stack_chk_guard) = 0;
#elif ATTEMPT == 7
    dive(0);
#elif ATTEMPT == 8
    objc_getClass(reinterpret_cast<const char*>(0x10));
#elif ATTEMPT == 9
    reinterpret_cast<Send>(objc_msgSend)(reinterpret_cast<void*>(0x123456),
                                         sel_registerName("description"));
#elif ATTEMPT == 10
    CFRelease(reinterpret_cast<const void*>(0x1000));
#elif ATTEMPT == 11
    class_getSuperclass(reinterpret_cast<Send>(objc_msgSend)(objc_getClass("NSObject"),
                                                             sel_registerName("new")));
#elif ATTEMPT == 12
    ivar_getOffset(CFNotificationCenterGetDarwinNotifyCenter());
#endif
    (void)target;
    notify_post("still running");  // no tail call: the fault's place is in this function
}
__attribute__((constructor)) static void start() { plantedAttempt(); }
)";

std::string hex(std::uintptr_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// A variable of a host library, a host object (the runtime's own root class, there before any
// device boots) and a host function.
std::uintptr_t hostVariable() {
    return reinterpret_cast<std::uintptr_t>(&kCFCoreFoundationVersionNumber);
}
id rootClass() {
    return reinterpret_cast<id>(objc_getClass("Object"));
}
std::uintptr_t hostObject() {
    return reinterpret_cast<std::uintptr_t>(rootClass());
}
std::uintptr_t hostFunction() {
    return reinterpret_cast<std::uintptr_t>(&std::system);
}

struct Attempt {
    const char* name;
    int attempt;
    std::uintptr_t (*target)();  // the host address handed to it, if any
    const char* report;          // what the crash report says, the address after it
    const char* lastImport;
    const char* place = "Planted.dylib`_plantedAttempt + 0x";  // where the report says it was
};

class GuestIsolationTest : public cpu_tests::PlantedLibraryTest,
                           public ::testing::WithParamInterface<Attempt> {};

TEST_P(GuestIsolationTest, EndsAsABadAccessAndLeavesTheHostAlone) {
    const Attempt& attempt = GetParam();
    const std::uintptr_t target = attempt.target ? attempt.target() : 0;
    const Class metaclass = object_getClass(rootClass());
    ASSERT_NE(metaclass, Nil);
    plant(kAttemptSource,
          "-DATTEMPT=" + std::to_string(attempt.attempt) + " -DTARGET=" + hex(target) + "ull",
          {cpu_tests::platformStub("libSystem"), cpu_tests::platformStub("libobjc"),
           cpu_tests::platformStub("CoreFoundation")});
    bootSwitcher();
    const std::string report = crashReport();
    std::string expected = std::string("EXC_BAD_ACCESS: ") + attempt.report;
    if (target != 0) expected += " (" + hex(target) + ")";
    EXPECT_EQ(report.rfind(expected, 0), 0u) << report;
    EXPECT_NE(report.find(std::string(" in ") + attempt.place), std::string::npos) << report;
    EXPECT_NE(report.find(std::string("last import called: ") + attempt.lastImport),
              std::string::npos)
        << report;
    // The host's variable and object are as they were.
    EXPECT_GT(kCFCoreFoundationVersionNumber, 800.0);
    EXPECT_EQ(object_getClass(rootClass()), metaclass);
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, GuestIsolationTest,
    ::testing::Values(
        Attempt{"ReadsAHostVariable", 1, hostVariable, "access to unmapped memory", "notify_post"},
        Attempt{"WritesAHostVariable", 2, hostVariable, "access to unmapped memory", "notify_post"},
        Attempt{"ReadsAHostObject", 1, hostObject, "access to unmapped memory", "notify_post"},
        Attempt{"ZeroesAHostObjectsIsa", 2, hostObject, "access to unmapped memory", "notify_post"},
        Attempt{"RunsHostCode", 3, hostFunction, "execution of unmapped memory", "notify_post",
                "no loaded image"},
        Attempt{"ReadsTheIsaThroughAHandle", 4, nullptr,
                "read through an object handle outside its instance variables (0x8",
                "objc_getClass"},
        Attempt{"SetsAnIvarOfTheDevicesThroughAHandle", 5, nullptr,
                "write through an object handle outside the ivars it may set (0x8", "objc_msgSend"},
        Attempt{"WritesTheGuardsValue", 6, nullptr, "write to read-only memory (0x1",
                "notify_post"},
        Attempt{"RunsPastTheStacksGuardPage", 7, nullptr, "access to unmapped memory (0x3000",
                "notify_post", "Planted.dylib`__ZL4divei"},
        Attempt{"NamesAClassAtAWildAddress", 8, nullptr,
                "objc_getClass: read of unmapped memory (0x10)", "objc_getClass"},
        Attempt{"MessagesAWildAddress", 9, nullptr,
                "objc_msgSend: a pointer that is no object of the device's (0x123456)",
                "objc_msgSend"},
        Attempt{"ReleasesAWildAddress", 10, nullptr,
                "CFRelease: a pointer that is no object of the device's (0x1000)", "CFRelease"},
        Attempt{"PassesAnObjectAsAClass", 11, nullptr,
                "class_getSuperclass: a pointer that is no class, passed as one (0x8",
                "class_getSuperclass"},
        Attempt{"PassesANotificationCenterAsAnIvar", 12, nullptr,
                "ivar_getOffset: a pointer of another type than the one it is passed as (0x8",
                "ivar_getOffset"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
