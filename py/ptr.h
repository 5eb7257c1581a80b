// The 32-bit object reference: how pointer fields inside objects keep the
// board's layout on a 64-bit host.
#pragma once
#include <cassert>
#include <cstdint>
#include <type_traits>
#include "py/qlconfig.h"

// A pointer stored in 32 bits.  Objects and everything they point at live
// below QL_ADDRESS_LIMIT (non-PIE executable, low-mapped heaps and stacks),
// so the low word of the address is the whole address.  The type is
// trivially copyable and zero-initialised as null, so it can sit in
// collected-heap objects and in records that a non-local return crosses.
template <class T>
struct ql_ptr {
    uint32_t addr;

    ql_ptr() = default;
    ql_ptr(T *p) : addr(from_native(p)) {}
    ql_ptr(std::nullptr_t) : addr(0) {}

    T *get() const { return reinterpret_cast<T *>(static_cast<uintptr_t>(addr)); }
    operator T *() const { return get(); }
    T *operator->() const { return get(); }
    template <class U = T>
        requires(!std::is_void_v<U>)
    U &operator*() const { return *get(); }
    template <class U = T>
        requires(!std::is_void_v<U>)
    U &operator[](ptrdiff_t i) const { return get()[i]; }
    explicit operator bool() const { return addr != 0; }
    ql_ptr &operator=(T *p) { addr = from_native(p); return *this; }
    ql_ptr &operator=(std::nullptr_t) { addr = 0; return *this; }

    static uint32_t from_native(T *p) {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        assert(a < QL_ADDRESS_LIMIT && "object address above the handle range");
        return static_cast<uint32_t>(a);
    }
};
static_assert(sizeof(ql_ptr<int>) == 4);

// True when a native address may be held in a 32-bit reference.
inline bool ql_addr_fits(const void *p) {
    return reinterpret_cast<uintptr_t>(p) < QL_ADDRESS_LIMIT;
}

// A code address stored in 32 bits, for function fields of objects whose
// layout is fixed at four-byte words (iterator buffers, native function
// objects).  The executable is not position independent, so its code lies
// below 4 GiB.
template <class F>
struct ql_code_ref {
    uint32_t addr;

    ql_code_ref() = default;
    ql_code_ref(F f) : addr(from_native(f)) {}
    ql_code_ref(std::nullptr_t) : addr(0) {}
    F get() const { return reinterpret_cast<F>(static_cast<uintptr_t>(addr)); }
    operator F() const { return get(); }
    explicit operator bool() const { return addr != 0; }

    static uint32_t from_native(F f) {
        uintptr_t a = reinterpret_cast<uintptr_t>(f);
        assert(a <= UINT32_MAX && "code address above 4 GiB");
        return static_cast<uint32_t>(a);
    }
};
static_assert(sizeof(ql_code_ref<void (*)()>) == 4);
