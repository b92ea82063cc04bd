# The system's libraries. scripts/setup installs them.

find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(tl-expected REQUIRED)
find_package(PkgConfig REQUIRED)
# Only their headers: the library loads uriparser and libuuid itself, the first time that it needs each
# (quodra/Platform/PlugIns).
pkg_check_modules(uriparser REQUIRED liburiparser)
pkg_check_modules(uuid REQUIRED uuid)

# A new process should not pay for loading ICU or libcrypto, so the library links neither: its plug-ins do, and it loads
# them on first use (quodra/PlugIns). It keeps ICU's headers, for their UTF-8 and UTF-16 macros, and libcrypto's
# digests, which it takes from libcrypto's archive because every client digests its own path. The archive's names stay
# inside whatever links it.
find_library(QUODRA_CRYPTO_ARCHIVE NAMES libcrypto.a REQUIRED)
# The archive's code that reads the processor's features would run whenever a process maps the library, a handful of
# instructions that this machine's hypervisor answers at a few microseconds each. A copy of the archive goes without
# that call, and the digests make it the first time that they are used (quodra/Platform/Crypto/Crypto.cpp).
set(digestsArchive ${PROJECT_BINARY_DIR}/digests/libcrypto.a)
if(NOT EXISTS ${digestsArchive} OR ${QUODRA_CRYPTO_ARCHIVE} IS_NEWER_THAN ${digestsArchive})
  file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/digests)
  execute_process(COMMAND ${CMAKE_OBJCOPY} --remove-section=.init ${QUODRA_CRYPTO_ARCHIVE} ${digestsArchive}
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "Cannot copy ${QUODRA_CRYPTO_ARCHIVE} without the call that it makes at load.")
  endif()
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QUODRA_CRYPTO_ARCHIVE})
add_library(QuodraDigests INTERFACE)
target_include_directories(QuodraDigests INTERFACE ${OPENSSL_INCLUDE_DIR})
target_link_libraries(QuodraDigests INTERFACE ${digestsArchive})
target_link_options(QuodraDigests INTERFACE LINKER:--exclude-libs,libcrypto.a)

# expat comes from its archive too: a library that the loader maps costs a new process more than the same code inside
# this one. Its names stay inside as well.
find_path(QUODRA_EXPAT_INCLUDE_DIR expat.h REQUIRED)
find_library(QUODRA_EXPAT_ARCHIVE NAMES libexpat.a REQUIRED)
add_library(QuodraXML INTERFACE)
target_include_directories(QuodraXML INTERFACE ${QUODRA_EXPAT_INCLUDE_DIR})
target_link_libraries(QuodraXML INTERFACE ${QUODRA_EXPAT_ARCHIVE})
target_link_options(QuodraXML INTERFACE LINKER:--exclude-libs,libexpat.a)

add_library(QuodraDependencies INTERFACE)
target_include_directories(QuodraDependencies INTERFACE ${PROJECT_SOURCE_DIR}
                           $<TARGET_PROPERTY:ICU::uc,INTERFACE_INCLUDE_DIRECTORIES> ${uriparser_INCLUDE_DIRS}
                           ${uuid_INCLUDE_DIRS})
target_link_libraries(QuodraDependencies INTERFACE Threads::Threads QuodraDigests QuodraXML ${CMAKE_DL_LIBS}
                      tl::expected)
