# The bodies of the fuzz targets (fuzz/entries/), shared by the libFuzzer
# programs and by the test that replays their regression inputs.
if(NOT TARGET vexlo_fuzz_entries)
  file(GLOB _fuzz_entries CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/fuzz/entries/*.cpp ${CMAKE_SOURCE_DIR}/fuzz/entries/*.h)
  add_library(vexlo_fuzz_entries STATIC ${_fuzz_entries})
  target_include_directories(vexlo_fuzz_entries PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(vexlo_fuzz_entries PUBLIC vexlo_engine)
endif()
