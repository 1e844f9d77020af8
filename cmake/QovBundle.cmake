# qov_add_bundle(Name SOURCES src... [OUTPUT_DIRECTORY dir] [LIBRARIES lib...] [INSTALL]
#                [OWN_ENTRY_POINTS])
#
# Builds an extension bundle in the layout the loader expects:
#   <dir>/Name.bundle/Contents/Linux/Name.so
# <dir> defaults to the build's extensions folder. The shared object exports only
# GetNumPlugins, GetPluginInstance, g_vPlugins and initialised (see CommandsPluginEntry.h);
# everything else, including template instantiations from the standard library, stays local
# through a linker version script. It records the framework's ABI version (an ELF note the
# host reads before running the bundle's code) and fails to link when no source uses
# QOV_BUNDLE_ENTRY_POINTS (OWN_ENTRY_POINTS turns that check off, for entry points written by
# hand). INSTALL installs it to <prefix>/<QOV_INSTALL_EXTENSIONSDIR>/Name.bundle/Contents/Linux
# (extensions/ by default; the kit's own folder when it comes from an installed kit); a project
# that uses the installed kit has the kit's prefix as its default prefix.
include_guard(GLOBAL)

set(QOV_BUNDLE_VERSION_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/qov-bundle.map CACHE INTERNAL "")
# The kit's library folder, for the run path of an installed bundle.
if(NOT DEFINED QOV_INSTALL_LIBDIR)
    include(GNUInstallDirs)
    set(QOV_INSTALL_LIBDIR ${CMAKE_INSTALL_LIBDIR})
endif()
if(NOT DEFINED QOV_INSTALL_EXTENSIONSDIR)
    set(QOV_INSTALL_EXTENSIONSDIR extensions)
endif()
set(QOV_BUNDLE_RECORD_SOURCE ${CMAKE_CURRENT_LIST_DIR}/QovBundleRecord.cpp CACHE INTERNAL "")

function(qov_add_bundle name)
    cmake_parse_arguments(QB "INSTALL;OWN_ENTRY_POINTS" "OUTPUT_DIRECTORY" "SOURCES;LIBRARIES"
        ${ARGN})
    if(NOT QB_SOURCES)
        message(FATAL_ERROR "qov_add_bundle(${name}): SOURCES is required")
    endif()
    if(NOT QB_OUTPUT_DIRECTORY)
        if(DEFINED QOV_EXTENSIONS_DIR)
            set(QB_OUTPUT_DIRECTORY ${QOV_EXTENSIONS_DIR})
        else()
            set(QB_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/extensions)
        endif()
    endif()

    add_library(${name} MODULE ${QB_SOURCES} ${QOV_BUNDLE_RECORD_SOURCE})
    # The contract library alone: events reach the handler through its object.
    target_link_libraries(${name} PRIVATE qov::commandsplugin qov::support)
    if(QB_LIBRARIES)
        target_link_libraries(${name} PRIVATE ${QB_LIBRARIES})
    endif()
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        OUTPUT_NAME ${name}
        SUFFIX ".so"
        LIBRARY_OUTPUT_DIRECTORY ${QB_OUTPUT_DIRECTORY}/${name}.bundle/Contents/Linux
        CXX_VISIBILITY_PRESET hidden
        VISIBILITY_INLINES_HIDDEN ON
        LINK_DEPENDS ${QOV_BUNDLE_VERSION_SCRIPT})
    # -Bsymbolic: the bundle's own code uses its own g_vPlugins and initialised even when a
    # library loaded earlier into the global scope exports the same names.
    target_link_options(${name} PRIVATE -Wl,--version-script=${QOV_BUNDLE_VERSION_SCRIPT}
        -Wl,-Bsymbolic)
    if(NOT QB_OWN_ENTRY_POINTS)
        # ld: "required symbol `qov_bundle_lacks_QOV_BUNDLE_ENTRY_POINTS' not defined"
        target_link_options(${name} PRIVATE
            -Wl,--require-defined=qov_bundle_lacks_QOV_BUNDLE_ENTRY_POINTS)
    endif()
    if(QB_INSTALL)
        set(destination ${QOV_INSTALL_EXTENSIONSDIR}/${name}.bundle/Contents/Linux)
        file(RELATIVE_PATH to_libdir /${destination} /${QOV_INSTALL_LIBDIR})
        set_target_properties(${name} PROPERTIES INSTALL_RPATH "$ORIGIN/${to_libdir}")
        install(TARGETS ${name} LIBRARY DESTINATION ${destination})
    endif()
    # clang leaves the sanitizer runtime to the executable, so a fuzzing build links bundles
    # with undefined sanitizer symbols.
    if(NOT QOV_BUILD_FUZZ)
        target_link_options(${name} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()
