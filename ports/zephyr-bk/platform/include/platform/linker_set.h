// Sets of constant records gathered by the linker: each member is a pointer
// to a record, placed in the section named after the set, so whatever file
// of the program defines a member, the set holds it and nothing has to run
// before main to add it.
//
// A set's name is a C identifier: the linker then provides __start_<set> and
// __stop_<set> around the section.  They are declared weak, so a program
// that defines no member of a set links and sees it empty.  `used` keeps the
// compiler from dropping a member nobody names, `retain` keeps the linker's
// section collection from dropping it.  The members are pointers, whose size
// equals their alignment, so the section is a plain array: a record placed
// there itself could be padded to a larger alignment.  (The address
// sanitizers leave globals in such sections as they are.)
//
// The members of a set come in the order the program's files are linked;
// a user that must not depend on it sorts them.
#pragma once

// Adds `record` (an expression: the address of a constant record) to `set`;
// `member` names the pointer, unique in its file.
#define LINKER_SET_ADD(set, type, member, record) \
    __attribute__((used, retain, section(#set))) static type *const member = (record)

// Declares the bounds of `set`, whose members point to `type` (at namespace
// scope).
#define LINKER_SET_DECLARE(set, type)                               \
    extern "C" type *const __start_##set[] __attribute__((weak)); \
    extern "C" type *const __stop_##set[] __attribute__((weak))

// The members of a declared set, for a range-based for (an empty set's
// bounds are both null).
#define LINKER_SET_ITEMS(set) (linker_set_items{__start_##set, __stop_##set})

template <typename T>
struct linker_set_items {
    T *const *first;
    T *const *last;
    T *const *begin() const { return first; }
    T *const *end() const { return last; }
};
template <typename T>
linker_set_items(T *const *, T *const *) -> linker_set_items<T>;
