#include "device/machine/Cpu.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "device/machine/Arm32Convention.h"
#include "device/machine/Arm64Convention.h"
#include "device/profile/Profile.h"
#include "device/system/SpringBoardCrash.h"

namespace device::machine {

namespace {

constexpr std::uint64_t kTrapPageSize = 0x1000;  // each trap page, 4 KiB
constexpr std::uint32_t kInstructionSize = 4;    // arm64's and 32-bit ARM code's alike
constexpr std::uint64_t kRedZone = 128;          // below sp, which a leaf function may use

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// Unicorn's answer to `what`, which must succeed: the CPU cannot go on without it.
void check(uc_err error, const char* what) {
    if (error != UC_ERR_OK)
        throw std::runtime_error(std::string("the CPU emulator cannot ") + what + ": " +
                                 uc_strerror(error));
}

bool runs32BitCode() {
    return device::profile().cpu != device::CpuKind::arm64;
}

// A 32-bit device's core is a Cortex-A8 in ARM mode, the slice being ARM code, with its VFP unit
// on (the coprocessor access register and FPEXC's enable bit), as the phone's kernel leaves it
// for a thread.
uc_engine* openEngine(bool arm32) {
    uc_engine* engine = nullptr;
    check(uc_open(arm32 ? UC_ARCH_ARM : UC_ARCH_ARM64, UC_MODE_ARM, &engine), "start");
    if (!arm32) return engine;
    check(uc_ctl_set_cpu_model(engine, UC_CPU_ARM_CORTEX_A8), "choose its core");
    const std::uint32_t fullAccess = 0x00f00000, enabled = 0x40000000;
    check(uc_reg_write(engine, UC_ARM_REG_C1_C0_2, &fullAccess), "open the VFP coprocessors");
    check(uc_reg_write(engine, UC_ARM_REG_FPEXC, &enabled), "turn the VFP unit on");
    return engine;
}

void addHook(uc_engine* engine, int type, void* callback, void* data, std::uint64_t begin,
             std::uint64_t end) {
    uc_hook hook;
    check(uc_hook_add(engine, &hook, type, callback, data, begin, end), "watch the code");
}

}  // namespace

// Unicorn's callbacks, which reach the CPU through their user data.
struct CpuHooks {
    static void trap(uc_engine*, std::uint64_t address, std::uint32_t, void* cpu) {
        static_cast<Cpu*>(cpu)->runTrap(address);
    }
    static void watchedCode(uc_engine*, std::uint64_t address, std::uint32_t, void* watcher) {
        auto* self = static_cast<Cpu::PageWatcher*>(watcher);
        self->cpu->fire(*self, address);
    }
    static void watchedRead(uc_engine*, uc_mem_type, std::uint64_t address, int, std::int64_t,
                            void* watcher) {
        auto* self = static_cast<Cpu::PageWatcher*>(watcher);
        self->cpu->fire(*self, address);
    }
    static void count(uc_engine*, std::uint64_t, std::uint32_t, void* counter) {
        Cpu::Counter* self = static_cast<Cpu::Counter*>(counter);
        if (self->cpu->counting_) ++self->count;
    }
    static void block(uc_engine*, std::uint64_t, std::uint32_t size, void* cpu) {
        static_cast<Cpu*>(cpu)->watch(size / kInstructionSize);
    }
    static bool unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t,
                         void* cpu) {
        static_cast<Cpu*>(cpu)->fault("EXC_BAD_ACCESS", CrashSignal::BadAccess,
                                      type == UC_MEM_FETCH_UNMAPPED ? "execution of unmapped memory"
                                                                    : "access to unmapped memory",
                                      address);
        return false;
    }
    static bool protection(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t,
                           void* cpu) {
        static_cast<Cpu*>(cpu)->fault(
            "EXC_BAD_ACCESS", CrashSignal::BadAccess,
            type == UC_MEM_FETCH_PROT ? "execution of data" : "write to read-only memory", address);
        return false;
    }
    static bool invalid(uc_engine*, void* cpu) {
        Cpu* self = static_cast<Cpu*>(cpu);
        self->fault("EXC_BAD_INSTRUCTION", CrashSignal::BadInstruction, "undefined instruction",
                    self->pc());
        return false;
    }
    // The core's exceptions by number, QEMU's for both architectures: 1 an undefined
    // instruction, 2 svc, 7 brk or bkpt.
    static void interrupt(uc_engine* uc, std::uint32_t number, void* cpu) {
        Cpu* self = static_cast<Cpu*>(cpu);
        const Address pc = self->pc();
        (void)uc;
        if (number == 1) {
            self->fault("EXC_BAD_INSTRUCTION", CrashSignal::BadInstruction, "undefined instruction",
                        pc);
        } else if (number == 7) {
            self->fault("EXC_BREAKPOINT", CrashSignal::Breakpoint,
                        std::string(self->convention_.breakpointName()) + " instruction", pc);
        } else {
            self->fault("EXC_BAD_INSTRUCTION", CrashSignal::BadInstruction,
                        "exception " + std::to_string(number), pc);
        }
    }
};

