# Real models converted to FBX (write_scene_sample, CTest fixtures), then
# loaded by the external readers. Skipped when the shared test data is absent.

add_executable(write_scene_sample ${CMAKE_CURRENT_SOURCE_DIR}/samples/WriteSceneSample.cpp)
target_link_libraries(write_scene_sample PRIVATE app export)
target_include_directories(write_scene_sample PRIVATE ${PROJECT_SOURCE_DIR}/tests)

set(scene_testdata "${PROJECT_SOURCE_DIR}/../shared/testdata")
set(scene_samples "${CMAKE_CURRENT_BINARY_DIR}/scene_samples")
set(scene_confs "${CMAKE_CURRENT_SOURCE_DIR}/samples")
file(MAKE_DIRECTORY "${scene_samples}")

# velmora_scene_sample(<name> <model> [<conf>]): writes <name>.fbx from the
# model, with the -conf file when given, as fixture scene_<name>.
function(velmora_scene_sample name model)
  set(command write_scene_sample "${model}" -o "${scene_samples}/${name}.fbx")
  if(ARGC GREATER 2)
    list(APPEND command -conf "${ARGV2}")
  endif()
  add_test(NAME scene_sample_${name} COMMAND ${command})
  set_tests_properties(scene_sample_${name} PROPERTIES
    FIXTURES_SETUP scene_${name} TIMEOUT 300 WORKING_DIRECTORY "${scene_samples}")
endfunction()

# Assimp's validation calls an opacity of 0 invalid, but an MMD material with
# alpha 0 is meant to be invisible (and Assimp still imports it so). Any
# other importer warning fails a check (check-fbx.sh looks at every line).
set(opacity_zero "Invalid opacity value")

# A small built model with the cases readers stumble over (an all-zero morph,
# a morph on vertices no face uses, triangles no material covers, transparent
# materials, control characters in names), converted with -o into another
# folder than the model's, in both encodings. The readers must take it
# without a warning; Blender must find every image and see the alpha-0
# material as transparent.
add_executable(write_reader_check_model ${CMAKE_CURRENT_SOURCE_DIR}/samples/WriteReaderCheckModel.cpp
  ${PROJECT_SOURCE_DIR}/tests/support/PmxBuilder.cpp)
