// The one translation unit that compiles stb_image's implementation. Its blocks are picture memory: a large
// picture's are handed back to the system when freed (`picture_memory.hpp`).
#include "graphics/picture_memory.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#pragma GCC diagnostic ignored "-Wpedantic"
#define STBI_MALLOC(bytes) vxk::graphics::new_picture_block(bytes)
#define STBI_REALLOC(block, bytes) vxk::graphics::resize_picture_block(block, bytes)
#define STBI_FREE(block) vxk::graphics::free_picture_block(block)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#pragma GCC diagnostic pop