// Never destroyed: an object released while the process ends may still run emulated code.
Cpu& Cpu::shared() {
    static Cpu& cpu = *new Cpu;
    return cpu;
}

Cpu::Cpu()
    : uc_(openEngine(runs32BitCode())),
      convention_(runs32BitCode() ? arm32Convention() : arm64Convention()),
      memory_(uc_),
      handles_(uc_, [this](Address address, const std::string& what) {
          fault("EXC_BAD_ACCESS", CrashSignal::BadAccess, what, address);
      }) {
    addHook(uc_, UC_HOOK_BLOCK, reinterpret_cast<void*>(CpuHooks::block), this, 1, 0);
    addHook(uc_, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(CpuHooks::unmapped), this, 1, 0);
    addHook(uc_, UC_HOOK_MEM_PROT, reinterpret_cast<void*>(CpuHooks::protection), this, 1, 0);
    addHook(uc_, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(CpuHooks::invalid), this, 1, 0);
    addHook(uc_, UC_HOOK_INTR, reinterpret_cast<void*>(CpuHooks::interrupt), this, 1, 0);
    // The stack's guard page below it stays unmapped: an overflow faults there.
    memory_.map(layout::kStack, layout::kStackSize, kRead | kWrite, hostPages(layout::kStackSize));
    exit_ = trap("return to the device", [](Cpu&) {});
}

Address Cpu::trap(std::string name, Trap handler) {
    const std::uint32_t ret = convention_.returnInstruction();
    constexpr std::size_t kSlots = kTrapPageSize / kInstructionSize;
    if (trapPages_.empty() || trapPages_.back().used == kSlots) {
        const Address begin = layout::kTrapPages + trapPages_.size() * kTrapPageSize;
        if (begin == layout::kTrapPagesEnd) throw std::runtime_error("the trap pages are full");
        unsigned char* host = hostPages(kTrapPageSize);
        for (std::size_t i = 0; i < kSlots; ++i)
            std::memcpy(host + i * kInstructionSize, &ret, kInstructionSize);
        mprotect(host, kTrapPageSize, PROT_READ);
        memory_.map(begin, kTrapPageSize, kRead | kExecute, host);
        addHook(uc_, UC_HOOK_CODE, reinterpret_cast<void*>(CpuHooks::trap), this, begin,
                begin + kTrapPageSize - 1);
        trapPages_.push_back({begin, 0});
    }
    TrapPage& page = trapPages_.back();
    const Address address = page.begin + page.used++ * kInstructionSize;
    traps_.emplace(address, TrapEntry{std::move(name), std::move(handler)});
    return address;
}

void Cpu::runTrap(Address pc) {
    auto found = traps_.find(pc);
    if (found == traps_.end() || pc == exit_ || !fault_.empty()) return;
    lastImport_ = found->second.name;
    if (counting_) ++trapCalls_[lastImport_];
    // A fault's place is the call's, in the caller.
    const Address call = returnAddress() - kInstructionSize;
    if (sp() % convention_.stackAlignment() != 0) {
        fault("EXC_BAD_ACCESS", CrashSignal::BadAccess, "misaligned stack at a call", sp(), call);
        return;
    }
    callers_.push_back(returnAddress());
    try {
        found->second.handler(*this);
        callers_.pop_back();
    } catch (const GuestFault& bad) {
        // The import was handed a pointer the emulated code could not have used either.
        callers_.pop_back();
        fault("EXC_BAD_ACCESS", CrashSignal::BadAccess, lastImport_ + ": " + bad.what(),
              bad.address(), call);
    } catch (const SpringBoardCrash&) {
        callers_.pop_back();
        pending_ = std::current_exception();
        uc_emu_stop(uc_);
    } catch (const std::exception& error) {
        callers_.pop_back();
        pending_ = std::make_exception_ptr(SpringBoardCrash(lastImport_ + ": " + error.what()));
        uc_emu_stop(uc_);
    }
}

