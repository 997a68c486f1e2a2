# Turns the metrics page into a C++ source at build time, so the page can be
# edited as plain HTML. Called with -DINPUT=<page.html> -DOUTPUT=<page.cpp>.
file(READ "${INPUT}" page)
string(FIND "${page}" ")page_html\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${INPUT} contains the raw string delimiter")
endif()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from page.html; edit that file instead.\n"
  "#include \"metrics/monitor.hpp\"\n\n"
  "namespace metrics {\n\n"
  "std::string_view MonitorPage() {\n"
  "  static constexpr std::string_view page = R\"page_html(${page})page_html\";\n"
  "  return page;\n"
  "}\n\n"
  "}  // namespace metrics\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
