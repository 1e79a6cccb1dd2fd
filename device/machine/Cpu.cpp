#include "device/machine/Cpu.h"

#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <utility>

#include "device/system/SpringBoardCrash.h"

namespace device::machine {

namespace {

constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t kStackSize = 1 << 20;
constexpr std::uint32_t kRet = 0xd65f03c0;  // ret x30
constexpr std::uint64_t kRedZone = 128;     // below sp, which a leaf function may use

const int kX[9] = {UC_ARM64_REG_X0, UC_ARM64_REG_X1, UC_ARM64_REG_X2,
                   UC_ARM64_REG_X3, UC_ARM64_REG_X4, UC_ARM64_REG_X5,
                   UC_ARM64_REG_X6, UC_ARM64_REG_X7, UC_ARM64_REG_X8};
const int kD[8] = {UC_ARM64_REG_D0, UC_ARM64_REG_D1, UC_ARM64_REG_D2, UC_ARM64_REG_D3,
                   UC_ARM64_REG_D4, UC_ARM64_REG_D5, UC_ARM64_REG_D6, UC_ARM64_REG_D7};

std::string hex(std::uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The protection of the host mapping holding `address` (read 1, write 2), from the kernel's
// list of this process's mappings; nothing when no mapping holds it.
std::optional<std::uint32_t> hostProtection(Address address) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        unsigned long long begin = 0, end = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%llx-%llx %4s", &begin, &end, perms) != 3) continue;
        if (address < begin || address >= end) continue;
        std::uint32_t protection =
            (perms[0] == 'r' ? UC_PROT_READ : 0) | (perms[1] == 'w' ? UC_PROT_WRITE : 0);
        if (protection == 0) return std::nullopt;
        return protection;
    }
    return std::nullopt;
}

void* hostPages(std::uint64_t size) {
    void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pages == MAP_FAILED) throw std::runtime_error("the CPU cannot allocate its memory");
    return pages;
}

}  // namespace

// Unicorn's callbacks, which reach the CPU through their user data.
struct CpuHooks {
    static void trap(uc_engine*, std::uint64_t address, std::uint32_t, void* cpu) {
        static_cast<Cpu*>(cpu)->runTrap(address);
    }
    static void watchedCode(uc_engine*, std::uint64_t address, std::uint32_t, void* watcher) {
        auto* self = static_cast<Cpu::Watcher*>(watcher);
        self->cpu->fire(*self, address);
    }
    static void watchedRead(uc_engine*, uc_mem_type, std::uint64_t address, int, std::int64_t,
                            void* watcher) {
        auto* self = static_cast<Cpu::Watcher*>(watcher);
        self->cpu->fire(*self, address);
    }
    static void count(uc_engine*, std::uint64_t, std::uint32_t, void* counter) {
        Cpu::Counter* self = static_cast<Cpu::Counter*>(counter);
        if (self->cpu->counting_) ++self->count;
    }
    static bool unmapped(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t,
                         void* cpu) {
        Cpu* self = static_cast<Cpu*>(cpu);
        if (type != UC_MEM_FETCH_UNMAPPED && self->mapOnDemand(address)) return true;
        self->fault("EXC_BAD_ACCESS",
                    type == UC_MEM_FETCH_UNMAPPED ? "execution of unmapped memory"
                                                  : "access to unmapped memory",
                    address);
        return false;
    }
    static bool protection(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t,
                           void* cpu) {
        static_cast<Cpu*>(cpu)->fault(
            "EXC_BAD_ACCESS",
            type == UC_MEM_FETCH_PROT ? "execution of data" : "write to read-only memory", address);
        return false;
    }
    static bool invalid(uc_engine*, void* cpu) {
        Cpu* self = static_cast<Cpu*>(cpu);
        self->fault("EXC_BAD_INSTRUCTION", "undefined instruction", self->reg(UC_ARM64_REG_PC));
        return false;
    }
    // The core's exceptions by number: 1 an undefined instruction, 2 svc, 7 brk.
    static void interrupt(uc_engine* uc, std::uint32_t number, void* cpu) {
        Cpu* self = static_cast<Cpu*>(cpu);
        const Address pc = self->reg(UC_ARM64_REG_PC);
        if (number == 1) {
            self->fault("EXC_BAD_INSTRUCTION", "undefined instruction", pc);
        } else if (number == 7) {
            self->fault("EXC_BREAKPOINT", "brk instruction", pc);
        } else {
            self->fault("EXC_BAD_INSTRUCTION", "exception " + std::to_string(number), pc);
        }
        uc_emu_stop(uc);
    }
};

