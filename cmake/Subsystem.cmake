# velmora_subsystem(<name> [DEPS <targets>...])
# One static library per folder under src/, built from every source in it.
# A subsystem that has no sources yet is an interface library, so that the
# executable can link every subsystem from the start.
function(velmora_subsystem name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()
endfunction()

# velmora_tests(<subsystem>): one GoogleTest executable per folder under tests/.
function(velmora_tests subsystem)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  set(target tests_${subsystem})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${subsystem} ${ARGN} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    VELMORA_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    VELMORA_FBX_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/../shared/fbx/samples")
  # tests/support is added before the test folders, so the target exists here.
  if(TARGET test_support)
    target_link_libraries(${target} PRIVATE test_support)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
