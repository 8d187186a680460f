# libFuzzer targets: every library built with coverage and the sanitizers,
# each fuzz/*_fuzz.cpp a program of its own (build-fuzz/fuzz_NAME).
set(coverage_ignore ${CMAKE_SOURCE_DIR}/fuzz/coverage_ignore.txt)
foreach(lib vek_pc vek_radio)
  target_compile_options(${lib} PRIVATE -fsanitize-coverage-ignorelist=${coverage_ignore})
  # The compiler reads the list: an edit of it must rebuild the objects.
  get_target_property(lib_sources ${lib} SOURCES)
  set_source_files_properties(${lib_sources} TARGET_DIRECTORY ${lib} PROPERTIES OBJECT_DEPENDS ${coverage_ignore})
endforeach()
# The tests' reference coders check what the program makes of an input.
add_library(vek_fuzz_ref STATIC ${CMAKE_SOURCE_DIR}/tests/support/hdlc_ref.cpp
            ${CMAKE_SOURCE_DIR}/tests/support/ax25_ref.cpp ${CMAKE_SOURCE_DIR}/tests/support/kiss_ref.cpp
            ${CMAKE_SOURCE_DIR}/fuzz/fuzz_support.cpp
            ${CMAKE_SOURCE_DIR}/fuzz/fuzz_station.cpp)
target_link_libraries(vek_fuzz_ref PUBLIC vek_prog vek_radio vek_pc)
file(GLOB fuzz_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/*_fuzz.cpp)
foreach(src IN LISTS fuzz_sources)
  get_filename_component(name ${src} NAME_WE)
  string(REGEX REPLACE "_fuzz$" "" target ${name})
  add_executable(fuzz_${target} ${src})
  target_link_libraries(fuzz_${target} PRIVATE vek_fuzz_ref vek_prog vek_radio vek_pc)
  target_link_options(fuzz_${target} PRIVATE -fsanitize=fuzzer)
endforeach()
