// stb_image's code: on Linux it comes built in Debian's libstb, for Windows
// it is compiled here from the same header.
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
