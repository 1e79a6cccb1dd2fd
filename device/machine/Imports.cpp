#include "device/machine/Imports.h"

#include <objc/message.h>
#include <objc/runtime.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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

// The guard word that the file's stack protector compares against (a 32-bit file's is its low
// word, as the variable is a long).
constexpr std::uint64_t kStackGuard = 0x00000aff0a0d0000ull;

LazyBinder& lazyBinder() {
    static LazyBinder binder;
    return binder;
}

// How a host pointer type crosses: id as an object, Class as a class (the CF objects are
// NSObjects), an untyped pointer as any handle, any other as an opaque handle of its own type.
template <class T>
using Pointee = std::remove_cv_t<std::remove_pointer_t<T>>;

template <class T>
constexpr ObjectHandles::Kind handleKind() {
    if constexpr (std::is_same_v<Pointee<T>, objc_object>) {
        return ObjectHandles::Kind::object;
    } else if constexpr (std::is_same_v<Pointee<T>, objc_class>) {
        return ObjectHandles::Kind::classObject;
    } else {
        return ObjectHandles::Kind::opaque;
    }
}

template <class T>
inline constexpr char kTypeTag = 0;

template <class T>
constexpr const void* handleTag() {
    if constexpr (std::is_void_v<Pointee<T>>) {
        return nullptr;
    } else {
        return &kTypeTag<Pointee<T>>;
    }
}

// One argument of a host function, from the register the emulated caller put it in: a number as
// it is, a C string copied out of guest memory, a selector or a handle translated.
template <class T>
class Argument {
  public:
    Argument(Cpu& cpu, std::uint64_t word) {
        if constexpr (std::is_same_v<T, const char*>) {
            if (word != 0) text_ = cpu.memory().readString(word);
            null_ = word == 0;
        } else if constexpr (std::is_same_v<T, SEL>) {
            value_ = gnuSelector(word);
        } else if constexpr (std::is_pointer_v<T>) {
            value_ = static_cast<T>(cpu.handles().hostOf(word, handleKind<T>(), handleTag<T>()));
        } else {
            value_ = static_cast<T>(word);
        }
    }
    T get() const {
        if constexpr (std::is_same_v<T, const char*>) {
            return null_ ? nullptr : text_.c_str();
        } else {
            return value_;
        }
    }

  private:
    T value_{};
    std::string text_;
    bool null_ = false;
};

