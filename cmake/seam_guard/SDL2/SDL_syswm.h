#error "SDL2 belongs to platform/window/ alone: draw through platform/platform.h, or add to the window module"
