#pragma once

// Marks a class or function that other libraries and bundles use. Everything else is hidden.
#define QOV_EXPORT __attribute__((visibility("default")))
