# Fails when a file under PLATFORM_DIR includes a header of service/ or
# desktop/, or when one of BINARIES needs a library of CAF, spdlog or fmt.
set(faults "")

file(GLOB_RECURSE sources "${PLATFORM_DIR}/*.hpp" "${PLATFORM_DIR}/*.cpp"
     "${PLATFORM_DIR}/*.h" "${PLATFORM_DIR}/*.c")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"(service|desktop)/")
  foreach(line IN LISTS includes)
    file(RELATIVE_PATH name "${PLATFORM_DIR}/.." "${source}")
    string(APPEND faults "${name}: ${line}\n")
  endforeach()
endforeach()

foreach(binary IN LISTS BINARIES)
  execute_process(COMMAND "${READELF}" -d "${binary}"
                  OUTPUT_VARIABLE dynamic RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    string(APPEND faults "${binary}: readelf failed\n")
  endif()
  string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[lib(caf_[a-z_]+|spdlog|fmt)\\.so[^]]*\\]"
         needed "${dynamic}")
  foreach(entry IN LISTS needed)
    get_filename_component(name "${binary}" NAME)
    string(APPEND faults "${name} ${entry}\n")
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "platform/ depends on what lies above it:\n${faults}")
endif()
