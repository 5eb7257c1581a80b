// The driver of every fuzz target in the ordinary builds: replays each seed
// (files, or every file of the folders named), then random mutations of them
// (byte changes, bit flips, cuts, insertions) until the given seconds have
// passed:
//   NAME_fuzz_smoke SECONDS PATH...
// The loop runs on a low stack, as the interpreter's stacks must lie in the
// low memory region.  A libFuzzer build (BK_FUZZ) uses libfuzzer_main.cpp
// instead.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include "shared/runtime/lowmem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

typedef std::vector<uint8_t> bytes_t;

static bool read_file(const std::filesystem::path &path, std::vector<bytes_t> *corpus) {
    FILE *f = fopen(path.c_str(), "rb");
    if (f == nullptr) {
        perror(path.c_str());
        return false;
    }
    bytes_t bytes;
    int c;
    while ((c = fgetc(f)) != EOF) {
        bytes.push_back((uint8_t)c);
    }
    fclose(f);
    corpus->push_back(bytes);
    return true;
}

// With FUZZ_SAVE=PATH each mutated input is written to PATH before it runs,
// so the one that crashes is left there.
static void save_input(const bytes_t &bytes) {
    static const char *path = getenv("FUZZ_SAVE");
    if (path == nullptr) {
        return;
    }
    FILE *f = fopen(path, "wb");
    if (f != nullptr) {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

static void mutate(bytes_t *bytes, std::mt19937 *rng) {
    int n_mutations = 1 + (*rng)() % 4;
    for (int m = 0; m < n_mutations && !bytes->empty(); ++m) {
        size_t at = (*rng)() % bytes->size();
        switch ((*rng)() % 4) {
            case 0: (*bytes)[at] = (uint8_t)(*rng)(); break;
            case 1: (*bytes)[at] ^= (uint8_t)(1u << ((*rng)() % 8)); break;
            case 2: bytes->resize(at); break;
            default: bytes->insert(bytes->begin() + at, (uint8_t)(*rng)()); break;
        }
    }
}

struct args_t {
    int argc;
    char **argv;
};

static int run(void *arg) {
    args_t *args = static_cast<args_t *>(arg);
    double seconds = atof(args->argv[1]);
    std::vector<bytes_t> corpus;
    for (int i = 2; i < args->argc; ++i) {
        std::filesystem::path path(args->argv[i]);
        if (std::filesystem::is_directory(path)) {
            std::vector<std::filesystem::path> files;
            for (const auto &entry : std::filesystem::directory_iterator(path)) {
                files.push_back(entry.path());
            }
            std::sort(files.begin(), files.end());
            for (const auto &file : files) {
                if (!read_file(file, &corpus)) {
                    return 2;
                }
            }
        } else if (!read_file(path, &corpus)) {
            return 2;
        }
    }
    if (corpus.empty()) {
        fprintf(stderr, "no seeds\n");
        return 2;
    }
    for (const bytes_t &seed : corpus) {
        LLVMFuzzerTestOneInput(seed.data(), seed.size());
    }
    // FUZZ_SEED picks another mutation sequence, for runs side by side.
    const char *seed = getenv("FUZZ_SEED");
    std::mt19937 rng(seed != nullptr ? (unsigned)atol(seed) : 12345u);
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    size_t runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        bytes_t bytes = corpus[rng() % corpus.size()];
        mutate(&bytes, &rng);
        save_input(bytes);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++runs;
    }
    printf("%zu seeds and %zu mutated inputs ran without a fault\n", corpus.size(), runs);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: %s SECONDS PATH...\n", argv[0]);
        return 2;
    }
    args_t args = {argc, argv};
    return lowmem_run_on_low_stack(run, &args, 64u << 20);
}
