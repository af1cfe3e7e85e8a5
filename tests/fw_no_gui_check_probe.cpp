// Links the drawing library on purpose: the link check must refuse this program.
#include <cairo.h>

#include <cstdio>

int main() {
    std::printf("%s\n", cairo_version_string());
    return 0;
}
