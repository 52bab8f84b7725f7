# Reproducible Windows images. The linker writes the PE time stamp (and the
# checksum over the image, which covers it) from SOURCE_DATE_EPOCH when that
# is set, else from the clock. The time used is SOURCE_DATE_EPOCH as given to
# the configure step, else the last commit's time, else 0; every link of the
# programs named gets it, and a change of it relinks them.
function(tarvex_reproducible_links)
  if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
  else()
    execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE failed)
    if(failed OR NOT epoch MATCHES "^[0-9]+$")
      set(epoch 0)
    endif()
  endif()
  set(stamp ${CMAKE_BINARY_DIR}/generated/source_date_epoch.txt)
  file(CONFIGURE OUTPUT ${stamp} CONTENT "${epoch}\n")
  foreach(target ${ARGN})
    set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch})
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${stamp})
  endforeach()
endfunction()
