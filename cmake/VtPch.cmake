# Precompiled headers: the large library headers that most translation units of a target read
# (nlohmann/json alone takes about 3 s of every unit that includes it, Asio's coroutine headers
# and SQLiteCpp as much again) are parsed once per target. A source still includes what it
# uses: configure with -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON to build without them, as the fuzz
# build does.
set(VT_PCH_STD <algorithm> <array> <chrono> <cstdint> <filesystem> <functional> <map> <memory>
  <mutex> <optional> <span> <string> <string_view> <utility> <variant> <vector>)
# The hub's records and every command's arguments.
set(VT_PCH_JSON ${VT_PCH_STD} <nlohmann/json.hpp> <boost/uuid/uuid.hpp>)
# Asio's coroutines, which the commands and the updater are written in.
set(VT_PCH_ASIO <boost/asio/awaitable.hpp> <boost/asio/use_awaitable.hpp> <boost/asio/co_spawn.hpp>
  <boost/asio/detached.hpp> <boost/asio/as_tuple.hpp> <boost/asio/io_context.hpp>
  <boost/asio/steady_timer.hpp>)
set(VT_PCH_GTK <gtk/gtk.h> <webkit2/webkit2.h>)
set(VT_PCH_TEST <gtest/gtest.h> <gmock/gmock.h>)

# GCC 12 keeps neither the `#pragma GCC diagnostic` settings of the headers it precompiles nor
# their standing as system headers, and takes a source included in a unity unit (VtUnity.cmake)
# for a header: the flow warnings that libstdc++ and Asio keep quiet in their own code (string
# copies, coroutine frames' allocation, an optional's value) would be printed in the units that
# use them. They are off in those units; a build without either still gives them.
set(VT_GCC12_QUIET "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  set(VT_GCC12_QUIET -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread
    -Wno-maybe-uninitialized -Wno-mismatched-new-delete)
endif()
set(VT_PCH_QUIET "")
if(NOT CMAKE_DISABLE_PRECOMPILE_HEADERS)
  set(VT_PCH_QUIET ${VT_GCC12_QUIET})
endif()

# vt_precompile(TARGET header...): TARGET's units are compiled with these headers precompiled.
function(vt_precompile target)
  target_precompile_headers(${target} PRIVATE ${ARGN})
  target_compile_options(${target} PRIVATE ${VT_PCH_QUIET})
endfunction()
