// The two engine contexts of one turn, the parsed picture and the view of
// it: allocated together, and released on every way out, a thrown one too.
#pragma once

#include <memory>
#include <new>

#include "engine/ljt_engine.h"

struct ContextPair {
    std::unique_ptr<LjtContext> source{new (std::nothrow) LjtContext()};
    std::unique_ptr<LjtContext> view{new (std::nothrow) LjtContext()};

    ContextPair() = default;
    ContextPair(const ContextPair&) = delete;
    ContextPair& operator=(const ContextPair&) = delete;
    ~ContextPair() {
        if (view) ljt_release(view.get());
        if (source) ljt_release(source.get());
    }
    bool Allocated_b() const { return source && view; }
};
