# Unity units: a library's sources compiled a few to a unit, so that the Asio and JSON templates
# they all use are instantiated once per unit rather than once per source (the commands' 20
# sources: 154 s of compiler time alone, 75 s in 6 units). CMake's own UNITY_BUILD names a source by
# its absolute path, which differs between checkouts and would miss the shared compiler cache;
# these units name them relative to themselves. -DVORMU_UNITY=OFF compiles every source alone
# (with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON: a check that each includes what it uses).
option(VORMU_UNITY "compile each library's sources a few to a unit" ON)

# vt_unity(TARGET [SIZE n]): TARGET's .cpp sources, n (4) to a unit. Sources with compile
# definitions or options of their own, or with SKIP_UNITY_BUILD_INCLUSION, stay alone.
function(vt_unity target)
  cmake_parse_arguments(U "" "SIZE" "" ${ARGN})
  if(NOT VORMU_UNITY OR VORMU_FUZZ)
    return()
  endif()
  if(NOT U_SIZE)
    set(U_SIZE 4)
  endif()
  # GCC takes an included source for a header, and warns of its types that hold a type of its
  # anonymous namespace: no fault in a source compiled in a unit.
  target_compile_options(${target} PRIVATE ${VT_GCC12_QUIET}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  set(units ${CMAKE_CURRENT_BINARY_DIR}/${target}_units)
  set(content "")
  set(count 0)
  set(index 0)
  list(LENGTH sources left)
  foreach(src IN LISTS sources)
    math(EXPR left "${left} - 1")
    get_source_file_property(skip ${src} SKIP_UNITY_BUILD_INCLUSION)
    get_source_file_property(defs ${src} COMPILE_DEFINITIONS)
    get_source_file_property(opts ${src} COMPILE_OPTIONS)
    if(src MATCHES "\\.cpp$" AND NOT skip AND NOT defs AND NOT opts)
      cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE abs)
      file(RELATIVE_PATH rel ${units} ${abs})
      string(APPEND content "#include \"${rel}\"\n")
      set_source_files_properties(${src} PROPERTIES HEADER_FILE_ONLY ON)
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL U_SIZE OR left EQUAL 0))
      # Rewritten only when its list changes, so a configure run recompiles nothing.
      file(CONFIGURE OUTPUT ${units}/unit_${index}.cpp CONTENT "${content}")
      target_sources(${target} PRIVATE ${units}/unit_${index}.cpp)
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
endfunction()
