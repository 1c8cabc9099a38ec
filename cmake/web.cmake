# The parts of the web build that differ from the native one: zlib, libpng and giflib compiled
# with emcc from Debian's sources (tools/web-sources.sh), and the font tool built for this
# machine.
set(EULER3D_WEB_SOURCES "${CMAKE_BINARY_DIR}/sources" CACHE PATH
    "Folder with Debian's zlib, libpng and giflib sources (tools/web-sources.sh fetches them)")
if(NOT EXISTS ${EULER3D_WEB_SOURCES}/zlib/deflate.c OR
   NOT EXISTS ${EULER3D_WEB_SOURCES}/libpng/pngwrite.c OR
   NOT EXISTS ${EULER3D_WEB_SOURCES}/giflib/egif_lib.c OR
   NOT EXISTS ${EULER3D_WEB_SOURCES}/double-conversion/double-conversion/strtod.cc)
    message(STATUS "Fetching Debian's library sources into ${EULER3D_WEB_SOURCES}")
    execute_process(COMMAND bash ${CMAKE_SOURCE_DIR}/tools/web-sources.sh ${EULER3D_WEB_SOURCES}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "cannot fetch the library sources (tools/web-sources.sh)")
    endif()
endif()

# Only what writing a PNG needs. The libraries' own warnings are not ours to fix.
set(zlib_dir ${EULER3D_WEB_SOURCES}/zlib)
add_library(euler3d_zlib STATIC
    ${zlib_dir}/adler32.c ${zlib_dir}/crc32.c ${zlib_dir}/deflate.c ${zlib_dir}/trees.c
    ${zlib_dir}/zutil.c)
target_include_directories(euler3d_zlib SYSTEM PUBLIC ${zlib_dir})
target_compile_options(euler3d_zlib PRIVATE -w)

set(png_dir ${EULER3D_WEB_SOURCES}/libpng)
configure_file(${png_dir}/scripts/pnglibconf.h.prebuilt
               ${CMAKE_BINARY_DIR}/generated/libpng/pnglibconf.h COPYONLY)
add_library(euler3d_png STATIC
    ${png_dir}/png.c ${png_dir}/pngerror.c ${png_dir}/pngget.c ${png_dir}/pngmem.c
    ${png_dir}/pngset.c ${png_dir}/pngtrans.c ${png_dir}/pngwio.c ${png_dir}/pngwrite.c
    ${png_dir}/pngwtran.c ${png_dir}/pngwutil.c)
target_include_directories(euler3d_png SYSTEM PUBLIC ${png_dir}
                           ${CMAKE_BINARY_DIR}/generated/libpng)
target_compile_options(euler3d_png PRIVATE -w)
target_link_libraries(euler3d_png PUBLIC euler3d_zlib)
set(EULER3D_PNG euler3d_png)

# Only what writing a GIF needs, from the same release as the native program's libgif.
set(gif_dir ${EULER3D_WEB_SOURCES}/giflib)
add_library(euler3d_gif STATIC
    ${gif_dir}/egif_lib.c ${gif_dir}/gif_err.c ${gif_dir}/gif_hash.c ${gif_dir}/gifalloc.c
    ${gif_dir}/openbsd-reallocarray.c)
target_include_directories(euler3d_gif SYSTEM PUBLIC ${gif_dir})
target_compile_options(euler3d_gif PRIVATE -w)
set(EULER3D_GIF euler3d_gif)

# mkfont runs at build time, so it is built by this machine's own compiler.
include(ExternalProject)
set(native_tools ${CMAKE_BINARY_DIR}/native-tools)
ExternalProject_Add(euler3d_native_tools
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tools/native
    BINARY_DIR ${native_tools}
    CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release
    INSTALL_COMMAND ""
    BUILD_BYPRODUCTS ${native_tools}/mkfont
    BUILD_ALWAYS OFF)
set(MKFONT_RUN ${native_tools}/mkfont)
set(MKFONT_TARGET euler3d_native_tools)

# The floating-point std::to_chars and std::from_chars that emscripten's libc++ lacks, from
# double-conversion; the machine library links them, so everything built on it has them.
set(dc_dir ${EULER3D_WEB_SOURCES}/double-conversion)
file(GLOB dc_sources ${dc_dir}/double-conversion/*.cc)
add_library(euler3d_compat STATIC ${CMAKE_SOURCE_DIR}/src/host/web/compat/charconv_floating.cpp
            ${dc_sources})
set_source_files_properties(${dc_sources} PROPERTIES COMPILE_OPTIONS -w)
target_include_directories(euler3d_compat SYSTEM PUBLIC ${dc_dir})
target_include_directories(euler3d_compat PUBLIC ${CMAKE_SOURCE_DIR}/src)
# Ahead of the standard library's own headers.
include_directories(BEFORE ${CMAKE_SOURCE_DIR}/src/host/web/compat)
set(EULER3D_COMPAT euler3d_compat)

# The shaped formulas are one function per shape of formula. The optimizer would inline the
# software extended type's operations (marked inline) into every one of them: two thirds of the
# code, a 1.4 MB module. With the inliner held to small functions there (thresholds from 15 to
# 150 give the same code) the module is about 630 KB and the run as fast. -Os leaves the shapes'
# constant helpers out of line as well: a run 1.6 times slower.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/expr/shaped.cpp PROPERTIES COMPILE_OPTIONS
    "-mllvm;-inline-threshold=100;-mllvm;-inlinehint-threshold=100")
