# The programs of the Windows test kit: every Windows test program and the
# helpers they start. The target kit_programs builds them all, and its
# property ZELB_LINK_MAPS lists lld's map of each: each link writes lld's
# map and the map in Microsoft's form, which names the library of each
# member, into link-maps/, for the check of the kit's notices. test-kit.txt
# lists them for scripts/release as FILE=NAME-IN-THE-KIT, each at its place
# in the build folder, where the programs look for each other.
set(ZELB_KIT_MAPS ${PROJECT_BINARY_DIR}/link-maps)
file(MAKE_DIRECTORY ${ZELB_KIT_MAPS})
add_custom_target(kit_programs)

function(zelb_kit_program target)
  target_link_options(${target} PRIVATE -Wl,-Map=${ZELB_KIT_MAPS}/${target}.map
                                        -Wl,-Xlink=-map:${ZELB_KIT_MAPS}/${target}.libmap)
  add_dependencies(kit_programs ${target})
  set_property(TARGET kit_programs APPEND PROPERTY ZELB_LINK_MAPS ${ZELB_KIT_MAPS}/${target}.map)
  set_property(TARGET kit_programs APPEND PROPERTY ZELB_KIT_FILES
               "$<TARGET_FILE:${target}>=$<PATH:RELATIVE_PATH,$<TARGET_FILE:${target}>,${PROJECT_BINARY_DIR}>")
endfunction()
# A test program of the kit, which its runner runs: one of tests/kit/programs.txt.
function(zelb_kit_test target)
  zelb_kit_program(${target})
  set_property(TARGET kit_programs APPEND PROPERTY ZELB_KIT_TESTS ${target})
endfunction()
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/test-kit.txt
     CONTENT "$<JOIN:$<TARGET_GENEX_EVAL:kit_programs,$<TARGET_PROPERTY:kit_programs,ZELB_KIT_FILES>>,\n>\n")

# Every program of tests/ and tools/ is one of the kit's, or says in its
# property ZELB_NOT_IN_KIT why not: a program left out by mistake would go
# unshipped, or shipped with its notices unchecked. And the test programs
# are those of tests/kit/programs.txt, which the runner runs: one left out
# would go unrun on Windows, and unnoticed by the comparison with ctest's
# run, which reads the same list. Checked once every folder is read.
function(zelb_check_kit_programs)
  get_property(tests TARGET kit_programs PROPERTY ZELB_KIT_TESTS)
  get_property(listed GLOBAL PROPERTY ZELB_KIT_TESTS)
  foreach(test IN LISTS tests)
    if(NOT test IN_LIST listed)
      message(FATAL_ERROR "${test}, a Windows test program, is not in tests/kit/programs.txt: the kit's runner "
                          "would not run it")
    endif()
  endforeach()
  foreach(test IN LISTS listed)
    if(NOT test IN_LIST tests)
      message(FATAL_ERROR "${test}, in tests/kit/programs.txt, is no Windows test program (zelb_add_test)")
    endif()
  endforeach()
  get_property(registered TARGET kit_programs PROPERTY ZELB_LINK_MAPS)
  get_property(folders DIRECTORY ${PROJECT_SOURCE_DIR} PROPERTY SUBDIRECTORIES)
  while(folders)
    list(POP_FRONT folders folder)
    get_property(subfolders DIRECTORY ${folder} PROPERTY SUBDIRECTORIES)
    list(APPEND folders ${subfolders})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${folder})
    if(NOT relative MATCHES "^(tests|tools)(/|$)")
      continue()
    endif()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      get_target_property(reason ${target} ZELB_NOT_IN_KIT)
      if(type STREQUAL "EXECUTABLE" AND NOT "${ZELB_KIT_MAPS}/${target}.map" IN_LIST registered AND NOT reason)
        message(FATAL_ERROR "${target}, a program of ${folder}, is not in the test kit: call zelb_kit_program(${target}), "
                            "or say why not in its property ZELB_NOT_IN_KIT")
      endif()
    endforeach()
  endwhile()
endfunction()
cmake_language(DEFER CALL zelb_check_kit_programs)
