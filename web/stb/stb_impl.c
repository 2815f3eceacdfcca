/* The stb picture reader and writer for the browser build: Debian's libstb-dev headers compiled
   here, as Debian's libstb does for the desktop. */
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
