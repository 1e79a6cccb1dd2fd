// The phone build's CPU: one core (Unicorn) of the device's architecture, AArch64 or, on a 32-bit
// device, ARM, with its procedure-call rules, and an address space of the emulated code's own
// (GuestMemory), in which host objects are opaque handles (ObjectHandles). Imports are traps:
// addresses in a page of return instructions whose execution runs C++ first. The host
// calls emulated code with call(), also from inside a trap (a nested run), each entry under the
// watchdog's instruction budget.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/machine/CallingConvention.h"
#include "device/machine/GuestMemory.h"
#include "device/machine/ObjectHandles.h"
#include "device/system/SpringBoardCrash.h"

struct uc_struct;

namespace device::machine {

using device::CrashSignal;

// The instructions that one entry into emulated code may run, those of the calls it makes back
// into emulated code included, before SpringBoard's watchdog ends it: far above the longest
// legitimate step (the kill pass over 1,000 applications runs 87,355 in one entry).
inline constexpr std::uint64_t kInstructionBudget = std::uint64_t{1} << 28;

// What the CPU reports when the emulated code faults, to name the place in a crash report.
using Symbolizer = std::function<std::string(Address)>;

// Room on the emulated stack for a result that the function called writes through a hidden
// pointer: the general word that passes the pointer, and the result's bytes, read back after.
struct IndirectResult {
    int word = 0;
    std::vector<unsigned char> bytes;
};

class Cpu {
  public:
    using Trap = std::function<void(Cpu&)>;

    static Cpu& shared();

    GuestMemory& memory() { return memory_; }
    ObjectHandles& handles() { return handles_; }
    const CallingConvention& convention() const { return convention_; }

    // The emulated code's word (8 bytes on arm64, 4 on 32-bit ARM): its pointers, handles and
    // selectors, read and written in guest memory as it lays them out.
    std::uint64_t wordSize() const;
    std::uint64_t readWord(Address address) const;
    void writeWord(Address address, std::uint64_t value);

    // A new trap address; `name` is what a fault report says was the last import called.
    Address trap(std::string name, Trap handler);

    // Runs the emulated function at `entry` with `args` until it returns; answers the result
    // registers, and fills `indirect` when given. Rethrows what a trap raised and turns a fault
    // into a SpringBoardCrash.
    CallRegisters call(Address entry, const CallRegisters& args,
                       IndirectResult* indirect = nullptr);

    // The return address of the innermost trap running: where the emulated code called the
    // import from; 0 outside any trap.
    Address caller() const { return callers_.empty() ? 0 : callers_.back(); }

    // Runs the trap at `address` from inside another (a lazy binding's first call).
    void runTrapAt(Address address);

    // Inside a trap: the caller's argument words (its registers and, on 32-bit ARM, the stack's
    // words after them), and the results written back. x(i) is the i-th general word.
    CallRegisters arguments();
    void setResult(const CallRegisters& result);
    std::uint64_t x(int index);
    void setX(int index, std::uint64_t value);
    Address sp();
    void setSp(Address value);

    // The bench's exact counts: a counter of the instructions executed in [begin, end), and the
    // calls of each trap by name, both while counting is on; turning it on starts from zero.
    std::size_t addInstructionCounter(Address begin, Address end);
    void setCounting(bool on);
    std::uint64_t instructions(std::size_t counter) const { return counters_[counter]->count; }
    std::uint64_t trapCalls(const std::string& name) const;

    void addSymbolizer(Symbolizer symbolizer) { symbolizers_.push_back(std::move(symbolizer)); }
    // Where `pc` lies, as a fault report names it ("Ferrowick.dylib`_start + 0x24").
    std::string placeOf(Address pc) const;

    // The kernel's check of a page as it is paged in: `touched` runs, with the address and the
    // instruction's, the first time the emulated code executes (or, with `reads`, reads) memory
    // in [begin, end). A SpringBoardCrash that it throws ends the run.
    using PageWatch = std::function<void(Address touched, Address pc)>;
    void watchPages(Address begin, Address end, bool reads, PageWatch touched);

  private:
    Cpu();
    void runTrap(Address pc);
    // Before each block of `instructions`: stops the run when it would overrun the budget.
    void watch(std::uint64_t instructions);
    // Records the first fault of a run and stops it: the exception, what happened and at which
    // address, at the instruction `at` (the current one when not given).
    void fault(const std::string& exception, CrashSignal signal, const std::string& what,
               Address address, std::optional<Address> at = std::nullopt);
    Address pc();
    Address returnAddress();
    CallRegisters resultRegisters();
    void enter(const CallRegisters& args, Address stack, Address to);
    std::uint64_t reg(int id);
    void setReg(int id, std::uint64_t value);

    struct TrapEntry {
        std::string name;
        Trap handler;
    };
    struct TrapPage {
        Address begin = 0;
        std::size_t used = 0;
    };

    uc_struct* uc_ = nullptr;
    const CallingConvention& convention_;
    GuestMemory memory_;
    ObjectHandles handles_;
    Address exit_ = 0;  // where the function that call() runs returns to
    std::vector<TrapPage> trapPages_;
    std::unordered_map<Address, TrapEntry> traps_;
    std::vector<Symbolizer> symbolizers_;
    std::vector<Address> callers_;
    std::string lastImport_ = "none";
    std::string fault_;
    CrashSignal faultSignal_ = CrashSignal::Abort;
    std::uint64_t executed_ = 0;  // instructions run, all entries together
    std::uint64_t limit_ = 0;     // where the innermost entry's budget ends
    std::exception_ptr pending_;
    int depth_ = 0;
    struct Counter {
        Cpu* cpu;
        std::uint64_t count;
    };
    struct PageWatcher {
        Cpu* cpu;
        PageWatch touched;
        bool fired;
    };
    void fire(PageWatcher& watcher, Address address);
    std::vector<std::unique_ptr<PageWatcher>> pageWatchers_;
    bool counting_ = false;
    std::vector<std::unique_ptr<Counter>> counters_;
    std::unordered_map<std::string, std::uint64_t> trapCalls_;

    friend struct CpuHooks;
};

}  // namespace device::machine
