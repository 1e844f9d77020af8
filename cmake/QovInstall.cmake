# cmake --install <build> --prefix P lays out the kit for extension authors:
#   P/bin/qovhost
#   P/lib/libqov*.so                         the framework libraries
#   P/include/qov/*.h                        the public headers (#include "qov/X.h")
#   P/extensions/qovSystem.bundle/...        the System bundle, found by qovhost's default base
#   P/lib/cmake/qov/                         find_package(qov): qov::support,
#                                            qov::commandsplugin, qov::commandshandler,
#                                            qov::platform, qov::testing (the test kit)
#                                            and qov_add_bundle
include_guard(GLOBAL)
include(CMakePackageConfigHelpers)

set(QOV_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/qov)

set_target_properties(qovplatform PROPERTIES EXPORT_NAME platform)
set_target_properties(qovsupport PROPERTIES EXPORT_NAME support)
set_target_properties(qovcommandsplugin PROPERTIES EXPORT_NAME commandsplugin)
set_target_properties(qovcommandshandler PROPERTIES EXPORT_NAME commandshandler)
set_target_properties(qovtesting PROPERTIES EXPORT_NAME testing)

install(TARGETS qovplatform qovsupport qovcommandsplugin qovcommandshandler qovtesting
    EXPORT qovTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

if(TARGET qovhost)
    install(TARGETS qovhost RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT qovTargets
    NAMESPACE qov::
    DESTINATION ${QOV_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qovConfig.cmake.in
    ${CMAKE_BINARY_DIR}/qovConfig.cmake
    INSTALL_DESTINATION ${QOV_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/qovConfigVersion.cmake
    VERSION ${PROJECT_VERSION}
    COMPATIBILITY SameMajorVersion)
install(FILES
    ${CMAKE_BINARY_DIR}/qovConfig.cmake
    ${CMAKE_BINARY_DIR}/qovConfigVersion.cmake
    ${CMAKE_CURRENT_LIST_DIR}/QovBundle.cmake
    ${CMAKE_CURRENT_LIST_DIR}/qov-bundle.map
    ${CMAKE_CURRENT_LIST_DIR}/QovBundleRecord.cpp
    DESTINATION ${QOV_INSTALL_CMAKEDIR})

# pkg-config for authors who do not use CMake: qov (handler and contract, for hosts and
# bundles alike).
# The prefix relative to the .pc file, so that the kit works wherever it is installed.
file(RELATIVE_PATH QOV_PC_UP "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" QOV_PC_UP "${QOV_PC_UP}")
set(QOV_PC_PREFIX "\${pcfiledir}/${QOV_PC_UP}")
configure_file(${CMAKE_CURRENT_LIST_DIR}/qov.pc.in ${CMAKE_BINARY_DIR}/qov.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/qov.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
