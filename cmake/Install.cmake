# What `cmake --install` lays out: the library with its headers, a CMake package and a pkg-config file, the two
# daemons and the tools beside them, the device's files and the units that run the daemons.

include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(QUODRA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Quodra)

install(TARGETS quodra EXPORT QuodraTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(CODE "set(QUODRA_SOURCE_DIR [[${PROJECT_SOURCE_DIR}]])
set(QUODRA_INCLUDE_DIR [[${CMAKE_INSTALL_INCLUDEDIR}]])
include([[${PROJECT_SOURCE_DIR}/cmake/InstallHeaders.cmake]])")
install(EXPORT QuodraTargets NAMESPACE Quodra:: DESTINATION ${QUODRA_CMAKE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/packaging/QuodraConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/QuodraConfig.cmake INSTALL_DESTINATION ${QUODRA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuodraConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuodraConfig.cmake ${PROJECT_BINARY_DIR}/QuodraConfigVersion.cmake
        DESTINATION ${QUODRA_CMAKE_DIR})

# The pkg-config file names the prefix relative to its own folder, as the CMake package does.
file(RELATIVE_PATH QUODRA_PC_PREFIX /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" QUODRA_PC_PREFIX ${QUODRA_PC_PREFIX})
configure_file(${PROJECT_SOURCE_DIR}/packaging/quodra.pc.in ${PROJECT_BINARY_DIR}/quodra.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/quodra.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The programs find the library beside them, wherever the prefix is.
set_target_properties(qdd quodra-mkprofile quodra-dump PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
install(TARGETS qdd platformd quodra-mkprofile quodra-dump RUNTIME DESTINATION ${CMAKE_INSTALL_SBINDIR})
configure_file(${PROJECT_SOURCE_DIR}/packaging/quodra-mkroot.in ${PROJECT_BINARY_DIR}/bin/quodra-mkroot @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(PROGRAMS ${PROJECT_BINARY_DIR}/bin/quodra-mkroot DESTINATION ${CMAKE_INSTALL_SBINDIR})
foreach(page qdd.8 platformd.8 quodra-mkroot.8 quodra-mkprofile.8 quodra-dump.8)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/man/${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man8)
endforeach()
install(DIRECTORY ${PROJECT_SOURCE_DIR}/device/ DESTINATION ${CMAKE_INSTALL_DATADIR}/quodra/device)

# systemd looks in lib/ of the prefix, also where the libraries go to a multiarch folder.
foreach(unit quodra-platformd.service quodra-qdd.service)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/${unit}.in ${PROJECT_BINARY_DIR}/${unit} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${unit} DESTINATION lib/systemd/system COMPONENT systemd)
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/packaging/quodra.sysusers.conf DESTINATION lib/sysusers.d RENAME quodra.conf
        COMPONENT systemd)
