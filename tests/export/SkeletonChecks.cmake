# Gene (PMX and PMD) converted with the default settings, its skeleton and
# skin checked by two independent readers with the scripts in tools/:
# Blender reads the binary files, Assimp the ASCII ones. Each writes the bone
# tree it sees; the four trees must be the same file. Needs
# write_scene_sample (SceneSamples.cmake) and the shared test data.

set(skeleton_gene "${PROJECT_SOURCE_DIR}/../shared/testdata/gene/Gene_light")
if(NOT TARGET write_scene_sample OR NOT EXISTS "${skeleton_gene}.pmx")
  return()
endif()

set(skeleton_out "${CMAKE_CURRENT_BINARY_DIR}/skeleton_checks")
file(MAKE_DIRECTORY "${skeleton_out}")

if(TARGET PkgConfig::ASSIMP)
  add_executable(check_skeleton_assimp "${PROJECT_SOURCE_DIR}/tools/check-skeleton-assimp.cpp")
  target_link_libraries(check_skeleton_assimp PRIVATE PkgConfig::ASSIMP)
  # Linked with an uninstrumented Assimp: a leak report at exit would read
  # as a failed check.
  target_compile_options(check_skeleton_assimp PRIVATE -fno-sanitize=all)
  target_link_options(check_skeleton_assimp PRIVATE -fno-sanitize=all)
endif()

set(skeleton_trees "")
foreach(ext pmx pmd)
  # The default exportFBXFormat (empty) writes ASCII.
  add_test(NAME skeleton_gene_${ext}_ascii
    COMMAND write_scene_sample "${skeleton_gene}.${ext}" -o "${skeleton_out}/gene_${ext}_ascii.fbx")
  add_test(NAME skeleton_gene_${ext}_binary
    COMMAND write_scene_sample "${skeleton_gene}.${ext}" -o "${skeleton_out}/gene_${ext}_binary.fbx"
      -conf "${CMAKE_CURRENT_SOURCE_DIR}/skeleton/binary.xml")
  foreach(encoding ascii binary)
    set_tests_properties(skeleton_gene_${ext}_${encoding} PROPERTIES
      FIXTURES_SETUP skeleton_gene_${ext}_${encoding} TIMEOUT 300 WORKING_DIRECTORY "${skeleton_out}")
  endforeach()

  if(TARGET check_skeleton_assimp)
    add_test(NAME skeleton_gene_${ext}_assimp
      COMMAND check_skeleton_assimp "${skeleton_out}/gene_${ext}_ascii.fbx" --tree "${skeleton_out}/assimp_${ext}.txt")
    set_tests_properties(skeleton_gene_${ext}_assimp PROPERTIES
      FIXTURES_REQUIRED skeleton_gene_${ext}_ascii FIXTURES_SETUP skeleton_trees LABELS fbx_readers)
    list(APPEND skeleton_trees "${skeleton_out}/assimp_${ext}.txt")
  endif()
  if(VELMORA_BLENDER)
    add_test(NAME skeleton_gene_${ext}_blender
      COMMAND "${VELMORA_BLENDER}" -b --factory-startup --python-exit-code 1
        --python "${PROJECT_SOURCE_DIR}/tools/check-skeleton-blender.py"
        -- "${skeleton_out}/gene_${ext}_binary.fbx" --tree "${skeleton_out}/blender_${ext}.txt")
    set_tests_properties(skeleton_gene_${ext}_blender PROPERTIES
      FIXTURES_REQUIRED skeleton_gene_${ext}_binary FIXTURES_SETUP skeleton_trees
      PASS_REGULAR_EXPRESSION "PASSED: " TIMEOUT 300 LABELS fbx_readers)
    list(APPEND skeleton_trees "${skeleton_out}/blender_${ext}.txt")
  endif()
endforeach()

# PMD and PMX, Blender and Assimp: one skeleton.
list(LENGTH skeleton_trees tree_count)
if(tree_count GREATER 1)
  list(GET skeleton_trees 0 first_tree)
  list(SUBLIST skeleton_trees 1 -1 other_trees)
  set(index 0)
  foreach(tree IN LISTS other_trees)
    math(EXPR index "${index} + 1")
    add_test(NAME skeleton_gene_trees_agree_${index}
      COMMAND ${CMAKE_COMMAND} -E compare_files "${first_tree}" "${tree}")
    set_tests_properties(skeleton_gene_trees_agree_${index} PROPERTIES
      FIXTURES_REQUIRED skeleton_trees LABELS fbx_readers)
  endforeach()
endif()
