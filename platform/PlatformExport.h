#pragma once

// Marks a class or function of the platform layer that the libraries above it use. Everything
// else is hidden.
#define QOV_PLATFORM_EXPORT __attribute__((visibility("default")))