void Cpu::runTrapAt(Address address) {
    auto found = traps_.find(address);
    if (found == traps_.end()) throw SpringBoardCrash("a lazy pointer bound to no import");
    lastImport_ = found->second.name;
    found->second.handler(*this);
}

CallRegisters Cpu::call(Address entry, const CallRegisters& args, IndirectResult* indirect) {
    uc_context* saved = nullptr;
    Address stack = layout::kStackTop;
    if (depth_ > 0) {
        check(uc_context_alloc(uc_, &saved), "keep the caller's registers");
        check(uc_context_save(uc_, saved), "keep the caller's registers");
        stack = sp() - kRedZone;
    }
    CallRegisters placed = args;
    if (indirect != nullptr) {
        stack = (stack - indirect->bytes.size()) & ~Address{15};
        std::memcpy(memory_.span(stack, indirect->bytes.size(), kWrite), indirect->bytes.data(),
                    indirect->bytes.size());
        placed.x[indirect->word] = stack;
    }
    const std::uint64_t outerLimit = limit_;
    limit_ = depth_ > 0 ? std::min(limit_, executed_ + kInstructionBudget)
                        : executed_ + kInstructionBudget;
    enter(placed, stack, exit_);
    ++depth_;
    const uc_err error = uc_emu_start(uc_, entry, exit_, 0, 0);
    --depth_;
    limit_ = outerLimit;
    CallRegisters result = resultRegisters();
    if (indirect != nullptr)
        std::memcpy(indirect->bytes.data(), memory_.span(stack, indirect->bytes.size(), kRead),
                    indirect->bytes.size());
    if (saved) {
        const uc_err restored = uc_context_restore(uc_, saved);
        uc_context_free(saved);
        check(restored, "give the caller its registers back");
    }
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
    if (fault_.empty() && error != UC_ERR_OK)
        fault("EXC_BAD_ACCESS", CrashSignal::BadAccess, uc_strerror(error), pc());
    if (!fault_.empty()) throw SpringBoardCrash(std::exchange(fault_, {}), faultSignal_);
    return result;
}

void Cpu::watch(std::uint64_t instructions) {
    if (executed_ + instructions > limit_) {
        // As the phone's watchdog reports a main thread that did not come back in time.
        fault("EXC_CRASH (SIGKILL)", CrashSignal::Kill,
              "exception code 0x8badf00d: the watchdog ended the main thread after " +
                  std::to_string(kInstructionBudget) + " instructions",
              pc());
        return;
    }
    executed_ += instructions;
}

void Cpu::fault(const std::string& exception, CrashSignal signal, const std::string& what,
                Address address, std::optional<Address> at) {
    if (!fault_.empty()) return;
    const Address place = at.value_or(pc());
    fault_ = exception + ": " + what + " (" + hex(address) + ") at " + hex(place) + " in " +
             placeOf(place) + ", last import called: " + lastImport_;
    faultSignal_ = signal;
    uc_emu_stop(uc_);
}

std::string Cpu::placeOf(Address pc) const {
    for (const Symbolizer& symbolizer : symbolizers_) {
        std::string place = symbolizer(pc);
        if (!place.empty()) return place;
    }
    return "no loaded image";
}

std::size_t Cpu::addInstructionCounter(Address begin, Address end) {
    counters_.push_back(std::make_unique<Counter>(Counter{this, 0}));
    addHook(uc_, UC_HOOK_CODE, reinterpret_cast<void*>(CpuHooks::count), counters_.back().get(),
            begin, end - 1);
    // Code translated before the hook existed runs without it.
    check(uc_ctl_remove_cache(uc_, begin, end), "translate the counted code afresh");
    return counters_.size() - 1;
}

void Cpu::watchPages(Address begin, Address end, bool reads, PageWatch touched) {
    pageWatchers_.push_back(
        std::make_unique<PageWatcher>(PageWatcher{this, std::move(touched), false}));
    addHook(uc_, UC_HOOK_CODE, reinterpret_cast<void*>(CpuHooks::watchedCode),
            pageWatchers_.back().get(), begin, end - 1);
    if (reads)
        addHook(uc_, UC_HOOK_MEM_READ, reinterpret_cast<void*>(CpuHooks::watchedRead),
                pageWatchers_.back().get(), begin, end - 1);
    check(uc_ctl_remove_cache(uc_, begin, end), "translate the watched code afresh");
}

