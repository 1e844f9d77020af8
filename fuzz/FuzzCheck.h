#pragma once

// An invariant of a fuzz target: a broken one stops the run, and libFuzzer keeps the input.

#include <cstdlib>

#define QOV_FUZZ_CHECK(condition)                                                                  \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
        {                                                                                          \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)
