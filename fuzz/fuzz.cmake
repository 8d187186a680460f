# libFuzzer targets: every library built with coverage and the sanitizers,
# each fuzz/*_fuzz.cpp a program of its own (build-fuzz/fuzz_NAME).
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src IN LISTS fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" target ${name})
  add_executable(fuzz_${target} ${src} ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp)
  target_link_libraries(fuzz_${target} PRIVATE vek_prog vek_radio vek_pc)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()
