# The tests of what a release ships: the exe as Windows sees it from outside
# (version information, manifest), its reproducible bytes, its signing, the
# notices of the libraries linked into it, its bill of materials, and the
# examples of the guide packed beside it.
# Included from tests/CMakeLists.txt in the Windows builds, which finds PYTHON3.

add_executable(version_tests version_windows_test.cpp)
target_link_libraries(version_tests PRIVATE GTest::gtest_main version)
target_include_directories(version_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(
  version_tests PRIVATE ZELB_VERSION="${PROJECT_VERSION}" ZELB_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
                        ZELB_VERSION_MINOR=${PROJECT_VERSION_MINOR} ZELB_VERSION_PATCH=${PROJECT_VERSION_PATCH}
                        ZELB_DESCRIPTION="${PROJECT_DESCRIPTION}")
add_dependencies(version_tests zelb-import)
zelb_add_test(version_tests)
# The manifest the exe holds, as version_tests wrote it out (never one left
# from an earlier run), checked as XML and against its source.
add_test(NAME manifest_clean COMMAND ${CMAKE_COMMAND} -E rm -f ${CMAKE_CURRENT_BINARY_DIR}/zelb-import.manifest.xml)
set_tests_properties(manifest_clean PROPERTIES FIXTURES_SETUP embedded_manifest)
set_tests_properties(version_tests PROPERTIES FIXTURES_SETUP embedded_manifest DEPENDS manifest_clean)
add_test(NAME manifest COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_manifest.py
                               ${CMAKE_CURRENT_BINARY_DIR}/zelb-import.manifest.xml
                               ${PROJECT_SOURCE_DIR}/cmd/zelb-import/zelb-import.manifest)
set_tests_properties(manifest PROPERTIES FIXTURES_REQUIRED embedded_manifest SKIP_RETURN_CODE 77)

if(CMAKE_SIZEOF_VOID_P EQUAL 4 OR zelb_arch STREQUAL "arm64")
  # The shipped exe, and the ARM64 one with its own runtime's headers and
  # import library, built again in other folders: the same bytes.
  add_test(NAME reproducible
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DTOOLCHAIN=${CMAKE_TOOLCHAIN_FILE}
                   -DPROGRAM=$<TARGET_FILE:zelb-import> -DWORK=${CMAKE_CURRENT_BINARY_DIR}/reproducible -P
                   ${CMAKE_CURRENT_SOURCE_DIR}/check_reproducible.cmake)
  set_tests_properties(reproducible PROPERTIES TIMEOUT 600)
endif()

# The folders the exe's link searched for libraries: GCC's (x86 and x64
# only) and those of the target's headers and libraries (sysroot, from the
# toolchain file: mingw-w64's under /usr, or the ARM64 runtime).
set(library_folders ${gcc_dir} ${sysroot}/lib)
# The notices shipped beside the exe cover every library its link maps show
# in it.
add_test(NAME notices
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_notices.py ${PROJECT_BINARY_DIR}/zelb-import.map
                 ${PROJECT_BINARY_DIR}/zelb-import.libmap ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt
                 ${library_folders})

# Signed with a throwaway certificate as scripts/release signs: verifies,
# runs, and is the unsigned exe again without its signature.
add_test(NAME signing COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_signing $<TARGET_FILE:zelb-import>
                              ${CMAKE_CURRENT_BINARY_DIR}/signing ${wine_run_options})
set_tests_properties(signing PROPERTIES SKIP_RETURN_CODE 77)

# The user guide's argument examples, run with the stand-in as velmar-app.
add_executable(usage_tests usage_windows_test.cpp)
target_link_libraries(usage_tests PRIVATE GTest::gtest_main shell32)
target_include_directories(usage_tests PRIVATE ${PROJECT_SOURCE_DIR})
# Drive Z: is the Linux root under Wine.
target_compile_definitions(usage_tests PRIVATE ZELB_USAGE_GUIDE="Z:${PROJECT_SOURCE_DIR}/docs/usage.md")
add_dependencies(usage_tests zelb-import show_arguments)
zelb_add_test(usage_tests)

# The bill of materials of this build (scripts/sbom) and its build record,
# written into the build tree for the tests after them: the bill is valid
# CycloneDX by the CycloneDX library's own strict schema validator
# (tests/sbom, installed by scripts/install-toolchain), it names what the
# link maps, the notices, dpkg and the build record show, and it holds, field
# by field, what BSI TR-03183-2 and the NTIA minimum elements ask. The bill
# names a test publisher, as a release names its own.
find_program(NODE node REQUIRED)
set(bill ${CMAKE_CURRENT_BINARY_DIR}/zelb-import.cdx.json)
set(build_record ${CMAKE_CURRENT_BINARY_DIR}/BUILDINFO.txt)
set(test_publisher "ZELB_PUBLISHER_NAME=zelb-import test publisher" ZELB_PUBLISHER_URL=https://publisher.example/
                   ZELB_PUBLISHER_EMAIL=sbom@publisher.example)
add_test(NAME sbom_write COMMAND sh -c [["$0" "$1" >"$2" && "$3" "$1" >"$4"]] ${PROJECT_SOURCE_DIR}/scripts/sbom
                                 ${PROJECT_BINARY_DIR} ${bill} ${PROJECT_SOURCE_DIR}/scripts/buildinfo ${build_record})
set_tests_properties(sbom_write PROPERTIES FIXTURES_SETUP bill ENVIRONMENT "${test_publisher}")
# The bill names a file of the ARM64 runtime by its path in the runtime's
# cache folder, the folder of the sysroot.
if(zelb_arch STREQUAL "arm64")
  cmake_path(GET sysroot PARENT_PATH runtime_cache)
endif()
add_test(NAME sbom_guideline COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_sbom_bsi.py ${bill}
                                     $<TARGET_FILE:zelb-import> ${runtime_cache})
set_tests_properties(sbom_guideline PROPERTIES FIXTURES_REQUIRED bill ENVIRONMENT "${test_publisher}")
# Without a publisher the bill is still written, with a warning that it
# names none.
add_test(NAME sbom_no_publisher
         COMMAND sh -c [[warning=$(env -u ZELB_PUBLISHER_NAME -u ZELB_PUBLISHER_URL -u ZELB_PUBLISHER_EMAIL \
                           "$0" "$1" 2>&1 >/dev/null) && echo "$warning" && echo "$warning" | grep -q "names no publisher"]]
                 ${PROJECT_SOURCE_DIR}/scripts/sbom ${PROJECT_BINARY_DIR})
add_test(NAME sbom_schema COMMAND ${NODE} ${CMAKE_CURRENT_SOURCE_DIR}/sbom/validate.mjs ${bill})
add_test(NAME sbom_components
         COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/check_sbom.py ${bill} ${build_record}
                 $<TARGET_FILE:zelb-import> ${PROJECT_BINARY_DIR}/zelb-import.map ${PROJECT_BINARY_DIR}/zelb-import.libmap
                 ${PROJECT_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt ${library_folders})
set_tests_properties(sbom_schema sbom_components PROPERTIES FIXTURES_REQUIRED bill)
