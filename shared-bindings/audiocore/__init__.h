// The audiocore module and what every audio class's binding shares: the
// sample_rate, bits_per_sample and channel_count properties.
#pragma once
#include "py/objproperty.h"
#include "shared-module/audiocore/__init__.h"

extern const ql_obj_property_t audiosample_sample_rate_obj;
extern const ql_obj_property_t audiosample_bits_per_sample_obj;
extern const ql_obj_property_t audiosample_channel_count_obj;

// The three shared properties as rows of a type's locals table.
#define AUDIOSAMPLE_FIELDS                                                                       \
    {QL_ROM_QSTR(QL_QSTR_sample_rate), QL_ROM_PTR(&audiosample_sample_rate_obj)},                \
        {QL_ROM_QSTR(QL_QSTR_bits_per_sample), QL_ROM_PTR(&audiosample_bits_per_sample_obj)},    \
        {QL_ROM_QSTR(QL_QSTR_channel_count), QL_ROM_PTR(&audiosample_channel_count_obj)}
