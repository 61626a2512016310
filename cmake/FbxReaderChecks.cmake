# Independent FBX readers that check the files the converter writes: Assimp
# through assimp_check (built from the shared reference tools, not kept in this
# repository), Blender headless and three.js' FBX loader in Node. All are
# optional at configure time: a check is only added when its tools exist, so
# a machine without them builds and tests the rest.

set(VELMORA_FBX_TOOLS_DIR "${PROJECT_SOURCE_DIR}/../shared/fbx/tools")
set(VELMORA_FBX_CHECK_SCRIPT "${PROJECT_SOURCE_DIR}/tools/check-fbx.sh")

pkg_check_modules(ASSIMP QUIET IMPORTED_TARGET assimp)
if(ASSIMP_FOUND AND EXISTS "${VELMORA_FBX_TOOLS_DIR}/assimp_check.cpp")
  add_executable(assimp_check "${VELMORA_FBX_TOOLS_DIR}/assimp_check.cpp")
  target_link_libraries(assimp_check PRIVATE PkgConfig::ASSIMP)
  # Not our code, and linked with an uninstrumented Assimp: no warnings, no
  # sanitizers (a leak report at exit would read as a failed load).
  target_compile_options(assimp_check PRIVATE -w -fno-sanitize=all)
  target_link_options(assimp_check PRIVATE -fno-sanitize=all)
endif()

find_program(VELMORA_BLENDER blender)

# three.js: Node and the pinned package that tools/ensure-three.sh installs
# (the test set-up step runs it). Its poses are compared with Assimp's, which
# pose_assimp gives.
find_program(VELMORA_NODE node)
set(VELMORA_THREE_DIR "${PROJECT_SOURCE_DIR}/tools/node" CACHE PATH
  "Folder whose node_modules holds the three package for the reader checks")
set(VELMORA_THREE OFF)
if(VELMORA_NODE AND EXISTS "${VELMORA_THREE_DIR}/node_modules/three/package.json")
  set(VELMORA_THREE ON)
endif()
if(ASSIMP_FOUND)
  add_executable(pose_assimp "${PROJECT_SOURCE_DIR}/tools/pose-assimp.cpp")
  target_link_libraries(pose_assimp PRIVATE PkgConfig::ASSIMP)
  target_compile_options(pose_assimp PRIVATE -fno-sanitize=all)
  target_link_options(pose_assimp PRIVATE -fno-sanitize=all)
endif()

# velmora_fbx_reader_check(NAME <test> FILE <path.fbx> [FIXTURES <fixtures>...]
#                          [DEPENDS <tests>...] [EXPECT <regex>...] [ALLOW <regex>...])
# Adds a CTest test that loads FILE with Assimp, three.js and, for binary
# files, Blender, and fails on any importer warning or error (ALLOW lists
# warnings to accept), when three.js poses an animation elsewhere than Assimp
# does, or when an EXPECT pattern is missing from their summaries. FIXTURES names the
# CTest fixtures (FIXTURES_SETUP elsewhere) that write FILE. Not added when
# assimp_check cannot be built. Blender takes a few seconds per file.
function(velmora_fbx_reader_check)
  cmake_parse_arguments(ARG "" "NAME;FILE" "FIXTURES;DEPENDS;EXPECT;ALLOW" ${ARGN})
  if(NOT TARGET assimp_check)
    return()
  endif()
  set(command "${VELMORA_FBX_CHECK_SCRIPT}" --assimp $<TARGET_FILE:assimp_check>
      --summary "${VELMORA_FBX_TOOLS_DIR}/blender_fbx_summary.py")
  if(VELMORA_BLENDER AND EXISTS "${VELMORA_FBX_TOOLS_DIR}/blender_fbx_summary.py")
    list(APPEND command --blender "${VELMORA_BLENDER}")
  endif()
  if(VELMORA_THREE AND TARGET pose_assimp)
    list(APPEND command --node "${VELMORA_NODE}" --three "${VELMORA_THREE_DIR}" --pose $<TARGET_FILE:pose_assimp>)
  endif()
  foreach(pattern IN LISTS ARG_EXPECT)
    list(APPEND command --expect "${pattern}")
  endforeach()
  foreach(pattern IN LISTS ARG_ALLOW)
    list(APPEND command --allow "${pattern}")
  endforeach()
  add_test(NAME ${ARG_NAME} COMMAND ${command} "${ARG_FILE}")
  # Three readers in turn, on a machine that may be busy with other tests.
  set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT 600 LABELS fbx_readers)
  if(ARG_FIXTURES)
    set_tests_properties(${ARG_NAME} PROPERTIES FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  if(ARG_DEPENDS)
    set_tests_properties(${ARG_NAME} PROPERTIES DEPENDS "${ARG_DEPENDS}")
  endif()
endfunction()

# The harness itself, on the vendor SDK's cube: a clean load passes, a cut
# file is caught.
set(sdk_cube "${PROJECT_SOURCE_DIR}/../shared/fbx/samples/maya_cube_7400_binary.fbx")
if(TARGET assimp_check AND EXISTS "${sdk_cube}")
  set(cube_blender_expect "")
  if(VELMORA_BLENDER)
    set(cube_blender_expect "object pCube1 +type=MESH .*verts=8 polys=6")
  endif()
  velmora_fbx_reader_check(NAME fbx_reader_check_sdk_cube FILE "${sdk_cube}"
    EXPECT "summary: meshes=1 vertices=24 .*log_warnings=0 log_errors=0" ${cube_blender_expect})
  add_test(NAME fbx_reader_check_catches_cut_file
    COMMAND sh -c "head -c 10000 \"$1\" > \"$2\" && \"$3\" --assimp \"$4\" \"$2\""
      sh "${sdk_cube}" "${CMAKE_CURRENT_BINARY_DIR}/sdk_cube_cut.fbx" "${VELMORA_FBX_CHECK_SCRIPT}"
      $<TARGET_FILE:assimp_check>)
  set_tests_properties(fbx_reader_check_catches_cut_file PROPERTIES
    PASS_REGULAR_EXPRESSION "FAILED: assimp: exit status 1" LABELS fbx_readers)
endif()
