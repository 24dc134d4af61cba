# Run by embed_files() (EmbedFiles.cmake) with OUT, FILES, HEADER, FUNCTION and NAMESPACE set.
set(body "")
set(table "")
set(n 0)
foreach(f ${FILES})
  file(READ "${f}" hex HEX)
  string(LENGTH "${hex}" len)
  math(EXPR size "${len} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  get_filename_component(name "${f}" NAME)
  string(APPEND body "const unsigned char f${n}[] = {${bytes}0x00};\n")
  string(APPEND table "    {\"${name}\", f${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
if(NAMESPACE)
  set(open "namespace ${NAMESPACE} {\n")
  set(close "}  // namespace ${NAMESPACE}\n")
else()
  set(open "")
  set(close "")
endif()
file(WRITE "${OUT}.tmp"
"// Generated at build time; do not edit.
#include \"${HEADER}\"
#include <cstddef>
${open}namespace {
${body}
struct Entry { std::string_view name; const unsigned char* data; std::size_t size; };
const Entry entries[] = {
${table}};
}  // namespace
std::optional<std::string_view> ${FUNCTION}(std::string_view name) {
    for (const auto& e : entries)
        if (e.name == name) return std::string_view(reinterpret_cast<const char*>(e.data), e.size);
    return std::nullopt;
}
${close}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.tmp" "${OUT}")
file(REMOVE "${OUT}.tmp")
