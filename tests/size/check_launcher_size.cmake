# Fails when the launcher is longer than its bound: it is the front of every
# package, so each byte it grows by is copied into every package made.
# Usage: cmake -DLAUNCHER=path -DMOST_BYTES=n -P check_launcher_size.cmake
file(SIZE "${LAUNCHER}" bytes)
if(bytes GREATER MOST_BYTES)
  message(FATAL_ERROR "${LAUNCHER} is ${bytes} bytes, more than its bound of ${MOST_BYTES}: "
    "find what grew with `nm --size-sort -C` on an unstripped link")
endif()
message(STATUS "${LAUNCHER}: ${bytes} bytes (at most ${MOST_BYTES})")
