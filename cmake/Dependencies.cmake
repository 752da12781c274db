# Every dependency comes from Debian's packages.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(fmt REQUIRED)
find_package(spdlog REQUIRED)
find_package(SDL2 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(yaml-cpp REQUIRED)
find_package(benchmark QUIET)

# Platform libraries: only vxk links these (code outside vxk never includes their headers).
pkg_check_modules(VXK_PLATFORM REQUIRED IMPORTED_TARGET
  epoxy cairo x11 pangocairo pango fontconfig
  libavformat libavcodec libavutil libswresample libswscale
  rtmidi libpulse libpipewire-0.3)
# General facilities any library may use.
pkg_check_modules(ZORVAN_SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(ZORVAN_UCHARDET REQUIRED IMPORTED_TARGET uchardet)
pkg_check_modules(ZORVAN_YAML REQUIRED IMPORTED_TARGET yaml-0.1)
# The decompressors of ZIP entries (effect packages): deflate, LZMA and XZ, Zstandard, bzip2.
pkg_check_modules(ZORVAN_ZIP REQUIRED IMPORTED_TARGET zlib liblzma libzstd)
find_package(BZip2 REQUIRED)
pkg_check_modules(ZORVAN_XXHASH REQUIRED IMPORTED_TARGET libxxhash)
pkg_check_modules(ZORVAN_ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)

# MessagePack is header-only; no Boost.
add_library(zorvan_msgpack INTERFACE)
target_compile_definitions(zorvan_msgpack INTERFACE MSGPACK_NO_BOOST)

# stb_image (header-only; the implementation is compiled once inside vxk).
add_library(zorvan_stb INTERFACE)
target_include_directories(zorvan_stb INTERFACE /usr/include/stb)

# Dear ImGui 1.86: the package ships a static library with the SDL2 and OpenGL3 backends.
find_library(IMGUI_LIBRARY NAMES imgui REQUIRED)
add_library(zorvan_imgui INTERFACE)
target_include_directories(zorvan_imgui INTERFACE /usr/include/imgui)
target_link_libraries(zorvan_imgui INTERFACE ${IMGUI_LIBRARY})
# The package builds ImGui against Debian's stb (stb_truetype, stb_rect_pack), which it does not contain.
find_library(STB_LIBRARY NAMES stb REQUIRED)
target_link_libraries(zorvan_imgui INTERFACE ${STB_LIBRARY})
