# Gene_light.pmx with two motions through the converter, binary and ASCII,
# loaded by the external readers. The motions are copied into the build
# folder: the converter writes each motion's .anim.bytes beside it.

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

set(animations "summary: .*animations=2 .*log_warnings=0 log_errors=0"
    "animation \"26_mortifying_vmd\": duration=300 ticks @ 30 tps"
    "animation \"02_laugh_vmd\": duration=300 ticks @ 30 tps")
velmora_fbx_reader_check(NAME bake_sample_gene_ascii_readers FILE "${bake_samples}/gene_ascii.fbx"
  FIXTURES bake_gene_ascii EXPECT ${animations})
set(expect ${animations})
if(VELMORA_BLENDER)
  list(APPEND expect "action .*26_mortifying_vmd.* range=.1.0, 301.0." "action .*02_laugh_vmd.* range=.1.0, 301.0.")
endif()
velmora_fbx_reader_check(NAME bake_sample_gene_binary_readers FILE "${bake_samples}/gene_binary.fbx"
  FIXTURES bake_gene_binary EXPECT ${expect})
