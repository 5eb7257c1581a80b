// The audiocore module and what every audio class's binding shares: the
// sample_rate, bits_per_sample and channel_count properties.
#pragma once
#include <concepts>

#include "py/objproperty.h"
#include "shared-bindings/util/kit.h"
#include "shared-module/audiocore/__init__.h"

// Every audio source's record begins with the shared header, whose channel
// count of 0 marks it deinitialised; the header alone answers the same.
template <>
struct bk_class_traits<audiosample_base_t> {
    static bool deinited(audiosample_base_t *self) {
        return audiosample_deinited(self);
    }
};
template <typename T>
    requires std::same_as<decltype(T::base), audiosample_base_t>
struct bk_class_traits<T> {
    static bool deinited(T *self) {
        return audiosample_deinited(&self->base);
    }
};
// The header alone stands for any audio source: an object whose type has
// the audio sample protocol, or a Python subclass's native part (each
// source's own record names its type with BK_TYPE_OF).
template <>
struct bk_record_type<audiosample_base_t> {
    static ql_obj_t native(ql_obj_t self_in) {
        return audiosample_source(self_in);
    }
};

extern const ql_obj_property_t audiosample_sample_rate_obj;
extern const ql_obj_property_t audiosample_bits_per_sample_obj;
extern const ql_obj_property_t audiosample_channel_count_obj;

// The three shared properties as rows of a type's locals table.
#define AUDIOSAMPLE_FIELDS                                                                       \
    {QL_ROM_QSTR(QL_QSTR_sample_rate), QL_ROM_PTR(&audiosample_sample_rate_obj)},                \
        {QL_ROM_QSTR(QL_QSTR_bits_per_sample), QL_ROM_PTR(&audiosample_bits_per_sample_obj)},    \
        {QL_ROM_QSTR(QL_QSTR_channel_count), QL_ROM_PTR(&audiosample_channel_count_obj)}
