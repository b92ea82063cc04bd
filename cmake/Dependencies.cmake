# The system's libraries. scripts/setup installs them.

find_package(Threads REQUIRED)
find_package(ICU REQUIRED COMPONENTS uc i18n)
find_package(OpenSSL REQUIRED COMPONENTS Crypto)
find_package(EXPAT REQUIRED)
find_package(tl-expected REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(uriparser REQUIRED IMPORTED_TARGET liburiparser)
pkg_check_modules(uuid REQUIRED IMPORTED_TARGET uuid)

add_library(QuodraDependencies INTERFACE)
target_include_directories(QuodraDependencies INTERFACE ${PROJECT_SOURCE_DIR})
target_link_libraries(QuodraDependencies INTERFACE Threads::Threads ICU::uc ICU::i18n OpenSSL::Crypto EXPAT::EXPAT
                      tl::expected PkgConfig::uriparser PkgConfig::uuid)
