# The model description and the side files of real models, converted by the
# velmora executable and read back by the independent container reader and
# a strict XML parser (tests/export/sidefiles, Python standard library).
find_package(Python3 COMPONENTS Interpreter)
if(NOT Python3_Interpreter_FOUND)
  return()
endif()

set(sidefiles_dir "${CMAKE_CURRENT_SOURCE_DIR}/sidefiles")
set(sidefiles_data "${PROJECT_SOURCE_DIR}/../shared/testdata")
set(sidefiles_out "${CMAKE_CURRENT_BINARY_DIR}/sidefile_checks")

# The reader against hand-made containers, good and corrupt.
add_test(NAME sidefile_reader
  COMMAND Python3::Interpreter "${sidefiles_dir}/test_sidefile_reader.py")

# Output failures: read-only and full folders, a read-only motion folder
# (the generated sample character and motion).
add_test(NAME sidefile_write_failures
  COMMAND Python3::Interpreter "${sidefiles_dir}/check_failures.py" $<TARGET_FILE:velmora>
    "${CMAKE_BINARY_DIR}/sample/velmora_sample.pmx" "${sidefiles_out}/failures"
    "${CMAKE_BINARY_DIR}/sample/velmora_sample.vmd")
set_tests_properties(sidefile_write_failures PROPERTIES PASS_REGULAR_EXPRESSION "PASSED" TIMEOUT 300)

if(NOT EXISTS "${sidefiles_data}/gene/Gene_light.pmx")
  return()
endif()

set(gene_counts [=["counts": {"bones": 224, "materials": 13, "iks": 6, "rigidBodies": 87, "joints": 92}]=])
set(gene_humans [=["humanTypes": {"下半身": "Hips", "頭": "Head", "左腕": "LeftUpperArm", "右ひざ": "RightLowerLeg", "左親指１": "Left Thumb Intermediate"}]=])
set(sidefile_cases
  "gene_pmx|gene/Gene_light.pmx|{${gene_counts}, ${gene_humans}, \"morphs\": 184, \"morphRecords\": 184, \"otherNodes\": 1, \"motion\": \"${sidefiles_data}/gene/motion/26_mortifying.vmd\"}"
  "gene_pmd|gene/Gene_light.pmd|{${gene_counts}, ${gene_humans}, \"morphs\": 178, \"morphRecords\": 177, \"otherNodes\": 1}"
  "glasses_pmx|glasses/glasses.pmx|{\"counts\": {\"bones\": 17, \"materials\": 7, \"morphs\": 39, \"iks\": 0, \"rigidBodies\": 0, \"joints\": 0}, \"morphRecords\": 39, \"otherNodes\": 1}")
foreach(entry IN LISTS sidefile_cases)
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 0 name)
  list(GET fields 1 model)
  list(GET fields 2 expected)
  add_test(NAME sidefile_outputs_${name}
    COMMAND Python3::Interpreter "${sidefiles_dir}/check_outputs.py" $<TARGET_FILE:velmora>
      "${sidefiles_data}/${model}" "${sidefiles_out}/${name}" "${expected}")
  set_tests_properties(sidefile_outputs_${name} PROPERTIES PASS_REGULAR_EXPRESSION "PASSED: " TIMEOUT 300)
endforeach()

# Gene converted with the analysis library beside the executable, every kind
# of name through it: ASCII export names, still distinct, the same in the XML
# and the FBX; both encodings load in the readers.
if(NOT TARGET velmora_mecab)
  return()
endif()
set(readings_assimp "summary: meshes=[0-9]+ .*materials=13 .*log_errors=0")
foreach(ext pmx pmd)
  if(ext STREQUAL "pmx")
    set(morphs [=["morphs": 184, "morphRecords": 184]=])
  else()
    set(morphs [=["morphs": 178, "morphRecords": 177]=])
  endif()
  set(name gene_${ext}_readings)
  add_test(NAME sidefile_outputs_${name}
    COMMAND Python3::Interpreter "${sidefiles_dir}/check_outputs.py" $<TARGET_FILE:velmora>
      "${sidefiles_data}/gene/Gene_light.${ext}" "${sidefiles_out}/${name}"
      "{${gene_counts}, ${morphs}, \"otherNodes\": 1, \"conf\": \"${sidefiles_dir}/readings.xml\", \"asciiNames\": true}")
  set_tests_properties(sidefile_outputs_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "PASSED: " TIMEOUT 300 FIXTURES_SETUP ${name}_ascii)
  velmora_fbx_reader_check(NAME ${name}_ascii_readers FILE "${sidefiles_out}/${name}/run1/model.fbx"
    FIXTURES ${name}_ascii EXPECT ${readings_assimp} ALLOW ${opacity_zero})

  file(MAKE_DIRECTORY "${sidefiles_out}/${name}/binary")
  add_test(NAME ${name}_binary
    COMMAND velmora "${sidefiles_data}/gene/Gene_light.${ext}" -o "${sidefiles_out}/${name}/binary/model.fbx"
      -conf "${sidefiles_dir}/readings-binary.xml")
  set_tests_properties(${name}_binary PROPERTIES FIXTURES_SETUP ${name}_binary TIMEOUT 300)
  velmora_fbx_reader_check(NAME ${name}_binary_readers FILE "${sidefiles_out}/${name}/binary/model.fbx"
    FIXTURES ${name}_binary EXPECT ${readings_assimp} ALLOW ${opacity_zero})
endforeach()