// Never destroyed: an object released while the process ends may still run emulated code.
Cpu& Cpu::shared() {
    static Cpu& cpu = *new Cpu;
    return cpu;
}

Cpu::Cpu() {
    if (uc_open(UC_ARCH_ARM64, UC_MODE_ARM, &uc_) != UC_ERR_OK)
        throw std::runtime_error("the CPU emulator does not start");
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_UNMAPPED, reinterpret_cast<void*>(CpuHooks::unmapped), this,
                1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_MEM_PROT, reinterpret_cast<void*>(CpuHooks::protection), this,
                1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INSN_INVALID, reinterpret_cast<void*>(CpuHooks::invalid), this,
                1, 0);
    uc_hook_add(uc_, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(CpuHooks::interrupt), this, 1, 0);
    const Address stack = reinterpret_cast<Address>(hostPages(kStackSize));
    mapHost(stack, kStackSize, UC_PROT_READ | UC_PROT_WRITE);
    stackTop_ = stack + kStackSize;
    exit_ = trap("return to the device", [](Cpu&) {});
}

void Cpu::mapHost(Address begin, std::uint64_t size, std::uint32_t protection) {
    // A page the emulated code touched earlier may have been freed and reused for this memory.
    for (Address page = begin; page < begin + size; page += kPage) uc_mem_unmap(uc_, page, kPage);
    const uc_err error =
        uc_mem_map_ptr(uc_, begin, size, protection, reinterpret_cast<void*>(begin));
    if (error != UC_ERR_OK)
        throw std::runtime_error("the CPU cannot map memory at " + hex(begin) + " size " +
                                 hex(size) + ": " + uc_strerror(error));
}

bool Cpu::mapOnDemand(Address address) {
    if (address < kPage) return false;
    const Address page = address & ~(kPage - 1);
    std::optional<std::uint32_t> protection = hostProtection(page);
    if (!protection) return false;
    return uc_mem_map_ptr(uc_, page, kPage, *protection, reinterpret_cast<void*>(page)) ==
           UC_ERR_OK;
}

Address Cpu::trap(std::string name, Trap handler) {
    constexpr std::size_t kSlots = kPage / sizeof(kRet);
    if (trapPages_.empty() || trapPages_.back().used == kSlots) {
        auto* slots = static_cast<std::uint32_t*>(hostPages(kPage));
        for (std::size_t i = 0; i < kSlots; ++i) slots[i] = kRet;
        const Address begin = reinterpret_cast<Address>(slots);
        mprotect(slots, kPage, PROT_READ);
        mapHost(begin, kPage, UC_PROT_READ | UC_PROT_EXEC);
        uc_hook hook;
        uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(CpuHooks::trap), this, begin,
                    begin + kPage - 1);
        trapPages_.push_back({begin, 0});
    }
    TrapPage& page = trapPages_.back();
    const Address address = page.begin + page.used++ * sizeof(kRet);
    traps_.emplace(address, TrapEntry{std::move(name), std::move(handler)});
    return address;
}

