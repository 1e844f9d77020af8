#pragma once

// The version of the framework a bundle or host is built against. The CMake package
// (find_package(qov 1.0)) and the libraries' file names follow these numbers.
//
// QOV_ABI_VERSION is the binary contract between a host and its bundles; the libraries carry
// it in their SONAME (libqovcommandsplugin.so.1) and every bundle built with qov_add_bundle
// records it, so that a host refuses a bundle of another ABI before running any of its code.
// It goes up, and the major version with it, whenever a built bundle could misbehave with
// the new framework: a change to the size, member order or virtual operations of
// CCommandsPlugin, CCommand, CCommandsHandlerForm or CCommandsHandler (its virtual
// operations), to the signatures of the entry points, or to the meaning of a result shape.
// Adding a non-virtual operation or a new class leaves it alone (a minor version).

#define QOV_VERSION_MAJOR 1
#define QOV_VERSION_MINOR 0
#define QOV_VERSION_PATCH 0
#define QOV_VERSION_STRING "1.0.0"

#define QOV_ABI_VERSION 1
