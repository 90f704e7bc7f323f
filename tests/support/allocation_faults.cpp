#include "support/allocation_faults.h"

#include <cstdlib>
#include <new>

namespace {

long gFailAt = -1;  // the allocation that throws, counted from 0; -1: none
long gCount = 0;    // allocations since arming

void* Allocate(std::size_t size) {
    if (gFailAt >= 0 && gCount++ == gFailAt) throw std::bad_alloc();
    void* p = std::malloc(size != 0 ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace allocation_faults {

void FailAllocationAt(long n) {
    gCount = 0;
    gFailAt = n;
}

void Disarm() {
    gFailAt = -1;
}

long AllocationsSinceArmed() {
    return gCount;
}

}  // namespace allocation_faults

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
// The forms that give null instead, so that every block comes from one place.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
