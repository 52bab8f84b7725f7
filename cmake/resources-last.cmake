# The linker's own script for Windows programs with one change: the resource
# section (.rsrc) comes last, after the base relocations, so that a package
# writer can give a package's launcher other resources by rewriting that
# last section whole (src/package/resource_section.*).
function(tarvex_resources_last_script compiler output)
  execute_process(COMMAND ${compiler} -print-prog-name=ld
    OUTPUT_VARIABLE linker OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${linker} --verbose OUTPUT_VARIABLE text RESULT_VARIABLE failed)
  if(failed OR NOT text MATCHES "\n=+\n(.*)\n=+\n")
    message(FATAL_ERROR "cannot read the default linker script of ${linker}")
  endif()
  set(script "${CMAKE_MATCH_1}")
  string(REGEX MATCH "\n  \\.rsrc [^\n]*\n  {[^}]*}" rsrc "${script}")
  string(REGEX MATCH "\n  \\.reloc [^\n]*\n  {[^}]*}" reloc "${script}")
  if(rsrc STREQUAL "" OR reloc STREQUAL "")
    message(FATAL_ERROR "the default linker script of ${linker} has no .rsrc or .reloc section")
  endif()
  string(REPLACE "${rsrc}" "" script "${script}")
  string(REPLACE "${reloc}" "${reloc}${rsrc}" script "${script}")
  file(WRITE "${output}" "${script}\n")
endfunction()
