// The phone build's CPU: one AArch64 core (Unicorn) sharing the device process's address space.
// Host memory appears in the emulator at its own address, mapped a page at a time the first time
// the emulated code touches it, so an object pointer means the same on both sides. Imports are
// traps: addresses in a page of `ret` instructions whose execution runs C++ first. The host
// calls emulated code with call(), also from inside a trap (a nested run).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

struct uc_struct;

namespace device::machine {

using Address = std::uint64_t;

// The argument and result registers of a call by the procedure-call rules.
struct CallRegisters {
    std::uint64_t x[9]{};  // x0..x7, and x8 for an indirect result
    std::uint64_t d[8]{};  // the low 64 bits of v0..v7
};

// What the CPU reports when the emulated code faults, to name the place in a crash report.
using Symbolizer = std::function<std::string(Address)>;

class Cpu {
  public:
    using Trap = std::function<void(Cpu&)>;

    static Cpu& shared();

    // Maps host memory [begin, begin + size) (page-aligned) into the emulator; `protection` is
    // read 1, write 2, execute 4, as a segment's.
    void mapHost(Address begin, std::uint64_t size, std::uint32_t protection);

    // A new trap address; `name` is what a fault report says was the last import called.
    Address trap(std::string name, Trap handler);

    // Runs the emulated function at `entry` with `args` until it returns; answers the result
    // registers. Rethrows what a trap raised and turns a fault into a SpringBoardCrash.
    CallRegisters call(Address entry, const CallRegisters& args);

    // The return address of the innermost trap running: where the emulated code called the
    // import from; 0 outside any trap.
    Address caller() const { return callers_.empty() ? 0 : callers_.back(); }

    // Runs the trap at `address` from inside another (a lazy binding's first call).
    void runTrapAt(Address address);

    // Inside a trap: the caller's argument registers, and the results written back.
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
    using Watch = std::function<void(Address touched, Address pc)>;
    void watch(Address begin, Address end, bool reads, Watch touched);

  private:
    Cpu();
    void runTrap(Address pc);
    bool mapOnDemand(Address address);
    // Records the first fault of a run: the exception, what happened and at which address, at
    // the instruction `at` (the current one when not given).
    void fault(const std::string& exception, const std::string& what, Address address,
               std::optional<Address> at = std::nullopt);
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
    Address stackTop_ = 0;
    Address exit_ = 0;  // where the function that call() runs returns to
    std::vector<TrapPage> trapPages_;
    std::unordered_map<Address, TrapEntry> traps_;
    std::vector<Symbolizer> symbolizers_;
    std::vector<Address> callers_;
    std::string lastImport_ = "none";
    std::string fault_;
    std::exception_ptr pending_;
    int depth_ = 0;
    struct Counter {
        Cpu* cpu;
        std::uint64_t count;
    };
    struct Watcher {
        Cpu* cpu;
        Watch touched;
        bool fired;
    };
    void fire(Watcher& watcher, Address address);
    std::vector<std::unique_ptr<Watcher>> watchers_;
    bool counting_ = false;
    std::vector<std::unique_ptr<Counter>> counters_;
    std::unordered_map<std::string, std::uint64_t> trapCalls_;

    friend struct CpuHooks;
};

}  // namespace device::machine
