#include "device/machine/Imports.h"

#include <objc/message.h>
#include <objc/runtime.h>

#include <algorithm>
#include <map>
#include <string>
#include <type_traits>
#include <utility>

#include "device/machine/CallBridge.h"
#include "device/machine/Selectors.h"
#include "device/system/SpringBoardCrash.h"
#include "host/Platform.h"

namespace device::machine {

namespace {

constexpr std::string_view kObjc = "/usr/lib/libobjc.A.dylib";
constexpr std::string_view kCoreFoundation =
    "/System/Library/Frameworks/CoreFoundation.framework/CoreFoundation";
constexpr std::string_view kSystem = "/usr/lib/libSystem.B.dylib";
constexpr std::string_view kSubstrate =
    "/Library/Frameworks/CydiaSubstrate.framework/CydiaSubstrate";

// The guard word that the file's stack protector compares against.
std::uint64_t stackGuard = 0x00000aff0a0d0000ull;

LazyBinder& lazyBinder() {
    static LazyBinder binder;
    return binder;
}

template <class T>
T fromRegister(std::uint64_t value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<T>(value);
    } else {
        return static_cast<T>(value);
    }
}

template <class T>
std::uint64_t toRegister(T value) {
    if constexpr (std::is_pointer_v<T>) {
        return reinterpret_cast<std::uint64_t>(value);
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

template <class R, class... Args, std::size_t... I>
void callWithRegisters(Cpu& cpu, R (*function)(Args...), std::index_sequence<I...>) {
    if constexpr (std::is_void_v<R>) {
        function(fromRegister<Args>(cpu.x(I))...);
    } else {
        cpu.setX(0, toRegister(function(fromRegister<Args>(cpu.x(I))...)));
    }
}

// A trap for a C function whose arguments and result are integers and pointers only: they
// travel in x0..x7 alike on both sides.
template <class R, class... Args>
Cpu::Trap plain(R (*function)(Args...)) {
    return [function](Cpu& cpu) {
        callWithRegisters(cpu, function, std::index_sequence_for<Args...>{});
    };
}

Class classArgument(Cpu& cpu, int index) {
    return fromRegister<Class>(cpu.x(index));
}

// objc_msgSend and objc_msgSendSuper: the method's own implementation, reached with the
// caller's registers as they stand when it is emulated code (as the real send jumps to it),
// else called through libffi by the method's type encoding.
void sendMessage(Cpu& cpu, bool toSuper) {
    CallRegisters in = cpu.arguments();
    const SEL selector = gnuSelector(in.x[1]);
    id receiver = nil;
    IMP imp = nullptr;
    Class cls = Nil;
    if (toSuper) {
        auto* super = reinterpret_cast<objc_super*>(in.x[0]);
        receiver = super->self;
        cls = super->super_class;
        in.x[0] = reinterpret_cast<std::uint64_t>(receiver);
        if (receiver != nil) imp = objc_msg_lookup_super(super, selector);
    } else {
        receiver = reinterpret_cast<id>(in.x[0]);
        if (receiver != nil) {
            cls = object_getClass(receiver);
            imp = objc_msg_lookup(receiver, selector);
        }
    }
    if (receiver == nil) {
        cpu.setResult({});
        return;
    }
    if (Address entry = emulatedEntryOf(reinterpret_cast<HostFunction>(imp))) {
        cpu.setResult(cpu.call(entry, in));
        return;
    }
    Method method = class_getInstanceMethod(cls, selector);
    if (method == nullptr) {
        // No method: the runtime's forwarding stops SpringBoard, naming the message.
        imp(receiver, selector);
        cpu.setResult({});
        return;
    }
    cpu.setResult(callHost(reinterpret_cast<HostFunction>(imp),
                           signatureOf(method_getTypeEncoding(method)), in));
}

void addMethod(Cpu& cpu) {
    const char* types = fromRegister<const char*>(cpu.x(3));
    HostFunction implementation = hostCallable(cpu.x(2), signatureOf(types));
    cpu.setX(0, class_addMethod(classArgument(cpu, 0), gnuSelector(cpu.x(1)),
                                reinterpret_cast<IMP>(implementation), types));
}

// The replacement runs as a host implementation of the method's own type; the displaced one,
// when the host's, reaches the file as a trap that calls it.
void hookMessage(Cpu& cpu) {
    const Class cls = classArgument(cpu, 0);
    const SEL selector = gnuSelector(cpu.x(1));
    auto* previous = fromRegister<std::uint64_t*>(cpu.x(3));
    Method method = cls == Nil ? nullptr : class_getInstanceMethod(cls, selector);
    if (method == nullptr) return;
    const Signature& signature = signatureOf(method_getTypeEncoding(method));
    IMP displaced = nullptr;
    MSHookMessageEx(cls, selector, reinterpret_cast<IMP>(hostCallable(cpu.x(2), signature)),
                    &displaced);
    if (previous != nullptr && displaced != nullptr)
        *previous = emulatedCallable(reinterpret_cast<HostFunction>(displaced), signature);
}

// The observer callback: (center, observer, name, object, userInfo).
void addObserver(Cpu& cpu) {
    const Signature& callback = signatureOf("v^v^v@^v@");
    CFNotificationCenterAddObserver(
        fromRegister<CFNotificationCenterRef>(cpu.x(0)), fromRegister<const void*>(cpu.x(1)),
        reinterpret_cast<CFNotificationCallback>(hostCallable(cpu.x(2), callback)),
        fromRegister<CFStringRef>(cpu.x(3)), fromRegister<const void*>(cpu.x(4)),
        static_cast<CFNotificationSuspensionBehavior>(cpu.x(5)));
}

struct OnceCall {
    Address function;
    std::uint64_t context;
};

void runOnce(void* data) {
    const auto* once = static_cast<OnceCall*>(data);
    CallRegisters args;
    args.x[0] = once->context;
    Cpu::shared().call(once->function, args);
}

void dispatchOnce(Cpu& cpu) {
    OnceCall once{cpu.x(2), cpu.x(1)};
    dispatch_once_f(fromRegister<dispatch_once_t*>(cpu.x(0)), &once, runOnce);
}

// The file's stub helper has pushed the image's private word and the binding's offset.
void bindLazily(Cpu& cpu) {
    const Address sp = cpu.sp();
    const auto* pushed = reinterpret_cast<const std::uint64_t*>(sp);
    const std::uint32_t offset = static_cast<std::uint32_t>(pushed[0]);
    const Address imagePrivate = pushed[1];
    cpu.setSp(sp + 16);
    cpu.runTrapAt(lazyBinder()(imagePrivate, offset));
}

struct Export {
    std::string_view library;
    Address address;
};

using Exports = std::map<std::string, Export, std::less<>>;

void addTrap(Exports& exports, std::string_view library, std::string symbol, Cpu::Trap trap) {
    const Address address = Cpu::shared().trap(symbol.substr(1), std::move(trap));
    exports.emplace(std::move(symbol), Export{library, address});
}

void addData(Exports& exports, std::string_view library, std::string symbol, const void* data) {
    exports.emplace(std::move(symbol), Export{library, reinterpret_cast<Address>(data)});
}

void addRuntime(Exports& exports) {
    const auto add = [&exports](std::string symbol, Cpu::Trap trap) {
        addTrap(exports, kObjc, std::move(symbol), std::move(trap));
    };
    add("_objc_msgSend", [](Cpu& cpu) { sendMessage(cpu, false); });
    add("_objc_msgSendSuper", [](Cpu& cpu) { sendMessage(cpu, true); });
    add("_sel_registerName",
        [](Cpu& cpu) { cpu.setX(0, appleSelector(fromRegister<const char*>(cpu.x(0)))); });
    add("_class_respondsToSelector", [](Cpu& cpu) {
        cpu.setX(0, class_respondsToSelector(classArgument(cpu, 0), gnuSelector(cpu.x(1))));
    });
    add("_class_addMethod", addMethod);
    add("_objc_getClass", plain(+[](const char* name) { return objc_getClass(name); }));
    add("_objc_allocateClassPair", plain(objc_allocateClassPair));
    add("_objc_registerClassPair", plain(objc_registerClassPair));
    add("_class_addIvar", plain(class_addIvar));
    add("_class_addProperty", plain(class_addProperty));
    add("_class_addProtocol", plain(class_addProtocol));
    add("_objc_getProtocol", plain(objc_getProtocol));
    add("_class_getInstanceVariable", plain(class_getInstanceVariable));
    add("_class_getSuperclass", plain(class_getSuperclass));
    add("_ivar_getOffset", plain(ivar_getOffset));
    add("_object_getClass", plain(object_getClass));
}

void addCoreFoundation(Exports& exports) {
    const auto add = [&exports](std::string symbol, Cpu::Trap trap) {
        addTrap(exports, kCoreFoundation, std::move(symbol), std::move(trap));
    };
    add("_CFNotificationCenterAddObserver", addObserver);
    add("_CFNotificationCenterGetDarwinNotifyCenter",
        plain(CFNotificationCenterGetDarwinNotifyCenter));
    add("_CFNotificationCenterPostNotification", plain(CFNotificationCenterPostNotification));
    add("_CFPreferencesCopyKeyList", plain(CFPreferencesCopyKeyList));
    add("_CFPreferencesCopyMultiple", plain(CFPreferencesCopyMultiple));
    add("_CFRelease", plain(CFRelease));
    addData(exports, kCoreFoundation, "_kCFCoreFoundationVersionNumber",
            &kCFCoreFoundationVersionNumber);
    addData(exports, kCoreFoundation, "_kCFPreferencesAnyHost", &kCFPreferencesAnyHost);
    addData(exports, kCoreFoundation, "_kCFPreferencesCurrentUser", &kCFPreferencesCurrentUser);
}

void addSystem(Exports& exports) {
    const auto add = [&exports](std::string symbol, Cpu::Trap trap) {
        addTrap(exports, kSystem, std::move(symbol), std::move(trap));
    };
    add("___stack_chk_fail",
        [](Cpu&) { throw SpringBoardCrash("stack buffer overflow detected (__stack_chk_fail)"); });
    add("_dispatch_once_f", dispatchOnce);
    add("_notify_post", plain(notify_post));
    add("dyld_stub_binder", bindLazily);
    addData(exports, kSystem, "___stack_chk_guard", &stackGuard);
}

void addSubstrate(Exports& exports) {
    addTrap(exports, kSubstrate, "_MSHookMessageEx", hookMessage);
}

const Exports& exports() {
    static const Exports all = [] {
        Exports made;
        addRuntime(made);
        addCoreFoundation(made);
        addSystem(made);
        addSubstrate(made);
        return made;
    }();
    return all;
}

}  // namespace

std::optional<Address> platformSymbol(std::string_view library, std::string_view symbol) {
    auto found = exports().find(symbol);
    if (found == exports().end() || found->second.library != library) return std::nullopt;
    return found->second.address;
}

std::vector<std::pair<std::string, std::string>> platformExports() {
    std::vector<std::pair<std::string, std::string>> listed;
    for (const auto& [symbol, exported] : exports())
        listed.emplace_back(std::string(exported.library), symbol);
    std::sort(listed.begin(), listed.end());
    return listed;
}

void setLazyBinder(LazyBinder binder) {
    lazyBinder() = std::move(binder);
}

}  // namespace device::machine
