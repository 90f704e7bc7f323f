// Allocations made to fail on purpose. A test program that compiles
// allocation_faults.cpp has the global allocation functions replaced (the
// shared library uses them as well on POSIX); armed, they fail at the chosen
// allocation only: std::bad_alloc, or null from the nothrow forms.
#pragma once

namespace allocation_faults {

// Counts allocations from 0 again; the `n`th from now fails.
void FailAllocationAt(long n);

// No allocation fails any more; the count stays readable.
void Disarm();

// Allocations counted since FailAllocationAt, up to and with the failing one.
long AllocationsSinceArmed();

}  // namespace allocation_faults
