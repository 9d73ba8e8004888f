# Build-time HLSL. This platform has no D3DCompile, so the program's own HLSL files are compiled
# while building: tw_hlsl_compile.exe (mingw-w64, tools/hlsl_compile) runs under wine64 with
# Wine's d3dcompiler_47 (shader model 5.0) and writes a C++ source holding the HLSL text and the
# compiled shaders, which the platform's D3DCompile stand-in returns.

find_program(TW_MINGW_CXX x86_64-w64-mingw32-g++-posix REQUIRED)
set(TW_HLSL_COMPILER "${CMAKE_BINARY_DIR}/tools/hlsl_compile/tw_hlsl_compile.exe")
# The Wine prefix the compiler runs in; its first use takes a few seconds to create, so the
# scripts give the native and sanitizer trees one between them (wine-run makes it once).
set(TW_HLSL_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix"
  CACHE PATH "Wine prefix of the HLSL compiler")
set(TW_HLSL_COMPILER_SOURCE "${CMAKE_SOURCE_DIR}/tools/hlsl_compile/hlsl_compile.cpp")

add_custom_command(OUTPUT "${TW_HLSL_COMPILER}"
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/tools/hlsl_compile"
  COMMAND "${TW_MINGW_CXX}" -std=c++17 -O2 -static -o "${TW_HLSL_COMPILER}"
          "${TW_HLSL_COMPILER_SOURCE}"
  DEPENDS "${TW_HLSL_COMPILER_SOURCE}"
  COMMENT "Building tw_hlsl_compile.exe (mingw-w64)"
  VERBATIM)
add_custom_target(tw_hlsl_compiler DEPENDS "${TW_HLSL_COMPILER}")

# tw_add_hlsl(<target> <file.hlsl> NAMESPACE <ns> SYMBOL <name> ENTRIES <entry>:<profile>...):
# compiles the file for each entry point and adds the generated source to the target; the
# program declares `extern const char <ns>::<name>[];` and passes that text to D3DCompile.
function(tw_add_hlsl target hlsl)
  cmake_parse_arguments(ARG "" "NAMESPACE;SYMBOL" "ENTRIES" ${ARGN})
  get_filename_component(source "${hlsl}" ABSOLUTE)
  get_filename_component(name "${hlsl}" NAME_WE)
  set(output "${CMAKE_CURRENT_BINARY_DIR}/hlsl/${name}_hlsl.cpp")
  add_custom_command(OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_CURRENT_BINARY_DIR}/hlsl"
    COMMAND "${CMAKE_SOURCE_DIR}/cmake/wine-run" "${TW_HLSL_WINEPREFIX}" "${TW_HLSL_COMPILER}"
            "${source}" "${output}" "${ARG_NAMESPACE}" "${ARG_SYMBOL}" ${ARG_ENTRIES}
    DEPENDS "${source}" "${TW_HLSL_COMPILER}" tw_hlsl_compiler
    COMMENT "Compiling ${name}.hlsl under Wine (${ARG_ENTRIES})"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
endfunction()
