# The libFuzzer targets are built with clang (the "fuzz" preset) from only the
# host sources they exercise. The core's texts are compiled for CP932, which
# clang cannot do, and no fuzz target needs them.
option(N52FD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)
if(NOT N52FD_FUZZ)
  return()
endif()
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "N52FD_FUZZ needs clang; use the fuzz preset")
endif()

set(fuzzSanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

# Every host source: a static library, so each target links only what it uses.
file(GLOB fuzzHostSources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/host/*/*.cpp)
list(FILTER fuzzHostSources EXCLUDE REGEX "_(generator|helper)\\.cpp$")

add_library(n52fuzzhost STATIC ${fuzzHostSources} ${PROJECT_BINARY_DIR}/host/cp932_glyphs.cpp)
add_dependencies(n52fuzzhost cp932_glyphs)
target_include_directories(n52fuzzhost PUBLIC ${PROJECT_SOURCE_DIR})
target_compile_options(n52fuzzhost PUBLIC ${fuzzSanitizers} -fsanitize=fuzzer-no-link)
target_link_options(n52fuzzhost PUBLIC ${fuzzSanitizers})

add_custom_target(n52fd_fuzzers)
set(fuzzTargets d88_image imd_image td0_image nfd_image raw_image open_image key_decoder screen_translator
  scp_image kryoflux_stream hfe_image flux_decoder)
foreach(name IN LISTS fuzzTargets)
  add_executable(fuzz_${name} ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp)
  target_link_libraries(fuzz_${name} PRIVATE n52fuzzhost)
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  add_dependencies(n52fd_fuzzers fuzz_${name})
endforeach()

# Writes the seed corpus in fuzz/corpus from the project's own image code.
add_executable(fuzz_make_seeds ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp
  ${PROJECT_SOURCE_DIR}/tests/doubles/td0_writer.cpp ${PROJECT_SOURCE_DIR}/tests/doubles/nfd_writer.cpp
  ${PROJECT_SOURCE_DIR}/tests/doubles/flux_files.cpp ${PROJECT_SOURCE_DIR}/tests/doubles/flux_encoder.cpp
  ${PROJECT_SOURCE_DIR}/tests/doubles/flux_noise.cpp ${PROJECT_SOURCE_DIR}/tests/host/sample_disks.cpp)
target_include_directories(fuzz_make_seeds PRIVATE ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(fuzz_make_seeds PRIVATE n52fuzzhost)
add_dependencies(n52fd_fuzzers fuzz_make_seeds)
