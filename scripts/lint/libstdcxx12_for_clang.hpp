// Included before every file clang-tidy reads (scripts/lint.sh). libstdc++
// 12 hides <expected> unless __cpp_concepts says 202002L; clang 16 has what
// <expected> needs but still says 201907L.
#undef __cpp_concepts
#define __cpp_concepts 202002L
