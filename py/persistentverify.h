// The bytecode verifier of precompiled modules: an abstract interpretation
// of one blob that proves running it stays inside its frame, its blob and
// the tables it indexes.
#pragma once
#include <cstddef>
#include <cstdint>

// Checks one blob against the tables it indexes; false when running it
// could break the frame or read outside the blob and its tables.
bool ql_bytecode_verify(const uint8_t *code, size_t len, size_t n_qstr, size_t n_obj, size_t n_children);
