# velmora_subsystem(<name> [FOLDERS <folders>...] [DEPS <targets>...])
# One static library per folder under src/, built from every source in it
# and in the sub-folders named by FOLDERS.
# A subsystem that has no sources yet is an interface library, so that the
# executable can link every subsystem from the start.
function(velmora_subsystem name)
  cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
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

# velmora_tests(<subsystem> [<deps>...] [FOLDERS <folders>...]): one GoogleTest
# executable per folder under tests/, with the sub-folders named by FOLDERS.
function(velmora_tests subsystem)
  cmake_parse_arguments(ARG "" "" "FOLDERS" ${ARGN})
  set(patterns ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(folder IN LISTS ARG_FOLDERS)
    list(APPEND patterns ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  endforeach()
  file(GLOB sources CONFIGURE_DEPENDS ${patterns})
  if(NOT sources)
    return()
  endif()
  set(target tests_${subsystem})
  add_executable(${target} ${sources})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${subsystem} ${ARG_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${target} PRIVATE
    VELMORA_TESTDATA_DIR="${PROJECT_SOURCE_DIR}/../shared/testdata"
    VELMORA_FBX_SAMPLES_DIR="${PROJECT_SOURCE_DIR}/../shared/fbx/samples")
  # tests/support is added before the test folders, so the target exists here.
  if(TARGET test_support)
    target_link_libraries(${target} PRIVATE test_support)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
