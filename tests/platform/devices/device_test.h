// Helpers shared by the device-model tests.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A file in the test process's private temporary directory.
std::string device_test_path(const char *name);

// The whole content of a host file (empty when it does not exist).
std::vector<uint8_t> read_host_file(const std::string &path);
