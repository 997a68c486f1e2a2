# Turns a file of the metrics page (its HTML, script or style) into a C++
# source at build time, so the page can be edited as plain text. Called with
# -DINPUT=<file> -DOUTPUT=<file.cpp> -DFUNCTION=<name of the accessor>.
file(READ "${INPUT}" page)
string(FIND "${page}" ")page_text\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
get_filename_component(source "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${source}; edit that file instead.\n"
  "#include \"metrics/monitor.hpp\"\n\n"
  "namespace metrics {\n\n"
  "std::string_view ${FUNCTION}() {\n"
  "  static constexpr std::string_view text = R\"page_text(${page})page_text\";\n"
  "  return text;\n"
  "}\n\n"
  "}  // namespace metrics\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
