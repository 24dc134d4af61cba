# embed_files(OUTPUT <cpp> HEADER <include> FUNCTION <name> [NAMESPACE <ns>] FILES <file>...)
# Generates <cpp> at build time: the bytes of each file and
#   std::optional<std::string_view> [ns::]<name>(std::string_view fileName)
# which returns a file's bytes by its name without folders. <include> declares that function.
set(EMBED_FILES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/EmbedFilesScript.cmake)

function(embed_files)
  cmake_parse_arguments(E "" "OUTPUT;HEADER;FUNCTION;NAMESPACE" "FILES" ${ARGN})
  string(REPLACE ";" "\\;" file_list "${E_FILES}")
  add_custom_command(
    OUTPUT ${E_OUTPUT}
    COMMAND ${CMAKE_COMMAND} -DOUT=${E_OUTPUT} "-DFILES=${file_list}" -DHEADER=${E_HEADER}
            -DFUNCTION=${E_FUNCTION} -DNAMESPACE=${E_NAMESPACE} -P ${EMBED_FILES_SCRIPT}
    DEPENDS ${E_FILES} ${EMBED_FILES_SCRIPT}
    COMMENT "Embedding ${E_FUNCTION} files")
endfunction()