target_include_directories(write_reader_check_model PRIVATE ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
target_link_libraries(write_reader_check_model PRIVATE foundation)

set(reader_check_dir "${CMAKE_CURRENT_BINARY_DIR}/reader_check")
file(MAKE_DIRECTORY "${reader_check_dir}/out")
add_test(NAME reader_check_model COMMAND write_reader_check_model "${reader_check_dir}/model")
set_tests_properties(reader_check_model PROPERTIES FIXTURES_SETUP reader_check_model)
foreach(encoding binary ascii)
  add_test(NAME reader_check_${encoding}
    COMMAND write_scene_sample "${reader_check_dir}/model/check.pmx" -o "${reader_check_dir}/out/check_${encoding}.fbx"
      -conf "${scene_confs}/reader-check-${encoding}.xml")
  set_tests_properties(reader_check_${encoding} PROPERTIES
    FIXTURES_REQUIRED reader_check_model FIXTURES_SETUP reader_check_${encoding} WORKING_DIRECTORY "${reader_check_dir}")
endforeach()
# Four meshes: the morph group of "still" and "smi_le", the rest, the
# shadow-split halves; the face-less "loose" group is left out.
set(reader_check_assimp "summary: .*blendshapes=[1-9][0-9]* .*materials=[1-9][0-9]* .*log_errors=0")
velmora_fbx_reader_check(NAME reader_check_ascii_readers FILE "${reader_check_dir}/out/check_ascii.fbx"
  FIXTURES reader_check_ascii EXPECT ${reader_check_assimp} ALLOW ${opacity_zero})
set(expect ${reader_check_assimp})
if(VELMORA_BLENDER)
  list(APPEND expect "shapekeys=.'Basis'")
endif()
velmora_fbx_reader_check(NAME reader_check_binary_readers FILE "${reader_check_dir}/out/check_binary.fbx"
  FIXTURES reader_check_binary EXPECT ${expect} ALLOW ${opacity_zero})
if(VELMORA_BLENDER)
  add_test(NAME reader_check_binary_blender_materials
    COMMAND "${VELMORA_BLENDER}" -b --factory-startup --python-exit-code 1
      --python "${PROJECT_SOURCE_DIR}/tools/check-blender-materials.py"
      -- "${reader_check_dir}/out/check_binary.fbx" --transparent hid --transparent lens)
  set_tests_properties(reader_check_binary_blender_materials PROPERTIES
    FIXTURES_REQUIRED reader_check_binary PASS_REGULAR_EXPRESSION "PASSED: " TIMEOUT 300 LABELS fbx_readers)
endif()

if(NOT EXISTS "${scene_testdata}/gene/Gene_light.pmx")
  return()
endif()

# Totals over Assimp's meshes (it splits meshes by material): faces, distinct
# blend shapes, a texture on every material.
function(velmora_scene_totals name faces shapes)
  if(NOT TARGET assimp_check)
    return()
  endif()
  add_test(NAME scene_sample_${name}_totals
    COMMAND "${scene_confs}/check-assimp-totals.sh" $<TARGET_FILE:assimp_check>
      "${scene_samples}/${name}.fbx" ${faces} ${shapes})
  set_tests_properties(scene_sample_${name}_totals PROPERTIES FIXTURES_REQUIRED scene_${name} LABELS fbx_readers)
endfunction()

# Expected reader output. Blender reads binary files only. Patterns avoid
# literal square brackets, which would keep CMake from splitting the lists.
set(gene_assimp "summary: meshes=[0-9]+ .*materials=13 .*log_errors=0"
    "material [0-9]+ \"0\\.[^\"]*\" diffuse_texture=[^ ]*/gene/light/hair2.png"
    "material [0-9]+ \"12\\.[^\"]*\" diffuse_texture=[^ ]*/gene/light/iraira.png")
set(glasses_assimp "summary: meshes=[0-9]+ .*materials=7 .*log_warnings=0 log_errors=0"
    "material [0-9]+ \"6\\.[^\"]*\" diffuse_texture=[^ ]*/glasses/mfgl1.png")
set(gene_blender_texture "material 12[^ ]* textures .'[^']*light/iraira.png'.")

# Defaults (split by vertex morphs and shadow casting), text format.
velmora_scene_sample(gene_pmx_ascii "${scene_testdata}/gene/Gene_light.pmx" "${scene_confs}/textures.xml")
velmora_fbx_reader_check(NAME scene_sample_gene_pmx_ascii_readers FILE "${scene_samples}/gene_pmx_ascii.fbx"
  FIXTURES scene_gene_pmx_ascii EXPECT ${gene_assimp} ALLOW ${opacity_zero})
velmora_scene_totals(gene_pmx_ascii 47106 177)

# One mesh, binary.
velmora_scene_sample(gene_pmx_binary "${scene_testdata}/gene/Gene_light.pmx" "${scene_confs}/unsplit.xml")
set(expect ${gene_assimp})
if(VELMORA_BLENDER)
  list(APPEND expect "object U_Char +type=MESH .*verts=28646 polys=47106 .*shapekeys=.'Basis'"
       ${gene_blender_texture})
endif()
velmora_fbx_reader_check(NAME scene_sample_gene_pmx_binary_readers FILE "${scene_samples}/gene_pmx_binary.fbx"
  FIXTURES scene_gene_pmx_binary EXPECT ${expect} ALLOW ${opacity_zero})
velmora_scene_totals(gene_pmx_binary 47106 177)

# Split by bone names and by vertex morphs, binary.
velmora_scene_sample(gene_split_bones "${scene_testdata}/gene/Gene_light.pmx" "${scene_confs}/split-bones.xml")
set(expect ${gene_assimp})
if(VELMORA_BLENDER)
  list(APPEND expect "object U_Char +type=EMPTY" "object U_Char_3 +type=MESH .*shapekeys=.'Basis'"
       ${gene_blender_texture})
endif()
velmora_fbx_reader_check(NAME scene_sample_gene_split_bones_readers FILE "${scene_samples}/gene_split_bones.fbx"
  FIXTURES scene_gene_split_bones EXPECT ${expect} ALLOW ${opacity_zero})
velmora_scene_totals(gene_split_bones 47106 177)

# The PMD twin with the default split, binary.
velmora_scene_sample(gene_pmd_binary "${scene_testdata}/gene/Gene_light.pmd" "${scene_confs}/binary.xml")
set(expect ${gene_assimp})
if(VELMORA_BLENDER)
  list(APPEND expect "object U_Char +type=EMPTY" ${gene_blender_texture})
endif()
velmora_fbx_reader_check(NAME scene_sample_gene_pmd_binary_readers FILE "${scene_samples}/gene_pmd_binary.fbx"
  FIXTURES scene_gene_pmd_binary EXPECT ${expect} ALLOW ${opacity_zero})
velmora_scene_totals(gene_pmd_binary 47106 177)

# A small accessory whose sphere map "metal.sph" is missing, binary.
velmora_scene_sample(glasses_pmx_binary "${scene_testdata}/glasses/glasses.pmx" "${scene_confs}/binary.xml")
set(expect ${glasses_assimp})
if(VELMORA_BLENDER)
  list(APPEND expect "material 6[^ ]* textures .'[^']*mfgl1.png', '[^']*es5.sph'.")
endif()
velmora_fbx_reader_check(NAME scene_sample_glasses_pmx_binary_readers FILE "${scene_samples}/glasses_pmx_binary.fbx"
  FIXTURES scene_glasses_pmx_binary EXPECT ${expect})
velmora_scene_totals(glasses_pmx_binary 5136 17)

# With the generated bust morph "おっぱい": one blend shape more, on the one
# mesh, and on the split meshes that hold its vertices.
velmora_scene_sample(gene_oppai_binary "${scene_testdata}/gene/Gene_light.pmx" "${scene_confs}/oppai.xml")
set(expect ${gene_assimp} "blendshapes=178 .*.おっぱい.")
if(VELMORA_BLENDER)
  list(APPEND expect "object U_Char +type=MESH .*verts=28646 .*shapekeys=.'Basis'.*'おっぱい'.")
endif()
velmora_fbx_reader_check(NAME scene_sample_gene_oppai_binary_readers FILE "${scene_samples}/gene_oppai_binary.fbx"
  FIXTURES scene_gene_oppai_binary EXPECT ${expect} ALLOW ${opacity_zero})
velmora_scene_totals(gene_oppai_binary 47106 178)

velmora_scene_sample(gene_oppai_split "${scene_testdata}/gene/Gene_light.pmx" "${scene_confs}/oppai-split.xml")
set(expect ${gene_assimp} "blendshapes=[0-9]+ .*.おっぱい.")
if(VELMORA_BLENDER)
  list(APPEND expect "object U_Char_[0-9]+ +type=MESH .*shapekeys=.'Basis'.*'おっぱい'.")
endif()
velmora_fbx_reader_check(NAME scene_sample_gene_oppai_split_readers FILE "${scene_samples}/gene_oppai_split.fbx"
  FIXTURES scene_gene_oppai_split EXPECT ${expect} ALLOW ${opacity_zero})
velmora_scene_totals(gene_oppai_split 47106 178)