void Cpu::fire(PageWatcher& watcher, Address address) {
    if (watcher.fired || pending_) return;
    watcher.fired = true;
    try {
        watcher.touched(address, pc());
    } catch (const SpringBoardCrash&) {
        pending_ = std::current_exception();
        uc_emu_stop(uc_);
    }
}

void Cpu::setCounting(bool on) {
    if (on) {
        for (auto& counter : counters_) counter->count = 0;
        trapCalls_.clear();
    }
    counting_ = on;
}

std::uint64_t Cpu::trapCalls(const std::string& name) const {
    auto found = trapCalls_.find(name);
    return found == trapCalls_.end() ? 0 : found->second;
}

CallRegisters Cpu::arguments() {
    const CallRegisterIds& ids = convention_.registers();
    CallRegisters registers;
    for (int i = 0; i < ids.generalCount; ++i) registers.x[i] = reg(ids.general[i]);
    for (int i = 0; i < ids.floatingCount; ++i) registers.d[i] = reg(ids.floating[i]);
    // The stack's words, as far as the stack goes: a call near its top passes fewer.
    const Address stack = sp();
    const std::uint64_t word = wordSize();
    for (int i = 0; i < convention_.stackWords(); ++i) {
        const Address at = stack + i * word;
        if (at < layout::kStack || at + word > layout::kStackTop) break;
        registers.x[ids.generalCount + i] = readWord(at);
    }
    return registers;
}

CallRegisters Cpu::resultRegisters() {
    const CallRegisterIds& ids = convention_.registers();
    CallRegisters registers;
    for (int i = 0; i < ids.resultGeneral; ++i) registers.x[i] = reg(ids.general[i]);
    for (int i = 0; i < ids.resultFloating; ++i) registers.d[i] = reg(ids.floating[i]);
    return registers;
}

void Cpu::setResult(const CallRegisters& result) {
    const CallRegisterIds& ids = convention_.registers();
    for (int i = 0; i < ids.resultGeneral; ++i) setReg(ids.general[i], result.x[i]);
    for (int i = 0; i < ids.resultFloating; ++i) setReg(ids.floating[i], result.d[i]);
}

// Enters a function with `args`, the stack at `stack` (aligned down, below the stack words of
// `args` that the convention passes there) and the return to `to`.
void Cpu::enter(const CallRegisters& args, Address stack, Address to) {
    const CallRegisterIds& ids = convention_.registers();
    for (int i = 0; i < ids.generalCount; ++i) setReg(ids.general[i], args.x[i]);
    for (int i = 0; i < ids.floatingCount; ++i) setReg(ids.floating[i], args.d[i]);
    const std::uint64_t word = wordSize();
    const Address top =
        (stack - convention_.stackWords() * word) & ~(convention_.stackAlignment() - 1);
    for (int i = 0; i < convention_.stackWords(); ++i)
        writeWord(top + i * word, args.x[ids.generalCount + i]);
    setReg(ids.sp, top);
    setReg(ids.returnAddress, to);
    setReg(ids.frame, 0);
}

// A general word of the call: a register, or past them a stack word.
std::uint64_t Cpu::x(int index) {
    const CallRegisterIds& ids = convention_.registers();
    if (index < ids.generalCount) return reg(ids.general[index]);
    return readWord(sp() + (index - ids.generalCount) * wordSize());
}
void Cpu::setX(int index, std::uint64_t value) {
    setReg(convention_.registers().general[index], value);
}
std::uint64_t Cpu::wordSize() const {
    return convention_.dataModel().word;
}
std::uint64_t Cpu::readWord(Address address) const {
    return wordSize() == 4 ? memory_.read<std::uint32_t>(address)
                           : memory_.read<std::uint64_t>(address);
}
void Cpu::writeWord(Address address, std::uint64_t value) {
    if (wordSize() == 4) {
        memory_.write(address, static_cast<std::uint32_t>(value));
    } else {
        memory_.write(address, value);
    }
}
Address Cpu::sp() {
    return reg(convention_.registers().sp);
}
void Cpu::setSp(Address value) {
    setReg(convention_.registers().sp, value);
}
Address Cpu::pc() {
    return reg(convention_.registers().pc);
}
Address Cpu::returnAddress() {
    return reg(convention_.registers().returnAddress);
}

// A 32-bit core's registers are read and written as their low word.
std::uint64_t Cpu::reg(int id) {
    std::uint64_t value = 0;
    check(uc_reg_read(uc_, id, &value), "read a register");
    return value;
}

void Cpu::setReg(int id, std::uint64_t value) {
    check(uc_reg_write(uc_, id, &value), "write a register");
}

}  // namespace device::machine
