# How everything in the project is compiled and linked.

set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
set(CMAKE_EXPORT_COMPILE_COMMANDS ON)

find_program(CCACHE ccache)
if(CCACHE)
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE})
endif()

find_program(LLD ld.lld)
if(LLD)
  add_link_options(-fuse-ld=lld)
endif()

add_compile_options(-Wall -Wextra -Wno-missing-field-initializers -fno-semantic-interposition
                    -ffunction-sections -fdata-sections)
add_link_options(LINKER:--as-needed LINKER:--gc-sections)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # The first two fire falsely on std::string and std::optional; the last on a public class with a hidden member.
  add_compile_options(-Wno-restrict -Wno-maybe-uninitialized -Wno-attributes)
endif()
if(QUODRA_WERROR)
  add_compile_options(-Werror)
endif()
if(QUODRA_SANITIZE)
  add_compile_options(-fsanitize=${QUODRA_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUODRA_SANITIZE})
endif()
if(QUODRA_FUZZ)
  # Coverage for the fuzzers in all the code that they reach.
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Sets `variable` to every source file below `folder`.
function(quodra_sources variable folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  set(${variable} ${sources} PARENT_SCOPE)
endfunction()
