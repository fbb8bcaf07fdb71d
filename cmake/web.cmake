# The browser build: figure/, viewer/ and the emulated screen and console
# of platform/ compiled to WebAssembly by Emscripten, with platform/web/ in
# place of the SDL window, the PNG and GIF files and the display's loss.
# scripts/build-web configures it (emcmake) into build-web/.
add_subdirectory(platform/base)
add_subdirectory(platform/screen)
add_subdirectory(figure)
add_subdirectory(platform/web)
add_subdirectory(viewer)
