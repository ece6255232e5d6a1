# SETUP_JAVA_ARCH: the target's Java architecture directory, as GetArch gives
# it (runtime/java_arch.h). It is read out of a compiled program rather than
# run, so that cross builds get it too.
set(_java_arch_dir "${CMAKE_BINARY_DIR}/CMakeFiles/JavaArch")
file(WRITE "${_java_arch_dir}/java_arch.cc"
  "#include \"runtime/java_arch.h\"\n"
  "const char info[] = \"INFO:java_arch[\" JAVA_ARCH \"]\";\n"
  "int main(int argc, char**) { return info[argc]; }\n")
try_compile(_java_arch_built "${_java_arch_dir}/build" "${_java_arch_dir}/java_arch.cc"
  CMAKE_FLAGS "-DINCLUDE_DIRECTORIES=${CMAKE_CURRENT_LIST_DIR}/.."
  COPY_FILE "${_java_arch_dir}/java_arch.bin"
  OUTPUT_VARIABLE _java_arch_log)
if(_java_arch_built)
  file(STRINGS "${_java_arch_dir}/java_arch.bin" _java_arch_info REGEX "INFO:java_arch\\[")
endif()
if(NOT _java_arch_info MATCHES "INFO:java_arch\\[([^]]+)\\]")
  message(FATAL_ERROR "runtime/java_arch.h names no Java architecture for this target:\n${_java_arch_log}")
endif()
set(SETUP_JAVA_ARCH "${CMAKE_MATCH_1}")
message(STATUS "Java architecture directory: ${SETUP_JAVA_ARCH}")
