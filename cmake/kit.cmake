# The programs of the Windows test kit: every Windows test program and the
# helpers they start. The target kit_programs builds them all, and its
# property ZELB_LINK_MAPS lists lld's map of each: each link writes lld's
# map and the map in Microsoft's form, which names the library of each
# member, into link-maps/, for the check of the kit's notices.
set(ZELB_KIT_MAPS ${PROJECT_BINARY_DIR}/link-maps)
file(MAKE_DIRECTORY ${ZELB_KIT_MAPS})
add_custom_target(kit_programs)

function(zelb_kit_program target)
  target_link_options(${target} PRIVATE -Wl,-Map=${ZELB_KIT_MAPS}/${target}.map
                                        -Wl,-Xlink=-map:${ZELB_KIT_MAPS}/${target}.libmap)
  add_dependencies(kit_programs ${target})
  set_property(TARGET kit_programs APPEND PROPERTY ZELB_LINK_MAPS ${ZELB_KIT_MAPS}/${target}.map)
endfunction()
