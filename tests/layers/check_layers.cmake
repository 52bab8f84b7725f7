# Fails when a file under src/ includes with "../", includes a header of a
# layer above its own or one that its layer keeps to itself, or when a file
# under one of the OTHER_DIRS (the tests, the bench) includes with "../".
# Run as: cmake -DSOURCE_DIR=<checkout>/src "-DOTHER_DIRS=<checkout>/tests;..."
#   -P check_layers.cmake
#
# Each layer may include its own headers and those of the layers below it,
# as cmake/layers.cmake lists them.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/layers.cmake)
set(layers ${TARVEX_LAYERS})

set(problems "")
foreach(layer ${layers})
  file(GLOB_RECURSE files "${SOURCE_DIR}/${layer}/*.h" "${SOURCE_DIR}/${layer}/*.cpp" "${SOURCE_DIR}/${layer}/*.in")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      file(RELATIVE_PATH shown "${SOURCE_DIR}" "${file}")
      if(header MATCHES "(^|/)\\.\\./")
        list(APPEND problems "${shown}: includes \"${header}\" through ../")
        continue()
      endif()
      string(REGEX MATCH "^[^/]+" first "${header}")
      list(FIND layers "${first}" isLayer)
      if(isLayer EQUAL -1)
        continue()  # a generated header or one beside the file
      endif()
      list(FIND TARVEX_LAYER_SEES_${layer} "${first}" ok)
      if(ok EQUAL -1)
        list(APPEND problems "${shown}: includes \"${header}\", a layer above ${layer}/")
      endif()
      list(FIND TARVEX_LAYER_OWN_HEADERS "${header}" own)
      if(NOT own EQUAL -1 AND NOT first STREQUAL layer)
        list(APPEND problems "${shown}: includes \"${header}\", which ${first}/ keeps to itself")
      endif()
    endforeach()
  endforeach()
endforeach()

foreach(dir ${OTHER_DIRS})
  file(GLOB_RECURSE files "${dir}/*.h" "${dir}/*.cpp" "${dir}/*.c")
  foreach(file ${files})
    file(STRINGS "${file}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(\\.\\./|[^\"]*/\\.\\./)")
    foreach(line ${includes})
      list(APPEND problems "${file}: includes through ../ (${line})")
    endforeach()
  endforeach()
endforeach()

if(problems)
  list(JOIN problems "\n" text)
  message(FATAL_ERROR "Layer rule broken:\n${text}")
endif()
message(STATUS "Every include keeps to the layers")
