# zz_add_subsystem(<name> [DEPS targets...] [PKG pkg-config targets...])
# Builds every .cpp of the calling folder into the static library zz_<name>.
function(zz_add_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  add_library(zz_${name} STATIC ${sources})
  target_include_directories(zz_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(zz_${name} PUBLIC nlohmann_json::nlohmann_json Threads::Threads ${ARG_DEPS})
  set_target_properties(zz_${name} PROPERTIES LINK_INTERFACE_MULTIPLICITY 4)
  target_compile_definitions(zz_${name} PUBLIC ZZ_SITE_HOST="${ZZ_SITE_HOST}")
endfunction()

# zz_add_tests(<name> [LABELS labels...] [DEPS targets...])
# Builds every *_test.cpp of the calling folder into one GoogleTest program
# and registers its tests with ctest.
function(zz_add_tests name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "LABELS;DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  add_executable(zz_tests_${name} ${sources})
  # The tests spend their time in the code under test, which keeps its
  # optimisation; optimising GoogleTest's expanded macros would double the
  # build (triple it under AddressSanitizer).
  target_compile_options(zz_tests_${name} PRIVATE -O0)
  target_link_libraries(zz_tests_${name} PRIVATE zz_core GTest::gtest_main GTest::gmock ${ARG_DEPS})
  target_include_directories(zz_tests_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR})
  target_compile_definitions(zz_tests_${name} PRIVATE
    ZZ_SOURCE_DIR="${PROJECT_SOURCE_DIR}" ZZ_BINARY_DIR="${PROJECT_BINARY_DIR}"
    ZZ_BUNDLE_DIR="${ZZ_BUNDLE_DIR}")
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # Labels go on the folder: discovered tests do not keep a list-valued
  # LABELS property.
  set_property(DIRECTORY APPEND PROPERTY LABELS ${name} ${ARG_LABELS})
  gtest_discover_tests(zz_tests_${name}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()