void Cpu::runTrap(Address pc) {
    auto found = traps_.find(pc);
    if (found == traps_.end() || pc == exit_) return;
    lastImport_ = found->second.name;
    if (counting_) ++trapCalls_[lastImport_];
    if (sp() % 16 != 0) {
        // The place is the call's, in the caller.
        fault("EXC_BAD_ACCESS", "misaligned stack at a call", sp(), reg(UC_ARM64_REG_LR) - 4);
        uc_emu_stop(uc_);
        return;
    }
    callers_.push_back(reg(UC_ARM64_REG_LR));
    try {
        found->second.handler(*this);
        callers_.pop_back();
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

CallRegisters Cpu::call(Address entry, const CallRegisters& args) {
    uc_context* saved = nullptr;
    Address stack = stackTop_;
    if (depth_ > 0) {
        uc_context_alloc(uc_, &saved);
        uc_context_save(uc_, saved);
        stack = (sp() - kRedZone) & ~Address{15};
    }
    for (int i = 0; i < 9; ++i) setReg(kX[i], args.x[i]);
    for (int i = 0; i < 8; ++i) setReg(kD[i], args.d[i]);
    setReg(UC_ARM64_REG_SP, stack);
    setReg(UC_ARM64_REG_LR, exit_);
    setReg(UC_ARM64_REG_FP, 0);
    ++depth_;
    const uc_err error = uc_emu_start(uc_, entry, exit_, 0, 0);
    --depth_;
    CallRegisters result = arguments();
    if (saved) {
        uc_context_restore(uc_, saved);
        uc_context_free(saved);
    }
    if (pending_) std::rethrow_exception(std::exchange(pending_, nullptr));
    if (!fault_.empty()) throw SpringBoardCrash(std::exchange(fault_, {}));
    if (error != UC_ERR_OK) {
        fault("EXC_BAD_ACCESS", uc_strerror(error), reg(UC_ARM64_REG_PC));
        throw SpringBoardCrash(std::exchange(fault_, {}));
    }
    return result;
}

void Cpu::fault(const std::string& exception, const std::string& what, Address address,
                std::optional<Address> at) {
    if (!fault_.empty()) return;
    const Address pc = at.value_or(reg(UC_ARM64_REG_PC));
    fault_ = exception + ": " + what + " (" + hex(address) + ") at " + hex(pc) + " in " +
             placeOf(pc) + ", last import called: " + lastImport_;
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
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(CpuHooks::count),
                counters_.back().get(), begin, end - 1);
    // Code translated before the hook existed runs without it.
    uc_ctl_remove_cache(uc_, begin, end);
    return counters_.size() - 1;
}

void Cpu::watch(Address begin, Address end, bool reads, Watch touched) {
    watchers_.push_back(std::make_unique<Watcher>(Watcher{this, std::move(touched), false}));
    uc_hook hook;
    uc_hook_add(uc_, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(CpuHooks::watchedCode),
                watchers_.back().get(), begin, end - 1);
    if (reads)
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_READ, reinterpret_cast<void*>(CpuHooks::watchedRead),
                    watchers_.back().get(), begin, end - 1);
    uc_ctl_remove_cache(uc_, begin, end);
}

void Cpu::fire(Watcher& watcher, Address address) {
    if (watcher.fired || pending_) return;
    watcher.fired = true;
    try {
        watcher.touched(address, reg(UC_ARM64_REG_PC));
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
    CallRegisters registers;
    for (int i = 0; i < 9; ++i) registers.x[i] = reg(kX[i]);
    for (int i = 0; i < 8; ++i) registers.d[i] = reg(kD[i]);
    return registers;
}

void Cpu::setResult(const CallRegisters& result) {
    for (int i = 0; i < 2; ++i) setReg(kX[i], result.x[i]);
    for (int i = 0; i < 4; ++i) setReg(kD[i], result.d[i]);
}

std::uint64_t Cpu::x(int index) {
    return reg(kX[index]);
}
void Cpu::setX(int index, std::uint64_t value) {
    setReg(kX[index], value);
}
Address Cpu::sp() {
    return reg(UC_ARM64_REG_SP);
}
void Cpu::setSp(Address value) {
    setReg(UC_ARM64_REG_SP, value);
}

std::uint64_t Cpu::reg(int id) {
    std::uint64_t value = 0;
    uc_reg_read(uc_, id, &value);
    return value;
}

void Cpu::setReg(int id, std::uint64_t value) {
    uc_reg_write(uc_, id, &value);
}

}  // namespace device::machine