// A host function's result, as the emulated caller receives it in x0.
template <class T>
std::uint64_t toGuest(Cpu& cpu, T value) {
    if constexpr (std::is_same_v<T, SEL>) {
        return appleSelector(value);
    } else if constexpr (std::is_pointer_v<T>) {
        return cpu.handles().handleOf(value, handleKind<T>(), handleTag<T>());
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

template <class R, class... Args, std::size_t... I>
void callWithRegisters(Cpu& cpu, R (*function)(Args...), std::index_sequence<I...>) {
    // Braces read the arguments in order, so a fault names the first bad one.
    std::tuple<Argument<Args>...> arguments{Argument<Args>(cpu, cpu.x(I))...};
    if constexpr (std::is_void_v<R>) {
        function(std::get<I>(arguments).get()...);
    } else {
        cpu.setX(0, toGuest(cpu, function(std::get<I>(arguments).get()...)));
    }
}

// A trap for a C function whose arguments and result travel in x0..x7 and x0: numbers, C
// strings, selectors and host pointers, each translated by its type.
template <class R, class... Args>
Cpu::Trap plain(R (*function)(Args...)) {
    return [function](Cpu& cpu) {
        callWithRegisters(cpu, function, std::index_sequence_for<Args...>{});
    };
}

template <class T>
T argument(Cpu& cpu, int index) {
    static_assert(!std::is_same_v<T, const char*>, "a C string lives only as long as its Argument");
    return Argument<T>(cpu, cpu.x(index)).get();
}

id objectArgument(Cpu& cpu, int index) {
    return argument<id>(cpu, index);
}

// The receiver and the method's implementation of a message to super: the objc_super that the
// caller built in its own memory, two words, at `address`.
id superReceiver(Cpu& cpu, Address address, SEL selector, Class* cls, IMP* imp) {
    const std::uint64_t handle = cpu.readWord(address);
    id receiver = static_cast<id>(cpu.handles().hostOf(handle, ObjectHandles::Kind::object));
    objc_super super{receiver,
                     static_cast<Class>(cpu.handles().hostOf(cpu.readWord(address + cpu.wordSize()),
                                                             ObjectHandles::Kind::classObject))};
    *cls = super.super_class;
    if (receiver != nil) *imp = objc_msg_lookup_super(&super, selector);
    return receiver;
}

// How a message import finds its receiver: in the first word, through the objc_super there, or
// (a structure's result, objc_msgSend_stret) in the second, after the hidden result pointer.
enum class Send { plain, toSuper, structure };

// objc_msgSend, objc_msgSendSuper and objc_msgSend_stret: the method's own implementation,
// reached with the caller's registers as they stand when it is emulated code (as the real send
// jumps to it), else called through libffi by the method's type encoding, which translates each
// value. A message to nil answers zero in the registers; objc_msgSend_stret leaves the result's
// memory as it was, as the 32-bit runtime does.
void sendMessage(Cpu& cpu, Send send) {
    CallRegisters in = cpu.arguments();
    const int self = send == Send::structure ? 1 : 0;
    const SEL selector = gnuSelector(in.x[self + 1]);
    id receiver = nil;
    IMP imp = nullptr;
    Class cls = Nil;
    if (send == Send::toSuper) {
        receiver = superReceiver(cpu, in.x[0], selector, &cls, &imp);
        in.x[0] = cpu.readWord(in.x[0]);
    } else {
        receiver = objectArgument(cpu, self);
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
    const Signature& signature =
        signatureOf(method_getTypeEncoding(method), EncodingOrigin::device);
    // The 32-bit caller chooses its send by the result: objc_msgSend_stret for one that comes
    // back through memory, objc_msgSend for any other (arm64 has one send for both).
    const bool throughMemory = signature.resultPlacement.where == Placement::Where::indirect;
    if (cpu.wordSize() == 4 && throughMemory != (send == Send::structure))
        throw std::runtime_error(std::string(sel_getName(selector)) +
                                 (send == Send::structure
                                      ? " returns no structure through memory"
                                      : " returns a structure through memory: objc_msgSend_stret "
                                        "sends it"));
    cpu.setResult(callHost(reinterpret_cast<HostFunction>(imp), signature, in));
}

// The file's own method, of its own encoding, which the runtime keeps as the file wrote it.
void addMethod(Cpu& cpu) {
    const std::string types = cpu.memory().readString(cpu.x(3));
    HostFunction implementation =
        hostCallable(cpu.x(2), signatureOf(types, EncodingOrigin::emulated));
    cpu.setX(0, class_addMethod(argument<Class>(cpu, 0), argument<SEL>(cpu, 1),
                                reinterpret_cast<IMP>(implementation), types.c_str()));
}

// The replacement runs as a host implementation of the method's own type; the displaced one,
// when the host's, reaches the file as a trap that calls it.
void hookMessage(Cpu& cpu) {
    const Class cls = argument<Class>(cpu, 0);
    const SEL selector = argument<SEL>(cpu, 1);
    const Address previous = cpu.x(3);
    Method method = cls == Nil ? nullptr : class_getInstanceMethod(cls, selector);
    if (method == nullptr) return;
    const Signature& signature =
        signatureOf(method_getTypeEncoding(method), EncodingOrigin::device);
    IMP displaced = nullptr;
    MSHookMessageEx(cls, selector, reinterpret_cast<IMP>(hostCallable(cpu.x(2), signature)),
                    &displaced);
    if (previous != 0 && displaced != nullptr)
        cpu.writeWord(previous,
                      emulatedCallable(reinterpret_cast<HostFunction>(displaced), signature));
}

// The observer callback: (center, observer, name, object, userInfo).
void addObserver(Cpu& cpu) {
    const Signature& callback = signatureOf("v^v^v@^v@", EncodingOrigin::device);
    CFNotificationCenterAddObserver(
        argument<CFNotificationCenterRef>(cpu, 0), argument<const void*>(cpu, 1),
        reinterpret_cast<CFNotificationCallback>(hostCallable(cpu.x(2), callback)),
        argument<CFStringRef>(cpu, 3), argument<const void*>(cpu, 4),
        static_cast<CFNotificationSuspensionBehavior>(cpu.x(5)));
}

// An ivar of the file's own class, which its code may then set through the instances' handles.
// An object ivar takes the host's pointer size and alignment, so that the host's code holds an
// id there; the handle window translates the code's own word-sized accesses at its offset.
void addIvar(Cpu& cpu) {
    const Class cls = argument<Class>(cpu, 0);
    const std::string name = cpu.memory().readString(cpu.x(1));
    const std::string types = cpu.memory().readString(cpu.x(4));
    std::uint64_t size = cpu.x(2);
    auto alignment = static_cast<std::uint8_t>(cpu.x(3));
    if (types == "@" || types == "#") {
        size = sizeof(id);
        alignment = static_cast<std::uint8_t>(__builtin_ctzl(alignof(id)));
    }
    const BOOL added = class_addIvar(cls, name.c_str(), size, alignment, types.c_str());
    if (added) cpu.handles().allowStores(cls, name);
    cpu.setX(0, added);
}

// The property's attributes: `count` pairs of C strings in the caller's memory, each a word; a
// value may be NULL.
void addProperty(Cpu& cpu) {
    const Class cls = argument<Class>(cpu, 0);
    const std::string name = cpu.memory().readString(cpu.x(1));
    const std::uint64_t count = static_cast<unsigned>(cpu.x(3));
    if (count > 64) throw GuestFault(cpu.x(2), "more property attributes than any property has");
    std::vector<Argument<const char*>> texts;
    for (std::uint64_t i = 0; i < 2 * count; ++i)
        texts.emplace_back(cpu, cpu.readWord(cpu.x(2) + cpu.wordSize() * i));
    std::vector<objc_property_attribute_t> attributes;
    for (std::uint64_t i = 0; i < count; ++i)
        attributes.push_back({texts[2 * i].get(), texts[2 * i + 1].get()});
    cpu.setX(0,
             class_addProperty(cls, name.c_str(), attributes.data(), static_cast<unsigned>(count)));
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

// A 32-bit file's predicate as the device's dispatch_once_f runs on a host copy of it.
struct NarrowOnce {
    OnceCall call;
    Address word;
    const dispatch_once_t* predicate;
};

void runNarrowOnce(void* data) {
    const auto* once = static_cast<NarrowOnce*>(data);
    Cpu::shared().writeWord(once->word, static_cast<std::uint64_t>(*once->predicate));
    runOnce(const_cast<OnceCall*>(&once->call));
}

// The predicate is the file's own long, which the device's dispatch_once_f reads and sets in
// place. A 32-bit file's is one word, narrower than the host's: the device's runs on a host copy,
// and the word takes its value back before the function runs (so that a nested call for the
// same predicate sees it taken) and once the call is done.
void dispatchOnce(Cpu& cpu) {
    OnceCall once{cpu.x(2), cpu.x(1)};
    const Address at = cpu.x(0);
    if (cpu.wordSize() == sizeof(dispatch_once_t)) {
        auto* predicate = reinterpret_cast<dispatch_once_t*>(
            cpu.memory().span(at, sizeof(dispatch_once_t), kRead | kWrite));
        dispatch_once_f(predicate, &once, runOnce);
        return;
    }
    cpu.memory().span(at, cpu.wordSize(), kRead | kWrite);
    dispatch_once_t predicate = static_cast<std::int32_t>(cpu.readWord(at));
    NarrowOnce narrow{once, at, &predicate};
    dispatch_once_f(&predicate, &narrow, runNarrowOnce);
    cpu.writeWord(at, static_cast<std::uint64_t>(predicate));
}

// The file's stub helper has pushed two words, which dyld's binder finds on the stack: on arm64
// the binding's offset at sp and the image's private word above it, on 32-bit ARM the other way
// round.
void bindLazily(Cpu& cpu) {
    const Address sp = cpu.sp();
    const std::uint64_t word = cpu.wordSize();
    const bool arm64 = word == 8;
    const auto offset = static_cast<std::uint32_t>(cpu.readWord(arm64 ? sp : sp + word));
    const Address imagePrivate = cpu.readWord(arm64 ? sp + word : sp);
    cpu.setSp(sp + 2 * word);
    cpu.runTrapAt(lazyBinder()(imagePrivate, offset));
}

// A data import's value lives in a page the device gives the emulated code, filled afresh
// each time an image binds to it, as the device's variable holds it then.
using Fill = std::function<void(unsigned char* value)>;

struct Export {
    std::string_view library;
    Address address;
    Fill fill;
};

using Exports = std::map<std::string, Export, std::less<>>;

void addTrap(Exports& exports, std::string_view library, std::string symbol, Cpu::Trap trap) {
    const Address address = Cpu::shared().trap(symbol.substr(1), std::move(trap));
    exports.emplace(std::move(symbol), Export{library, address, nullptr});
}

void addData(Exports& exports, std::string_view library, std::string symbol, Fill fill) {
    const Address address = Cpu::shared().memory().give(8, 8);
    exports.emplace(std::move(symbol), Export{library, address, std::move(fill)});
}

template <class T>
Fill number(const T& variable) {
    return [&variable](unsigned char* value) { std::memcpy(value, &variable, sizeof variable); };
}

// A handle, one word of the emulated code's.
Fill object(const CFStringRef& variable) {
    return [&variable](unsigned char* value) {
        Cpu& cpu = Cpu::shared();
        const std::uint64_t handle = cpu.handles().handleOf(variable, ObjectHandles::Kind::object);
        std::memcpy(value, &handle, cpu.wordSize());
    };
}

void addRuntime(Exports& exports) {
    const auto add = [&exports](std::string symbol, Cpu::Trap trap) {
        addTrap(exports, kObjc, std::move(symbol), std::move(trap));
    };
    add("_objc_msgSend", [](Cpu& cpu) { sendMessage(cpu, Send::plain); });
    add("_objc_msgSendSuper", [](Cpu& cpu) { sendMessage(cpu, Send::toSuper); });
    // Only the 32-bit runtime has it: arm64 returns every structure in registers or through x8.
    if (Cpu::shared().wordSize() == 4)
        add("_objc_msgSend_stret", [](Cpu& cpu) { sendMessage(cpu, Send::structure); });
    add("_sel_registerName", plain(sel_registerName));
    add("_class_respondsToSelector", plain(class_respondsToSelector));
    add("_class_addMethod", addMethod);
    add("_objc_getClass", plain(+[](const char* name) { return objc_getClass(name); }));
    add("_objc_allocateClassPair", plain(objc_allocateClassPair));
    add("_objc_registerClassPair", plain(objc_registerClassPair));
    add("_class_addIvar", addIvar);
    add("_class_addProperty", addProperty);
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
    // Whatever it is handed must be an object, as Core Foundation's own check asks.
    add("_CFRelease", [](Cpu& cpu) { CFRelease(objectArgument(cpu, 0)); });
    addData(exports, kCoreFoundation, "_kCFCoreFoundationVersionNumber",
            number(kCFCoreFoundationVersionNumber));
    addData(exports, kCoreFoundation, "_kCFPreferencesAnyHost", object(kCFPreferencesAnyHost));
    addData(exports, kCoreFoundation, "_kCFPreferencesCurrentUser",
            object(kCFPreferencesCurrentUser));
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
    addData(exports, kSystem, "___stack_chk_guard", number(kStackGuard));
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
    const Export& wanted = found->second;
    if (wanted.fill) wanted.fill(Cpu::shared().memory().given(wanted.address));
    return wanted.address;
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
