# Gene_light.pmx with two motions through the converter, binary and ASCII,
# loaded by the external readers. The motions are copied into the build
# folder: the converter writes each motion's .anim.bytes beside it.

add_executable(write_bake_sample ${CMAKE_CURRENT_SOURCE_DIR}/samples/WriteBakeSample.cpp)
target_link_libraries(write_bake_sample PRIVATE app motion)
target_include_directories(write_bake_sample PRIVATE ${PROJECT_SOURCE_DIR}/tests)

# What ./run.sh writes without arguments (the sample character with its
# motion, ASCII) loads in the readers with one animation stack, the
# motion's; so does the binary form, in Blender too.
if(TARGET assimp_check)
  set(bake_sample_dir "${CMAKE_BINARY_DIR}/sample")
  foreach(format binary ascii)
    add_test(NAME bake_sample_character_${format}
      COMMAND velmora "${bake_sample_dir}/velmora_sample.pmx" "${bake_sample_dir}/velmora_sample.vmd"
        -o "${CMAKE_CURRENT_BINARY_DIR}/sample_character_${format}.fbx"
        -conf "${CMAKE_CURRENT_SOURCE_DIR}/samples/${format}.xml")
    set_tests_properties(bake_sample_character_${format} PROPERTIES FIXTURES_SETUP bake_sample_character_${format})
  endforeach()
  set(sample_stack "summary: .*animations=1 .*log_errors=0" "animation \"velmora_sample_vmd\"")
  # three.js poses the bones where Assimp does.
  if(VELMORA_THREE AND TARGET pose_assimp)
    list(APPEND sample_stack "three: summary .*animations=1 " "three: poses compared=[1-9]")
  endif()
  velmora_fbx_reader_check(NAME bake_sample_character_ascii_readers
    FILE "${CMAKE_CURRENT_BINARY_DIR}/sample_character_ascii.fbx"
    FIXTURES bake_sample_character_ascii EXPECT ${sample_stack})
  if(VELMORA_BLENDER)
    list(APPEND sample_stack "action .*velmora_sample_vmd")
  endif()
  velmora_fbx_reader_check(NAME bake_sample_character_binary_readers
    FILE "${CMAKE_CURRENT_BINARY_DIR}/sample_character_binary.fbx"
    FIXTURES bake_sample_character_binary EXPECT ${sample_stack})
endif()

set(bake_testdata "${PROJECT_SOURCE_DIR}/../shared/testdata/gene")
if(NOT EXISTS "${bake_testdata}/Gene_light.pmx" OR NOT TARGET assimp_check)
  return()
endif()
set(bake_samples "${CMAKE_CURRENT_BINARY_DIR}/bake_samples")
file(MAKE_DIRECTORY "${bake_samples}")
foreach(motion 26_mortifying 02_laugh)
  configure_file("${bake_testdata}/motion/${motion}.vmd" "${bake_samples}/${motion}.vmd" COPYONLY)
endforeach()

foreach(format binary ascii)
  add_test(NAME bake_sample_gene_${format}
    COMMAND velmora "${bake_testdata}/Gene_light.pmx" "${bake_samples}/26_mortifying.vmd"
      "${bake_samples}/02_laugh.vmd" -o "${bake_samples}/gene_${format}.fbx"
      -conf "${CMAKE_CURRENT_SOURCE_DIR}/samples/${format}.xml")
  set_tests_properties(bake_sample_gene_${format} PROPERTIES
    FIXTURES_SETUP bake_gene_${format} TIMEOUT 900 WORKING_DIRECTORY "${bake_samples}")
endforeach()

# Every file bone and the skeleton's top node are keyed (224 + 1); the
# generated character and thumb bones are not. Assimp's note on zero opacity
# is allowed as in the scene checks: Gene has invisible materials.
set(animations "summary: .*animations=2 .*log_errors=0"
    "animation \"26_mortifying_vmd\": duration=300 ticks @ 30 tps, node_channels=225 "
    "animation \"02_laugh_vmd\": duration=300 ticks @ 30 tps, node_channels=225 ")
# three.js reads each curve node's Y and Z curves at the X curve's key
# index: with key reduction on, it poses the bones where Assimp does only
# when the three curves share their key times.
if(VELMORA_THREE AND TARGET pose_assimp)
  list(APPEND animations "three: summary .*animations=2 " "three: poses compared=[1-9]")
endif()
set(bake_opacity_zero "Invalid opacity value")
velmora_fbx_reader_check(NAME bake_sample_gene_ascii_readers FILE "${bake_samples}/gene_ascii.fbx"
  FIXTURES bake_gene_ascii EXPECT ${animations} ALLOW ${bake_opacity_zero})
set(expect ${animations})
if(VELMORA_BLENDER)
  list(APPEND expect "action .*26_mortifying_vmd.* range=.1.0, 301.0." "action .*02_laugh_vmd.* range=.1.0, 301.0.")
endif()
velmora_fbx_reader_check(NAME bake_sample_gene_binary_readers FILE "${bake_samples}/gene_binary.fbx"
  FIXTURES bake_gene_binary EXPECT ${expect} ALLOW ${bake_opacity_zero})

# Blender poses the binary file at frames 0, 75, 150 and 300 of both stacks;
# the bone heads must be where the bake recorded them. Without key reduction,
# so that every frame is a key and nothing is interpolated.
if(VELMORA_BLENDER)
  add_test(NAME bake_sample_gene_heads
    COMMAND write_bake_sample "${bake_testdata}/Gene_light.pmx" "${bake_samples}/26_mortifying.vmd"
      "${bake_samples}/02_laugh.vmd" -o "${bake_samples}/gene_heads.fbx"
      -conf "${CMAKE_CURRENT_SOURCE_DIR}/samples/heads.xml" --heads "${bake_samples}/gene_heads.txt")
  set_tests_properties(bake_sample_gene_heads PROPERTIES
    FIXTURES_SETUP bake_gene_heads TIMEOUT 900 WORKING_DIRECTORY "${bake_samples}")
  add_test(NAME bake_sample_gene_heads_blender
    COMMAND "${VELMORA_BLENDER}" -b --factory-startup --python-exit-code 1
      --python "${PROJECT_SOURCE_DIR}/tools/check-skeleton-blender.py"
      -- "${bake_samples}/gene_heads.fbx" --heads "${bake_samples}/gene_heads.txt")
  set_tests_properties(bake_sample_gene_heads_blender PROPERTIES
    FIXTURES_REQUIRED bake_gene_heads PASS_REGULAR_EXPRESSION "PASSED: " TIMEOUT 300 LABELS fbx_readers)
endif()
