# Windows' path limit for the test programs' own file calls. They have no
# manifest, so Windows refuses their plain paths of MAX_PATH units and more;
# Wine refuses none, so under Wine the wrappers of tests/platform/path_limit/
# do it in Windows' place. Only the test programs' own sources are built
# with them: never the launcher's code (zelb_platform, zelb_platform_faults,
# the launcher), whose manifest declares long-path awareness.
add_library(zelb_path_limit OBJECT ${PROJECT_SOURCE_DIR}/tests/platform/path_limit/path_limit_windows.cpp)

# zelb_limit_paths(TARGET SOURCE...): the target's own sources, as named in
# the folder that defines it, get the renames; the target, the wrappers.
function(zelb_limit_paths target)
  set_source_files_properties(${ARGN} PROPERTIES COMPILE_OPTIONS
                              "-include;${PROJECT_SOURCE_DIR}/tests/platform/path_limit/redirect_windows.hpp")
  target_link_libraries(${target} PRIVATE zelb_path_limit advapi32)
endfunction()
